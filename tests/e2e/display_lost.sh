#!/bin/bash
# The display server going away under the real program, as at a logout or a crash of the
# desktop: SIGTERM and then the X server's end, the X server's end and then SIGTERM, and the X
# server's end alone in the intro, the menu with a song playing, the scroller and the closing
# screen's hold; the window destroyed by another client (in the intro, mid-song and in the
# hold), and the connection killed by one. Every run must end by itself within 5 s, with its
# status, leaving no temporary file; one line per case says how it ended.
#
#   tests/e2e/display_lost.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: display_lost.sh path/to/kelvadra}") || exit 2
name=display_lost
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

# check CASE EXPECTED...: the run ended within 5 s with one of the statuses, and left nothing.
check() {
    local what=$1
    shift
    local status ended=yes temps
    wait_end run 5 || ended=no
    status=$(status_of run)
    temps=$(ls "$work" | grep -c "\.tmp$")
    printf '%-40s status %-4s (expected %s), ended by itself: %s, temporary files left: %s\n' \
        "$what" "$status" "$*" "$ended" "$temps"
    local ok=
    for expected in "$@"; do [ "$status" = "$expected" ] && ok=1; done
    [ -n "$ok" ] || fail "$what: status $status, expected $*"
    [ "$temps" = 0 ] || fail "$what: temporary file(s) left: $(ls "$work" | grep "\.tmp$")"
    if [ "$ended" = no ]; then
        grep -q "State:.R" "/proc/$pid/status" 2>/dev/null && fail "$what: it spins"
        end_programs
    fi
    grep -q "X Error\|X connection" "$work/run.err" &&
        fail "$what: Xlib's own words on stderr: $(grep "X Error\|X connection" "$work/run.err")"
    # A window destroyed by another client is a closed window: silent.
    [ "$what" = "${what#the window destroyed}" ] || return 0
    # Unless a signal ended it, the lost display did, and says so.
    if [ "$ended" = yes ] && [ "$status" -lt 128 ]; then
        grep -q "display .* was lost" "$work/run.err" ||
            fail "$what: no word of the lost display on stderr: $(tail -2 "$work/run.err")"
    fi
    rm -f "$work"/*.tmp
}
fresh_display() { start_xvfb; }
to_menu() {
    wait_stage run intro || return 1
    xdotool mousemove 512 384 key space
    wait_stage run menu
}

fresh_display
start_program run plain /KB
wait_stage run intro && kill -TERM "$pid" && kill_xvfb
check "SIGTERM, then the X server ends" 143

fresh_display
start_program run plain /KB
# The program may see the display go before the signal comes, or the signal first.
wait_stage run intro && kill_xvfb && kill -TERM "$pid" 2>/dev/null
check "the X server ends, then SIGTERM" 1 143

fresh_display
start_program run plain /KB
wait_stage run intro && kill_xvfb
check "the X server ends during the intro" 1

fresh_display
start_program run plain /KB
to_menu && xdotool key Return && wait_stage run "song 1" && kill_xvfb
check "the X server ends mid-song" 1

fresh_display
start_program run plain /KB
if to_menu && xdotool key Return && wait_stage run "song 1"; then
    xdotool keydown Escape
    wait_stage run scroller && kill_xvfb
fi
check "the X server ends during the scroller" 1

# Another client destroys the window (a crashing window manager), or kills the program's
# connection (xkill): the first is a closed window, the second a lost display. The window is
# destroyed with the intro tune's file and with a song's in place, and in the closing hold.
destroy_window() { xdotool search --name kelvadra windowclose; }
fresh_display
start_program run plain /KB
wait_stage run intro && destroy_window
check "the window destroyed during the intro" 0
start_program run plain /KB
to_menu && xdotool key Return && wait_stage run "song 1" && destroy_window
check "the window destroyed mid-song" 0
start_program run pipe /KB
if to_menu; then
    xdotool keydown Escape
    wait_stage run scroller && xdotool keyup Escape key space && wait_stage run hold &&
        destroy_window
fi
check "the window destroyed in the closing hold" 0
start_program run plain /KB
wait_stage run intro && xdotool search --name kelvadra windowkill
check "the connection killed by another client" 1

# Started as from a desktop menu: the closing screen is held; the run itself ended well.
fresh_display
start_program run pipe /KB
if to_menu; then
    xdotool keydown Escape
    wait_stage run scroller && xdotool keyup Escape key space && wait_stage run hold && kill_xvfb
fi
check "the X server ends during the closing hold" 0

finish
