#!/bin/bash
# End-to-end runs of the real program: without a display, under a virtual X server with a
# terminal and driven by mouse clicks, under a virtual X server started "from a menu" (stdout
# a pipe), driven by keys, where it holds its last screen until a key, and clicks that come
# quickly one after another (a double click, Esc right after a click), each counted once.
#
#   tests/e2e/e2e.sh path/to/kelvadra
#
# Needs Xvfb (Debian's xvfb), xdotool, ImageMagick's import and convert, and script
# (util-linux). Exits 0 when every case passes; prints what failed otherwise.
set -u

prog=$(realpath "${1:?usage: e2e.sh path/to/kelvadra}") || exit 2
name=e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool import convert script timeout

# --- 1: no display at all: the VGA message and status 1 ------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 "$prog" >"$work/out1" 2>"$work/err1"
status=$?
[ "$status" -eq 1 ] || fail "no display: exit status $status, expected 1"
# Into a file: Linux line ends, the message on the line after "Preparing... ".
expected=$'Preparing... \n[1] VGA would taste good... now there is a reason more to buy one.\n'
[[ "$(cat "$work/out1"; echo .)" == *"$expected". ]] ||
    fail "no display: output lacks the VGA message after \"Preparing... \": $(od -c "$work/out1" | head -5)"
grep -q $'\r' "$work/out1" && fail "no display: a carriage return in the output"

# --- --help and --version: printed without a display, status 0 -----------------------------------
help=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$prog" --help 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "--help: exit status $status, expected 0"
for word in /KB /MC BLASTER ULTRASND Alt+Enter "128+n"; do
    grep -qF -- "$word" <<<"$help" || fail "--help does not mention $word"
done
short=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$prog" -h 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "-h: exit status $status, expected 0"
[ "$short" = "$help" ] || fail "-h does not print what --help prints"
version=$(env -u DISPLAY timeout 60 "$prog" --version 2>&1)
[ "$?" -eq 0 ] || fail "--version: exit status not 0"
[[ "$version" =~ ^kelvadra\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
# Anywhere but first, or misspelt, they are parameters like any other: the program says it
# ignores them and starts.
while IFS='|' read -r args ignored; do
    # shellcheck disable=SC2086 # the words are the parameters
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 "$prog" $args >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 1 ] || fail "$args: exit status $status, expected 1 (started, no display)"
    grep -qxF "kelvadra: ignoring '$ignored' (see --help)" "$work/err" ||
        fail "$args: stderr lacks the line for '$ignored': $(head -3 "$work/err")"
done <<'CASES'
/KB --help|--help
--hlep|--hlep
song.s3m /kb|song.s3m
CASES

# --- a fresh virtual X server on a free display --------------------------------------------------
start_xvfb
# No sound server runs here: SDL's silent output driver stands in for the sound card.
export SDL_AUDIODRIVER=dummy

# The way through the program, each step once the window shows what it needs: a key in the
# intro, Esc held in the menu until the scroller comes, a key in the scroller.
walk() { # walk TAG
    wait_stage "$1" intro || return 1
    xdotool mousemove 512 384 key space
    wait_stage "$1" menu || return 1
    leave_menu "$1" || return 1
    xdotool key space
    wait_stage "$1" closing
}

# Screen points of frame pixels: the picture fills the 1024x768 screen.
screen_x() { echo $(($1 * 1024 / 320)); }
screen_y() { echo $(($1 * 768 / 200)); }
# The exact white and black pixels of a 40x64 crop (a pointer's size) at a frame pixel of a shot.
white_black() { # white_black SHOT X Y
    convert "$work/$1.png" -crop "40x64+$(screen_x "$2")+$(screen_y "$3")" +repage \
        -format %c histogram:info:- | grep -ciE '#(FFFFFF|000000)( |$)'
}
# Looks until the pointer shows at frame pixel X Y: both white and black there, 200 looks at most
# (each grab of the screen paces the next).
wait_pointer() { # wait_pointer X Y
    for _ in $(seq 200); do
        import -window root "$work/pointer.png"
        [ "$(white_black pointer "$1" "$2")" = 2 ] && return 0
    done
    fail "the pointer never showed white and black at $1,$2 in 200 looks"
    return 1
}

# The same way by mouse, each a click with no hold: the left button in the intro and on song 3
# (frame rows 43 to 55), the pointer looked at over the plain ground under the list, the right
# button to leave the menu, the left one in the scroller.
walk_by_mouse() { # walk_by_mouse TAG
    wait_stage "$1" intro || return 1
    xdotool mousemove 512 384 click 1
    wait_stage "$1" menu || return 1
    xdotool mousemove "$(screen_x 60)" "$(screen_y 49)" click 1
    wait_stage "$1" "song 3" || return 1
    import -window root "$work/ground.png"
    [ "$(white_black ground 100 164)" = 0 ] || fail "$1: white or black under the list already"
    xdotool mousemove "$(screen_x 100)" "$(screen_y 164)"
    wait_pointer 100 164 || return 1
    xdotool click 3
    wait_stage "$1" scroller || return 1
    xdotool click 1
    wait_stage "$1" closing
}

# --- 2: started from a terminal, by mouse: prints, closes at once, status 0 ----------------------
start_program terminal tty
if walk_by_mouse terminal && wait_end terminal 10; then
    status=$(status_of terminal)
    [ "$status" -eq 0 ] || fail "terminal: exit status $status, expected 0"
fi
grep -qi "kelvadra" "$work/terminal.out" ||
    fail "terminal: no banner line in the output: $(head -c 300 "$work/terminal.out")"

# --- 3: started from a menu: holds its screen until a key ----------------------------------------
start_program menu pipe
if walk menu && wait_stage menu hold; then
    if [ -e "$work/menu.status" ]; then
        fail "menu: ended without holding (status $(status_of menu))"
    else
        import -window root "$work/held.png"
        brightest=$(convert "$work/held.png" -colorspace gray -format "%[max]" info:)
        [ "${brightest%.*}" -gt 0 ] 2>/dev/null || fail "menu: the held screen is all black"
        # XTEST keys go to the window under the pointer when no window manager runs.
        xdotool mousemove 512 384 key space
        if wait_end menu 10; then
            status=$(status_of menu)
            [ "$status" -eq 0 ] || fail "menu: exit status $status after the key, expected 0"
        fi
    fi
fi
grep -qi "kelvadra" "$work/menu.out" || fail "menu: no banner line on stdout"

# --- 4: every click counts once, where it was made -----------------------------------------------
# A double click skips the intro (its second click, during the intro tune's fade, chooses no
# song in the menu); a click on song 1, then one on song 2 with Esc right after it, while song 1
# fades out for song 2: the menu still leaves, and each song was chosen once.
clicks() { # clicks TAG
    wait_stage "$1" intro || return 1
    xdotool mousemove 512 384 click --repeat 2 --delay 100 1
    wait_stage "$1" menu || return 1
    xdotool mousemove "$(screen_x 100)" "$(screen_y 19)" click 1
    wait_stage "$1" "song 1" || return 1
    xdotool mousemove "$(screen_x 100)" "$(screen_y 34)" click 1 key Escape
    wait_stage "$1" scroller || return 1
    xdotool key space
    wait_stage "$1" hold || return 1
    xdotool key space
    wait_end "$1" 10
}
start_program clicks plain
if clicks clicks; then
    order=$(grep "^kelvadra: stage " "$work/clicks.err" | sed 's/^kelvadra: stage //' | tr '\n' ',')
    [ "$order" = "banner,intro,menu,song 1,song 2,scroller,closing,hold," ] ||
        fail "clicks: the stages came as \"$order\""
    [ "$(status_of clicks)" = 0 ] || fail "clicks: exit status $(status_of clicks), expected 0"
fi

finish
