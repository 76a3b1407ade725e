#!/bin/bash
# End-to-end runs of the real program: without a display, under a virtual X server with a
# terminal, and under a virtual X server started "from a menu" (stdout a pipe), where it holds
# its last screen until a key.
#
#   tests/e2e.sh path/to/kelvadra
#
# Needs Xvfb (Debian's xvfb), xdotool, ImageMagick's import and convert, and script
# (util-linux). Exits 0 when every case passes; prints what failed otherwise.
set -u

prog=$(realpath "${1:?usage: e2e.sh path/to/kelvadra}")
name=e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool import convert script timeout

# --- 1: no display at all: the VGA message and status 1 ------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$prog" >"$work/out1" 2>"$work/err1"
status=$?
[ "$status" -eq 1 ] || fail "no display: exit status $status, expected 1"
expected=$'Preparing... \r[1] VGA would taste good... now there is a reason more to buy one.'
grep -qF -- "$expected" "$work/out1" ||
    fail "no display: output lacks the VGA message after \"Preparing... \": $(od -c "$work/out1" | head -5)"

# --- --help and --version: printed without a display, status 0 -----------------------------------
help=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$prog" --help 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "--help: exit status $status, expected 0"
for word in /KB /MC BLASTER ULTRASND Alt+Enter "128+n"; do
    grep -qF -- "$word" <<<"$help" || fail "--help does not mention $word"
done
version=$(env -u DISPLAY timeout 10 "$prog" --version 2>&1)
[ "$?" -eq 0 ] || fail "--version: exit status not 0"
[[ "$version" =~ ^kelvadra\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
# Anywhere but first, or misspelt, they are parameters like any other: the program starts.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$prog" /KB --help >/dev/null 2>&1
[ "$?" -eq 1 ] || fail "--help as the second parameter did not start the program"

# --- a fresh virtual X server on a free display --------------------------------------------------
start_xvfb
# No sound server runs here: SDL's silent output driver stands in for the sound card.
export SDL_AUDIODRIVER=dummy

# The way through the program: a key in the intro, Esc held in the menu, a key in the scroller.
walk() {
    sleep 1.5
    xdotool mousemove 512 384 key space
    sleep 3.5
    xdotool keydown Escape
    sleep 0.2
    xdotool keyup Escape
    sleep 2.5
    xdotool key space
}

# --- 2: started from a terminal: prints, closes at once, status 0 --------------------------------
start=$(now_ms)
walk &
walker=$!
timeout 30 script -qec "$prog" /dev/null >"$work/out2" 2>&1
status=$?
took=$(($(now_ms) - start))
wait "$walker"
[ "$status" -eq 0 ] || fail "terminal: exit status $status, expected 0"
[ "$took" -lt 15000 ] || fail "terminal: took $took ms, expected an end right after the closing screen"
grep -qi "kelvadra" "$work/out2" || fail "terminal: no banner line in the output: $(head -c 300 "$work/out2")"

# --- 3: started from a menu: holds its screen until a key ----------------------------------------
(
    timeout 60 "$prog" 2>"$work/err3" | cat >"$work/out3"
    echo "${PIPESTATUS[0]}" >"$work/status3"
) &
holder=$!
walk &
walker=$!
window=
for _ in $(seq 300); do
    window=$(xdotool search --name kelvadra 2>/dev/null | head -1)
    [ -n "$window" ] && break
    [ -e "$work/status3" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    fail "menu: no window appeared (status $(cat "$work/status3" 2>/dev/null || echo none):" \
        "$(tail -3 "$work/err3"))"
else
    # Past the end of the run (the walk through and the closing screen): only the hold keeps it
    # open.
    wait "$walker"
    sleep 3
    if [ -e "$work/status3" ]; then
        fail "menu: ended without holding (status $(cat "$work/status3"))"
    else
        import -window root "$work/held.png"
        brightest=$(convert "$work/held.png" -colorspace gray -format "%[max]" info:)
        [ "${brightest%.*}" -gt 0 ] 2>/dev/null || fail "menu: the held screen is all black"
        # XTEST keys go to the window under the pointer when no window manager runs.
        xdotool mousemove 512 384
        sleep 0.2
        sent=$(now_ms)
        xdotool key space
        for _ in $(seq 50); do
            [ -e "$work/status3" ] && break
            sleep 0.1
        done
        if [ ! -e "$work/status3" ]; then
            fail "menu: still holding 5 s after a key"
        else
            took=$(($(now_ms) - sent))
            status=$(cat "$work/status3")
            [ "$status" -eq 0 ] || fail "menu: exit status $status after the key, expected 0"
            [ "$took" -lt 3000 ] || fail "menu: took $took ms to end after the key"
        fi
    fi
fi
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
grep -qi "kelvadra" "$work/out3" || fail "menu: no banner line on stdout"

finish
