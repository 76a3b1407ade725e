#!/bin/bash
# A display on which every present takes 30 ms (longer than most delays between two frames):
# the intro still shows each of its eleven pictures in full, in order, and its slideshow ends
# before the tune comes round; the menu and the end sequence follow as usual. Only what is shown
# is checked here, never how long it took (bench/reference.sh measures that).
#
#   tests/e2e/slow_display.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: slow_display.sh path/to/kelvadra}") || exit 2
name=slow_display
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool
# SDL's disk driver waits a buffer's length cut to whole milliseconds (11 ms for 11.6), so it
# plays some 5 % fast and the tune would come round just before the slideshow ends; 12 ms a
# buffer keeps it a little slower than the real clock, as a sound card would not be faster.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null SDL_DISKAUDIODELAY=12
export KELVADRA_SLOW_PRESENT_MS=30

start_xvfb
start_program run plain /KB
# The whole slideshow plays on the real clock: 75 s, and a hang's bound beyond that.
if wait_stage run "slideshow over" 180 && wait_stage run menu; then
    seen=$(grep -o "^kelvadra: stage picture [0-9]*$" "$work/run.err" | sed 's/.* //' | tr '\n' ' ')
    [ "$seen" = "1 2 3 4 5 6 7 8 9 10 11 " ] ||
        fail "the pictures shown in full were \"$seen\", not 1 to 11"
    order=$(grep "^kelvadra: stage " "$work/run.err" | sed 's/^kelvadra: stage //' |
        grep -v "^picture" | tr '\n' ',')
    [ "$order" = "banner,intro,slideshow over,menu," ] ||
        fail "the stages came as \"$order\""
    # The window then holds the closing screen (standard output is no terminal) until a key.
    leave_menu run && wait_stage run closing && wait_stage run hold && xdotool key space
    wait_end run 30 || fail "the run did not end after the closing screen"
    [ "$(status_of run)" = 0 ] || fail "status $(status_of run): $(tail -2 "$work/run.err")"
else
    fail "the slideshow did not run to its end: stages $(grep -c "stage picture" "$work/run.err") pictures, then \"$(last_stage run)\""
fi
finish
