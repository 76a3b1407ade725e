#!/bin/bash
# The real program on Wayland itself (no X server, no XWayland): a headless wlroots compositor
# (sway, drawing on the CPU as a desktop without a GPU driver does) run as an unprivileged user,
# keys sent by wtype through a virtual keyboard, screenshots taken by grim.
#   - the window opens and shows the intro's picture and the menu (screenshots looked at);
#   - keys sent during the intro's fades, each from a virtual keyboard that appears with the key
#     already held, never crash the program;
#   - the compositor's close request ends the run as a closed window (status 0, silent);
#   - the compositor killed (SIGKILL) in the menu or ended (SIGTERM) mid-song is a lost display:
#     status 1, one line on stderr, no temporary file left.
# A machine that cannot run the compositor is said so, and the script is skipped (status 77).
#
#   tests/e2e/wayland_e2e.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: wayland_e2e.sh path/to/kelvadra}") || exit 2
name=wayland_e2e
source "$(dirname "$0")/e2e_common.sh"
need sway wtype grim swaymsg identify setpriv
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
# The default choice of renderer, as a user's: on llvmpipe the program's own buffers.
unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION

if ! start_sway; then
    echo "$name: SKIPPED: this machine cannot run a Wayland compositor ($sway_problem)"
    exit 77
fi

# shot NAME: a screenshot of the whole output; how many colours it holds.
shot() {
    rm -f "$work/$1.png"
    grim "$work/$1.png" 2>>"$work/grim.log" || { echo 0; return; }
    identify -format '%k' "$work/$1.png" 2>/dev/null || echo 0
}

# wait_picture NAME: screenshots until one holds a picture (over 200 colours: the compositor's
# empty output is one grey), 10 s at most; its colour count.
wait_picture() {
    local colours=0
    holds_picture() {
        colours=$(shot "$1")
        [ "$colours" -gt 200 ]
    }
    poll_every=0.1 wait_for 10 holds_picture "$1"
    echo "$colours"
}

# ended_as TAG CASE STATUS LINE: the run ended with STATUS, said LINE (a pattern, or nothing
# when empty) and nothing else besides its stages, and left no temporary file.
ended_as() {
    local tag=$1 what=$2 expected=$3 line=$4
    wait_end "$tag" 10 || { end_programs; return; }
    local status others temps
    status=$(status_of "$tag")
    # (SDL's disk driver announces itself.)
    others=$(grep -v "^kelvadra: stage \|^CRITICAL: " "$work/$tag.err")
    temps=$(ls "$work" | grep -c "\.tmp$")
    echo "$what: status $status, stderr: ${others:-(only stages)}, temporary files: $temps"
    [ "$status" = "$expected" ] || fail "$what: status $status, expected $expected"
    if [ -n "$line" ]; then
        [ "$(echo "$others" | grep -c .)" = 1 ] && echo "$others" | grep -q "$line" ||
            fail "$what: expected one line like '$line' on stderr, got: $others"
    else
        [ -z "$others" ] || fail "$what: expected a silent end, got: $others"
    fi
    [ "$temps" = 0 ] || fail "$what: temporary file(s) left: $(ls "$work" | grep "\.tmp$")"
}

# The window, the intro and keys in its fades: each wtype is a new virtual keyboard, its key
# held before the program has bound it (the case that crashed SDL's key lookup).
for round in 1 2 3; do
    start_program "keys$round" plain
    wait_stage "keys$round" "picture 1" || continue
    if [ "$round" = 1 ]; then
        colours=$(wait_picture intro)
        echo "intro on Wayland: a screenshot of $colours colours"
        [ "$colours" -gt 200 ] || fail "the intro's picture never showed (colours: $colours)"
    fi
    for _ in 1 2 3 4 5 6; do
        wtype -k space 2>>"$work/wtype.log"
        [ -e "$work/keys$round.status" ] && break
    done
    # A key pressed once its keyboard is bound skips the rest of the intro.
    wtype -s 300 -k space 2>>"$work/wtype.log"
    wait_stage "keys$round" menu || continue
    status=$(status_of "keys$round")
    [ "$status" = none ] || fail "keys in the fades, round $round: ended with status $status"
    if [ "$round" = 1 ]; then
        colours=$(wait_picture menu)
        echo "menu on Wayland: a screenshot of $colours colours"
        [ "$colours" -gt 200 ] || fail "the menu never showed (colours: $colours)"
        # The compositor asks the window to close, as a desktop's close does.
        swaymsg kill >/dev/null 2>&1 || fail "swaymsg kill failed"
        ended_as keys1 "the compositor's close request in the menu" 0 ""
    else
        end_programs
    fi
done

# The compositor killed under the menu.
start_program gone plain
wait_stage gone "picture 1" && wtype -s 300 -k space && wait_stage gone menu &&
    kill_sway KILL
ended_as gone "the compositor killed (SIGKILL) in the menu" 1 "connection to the display .* was lost"

# The compositor ended mid-song (keyboard only: Enter plays the song under the bar).
if start_sway; then
    start_program song plain /KB
    wait_stage song "picture 1" && wtype -s 300 -k space && wait_stage song menu &&
        wtype -s 300 -k Return && wait_stage song "song 1" && kill_sway TERM
    ended_as song "the compositor ended (SIGTERM) mid-song" 1 "connection to the display .* was lost"
else
    fail "sway did not start again: $sway_problem"
fi

finish
