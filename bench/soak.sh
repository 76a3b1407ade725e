#!/bin/bash
# A long run of the real program as users meet it: under a virtual X server, with SDL's disk
# audio driver taking buffers at real-time pace, in a sanitizer build. The first half chooses a
# random song every few seconds with the mouse, the second half (/KB) with the cursor keys and
# Enter; each half ends through the scroller and the closing screen. It reports, per half:
# crashes and sanitizer errors, leaks, the audio callbacks and how many came late, the resident
# memory and the open file descriptors at the start and at the end, and any temporary file left.
#
#   bench/soak.sh path/to/build-asan/kelvadra [seconds]
#
# seconds: the whole run, 3600 by default (two halves). Needs Xvfb, xdotool.
set -u

prog=$(realpath "${1:?usage: soak.sh path/to/kelvadra [seconds]}") || exit 2
seconds=${2:-3600}
half=$((seconds / 2))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=soak
source "$source_dir/tests/e2e/e2e_common.sh"
need Xvfb xdotool
# Leaks count here, apart from the display and audio libraries' own caches.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
# Leak reports keep the program's own exit status.
export LSAN_OPTIONS=suppressions=$source_dir/tests/lsan.supp:print_suppressions=0:exitcode=0
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null KELVADRA_AUDIO_STATS=1
start_xvfb

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo "?"; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }

# Where item k's middle lies on the 1024 x 768 screen (320 x 200 shown 3.2 x 3.84 times).
item_x=$((100 * 1024 / 320))
item_y() { echo $(((15 * $1 + 4) * 768 / 200)); }

one_half() { # one_half LABEL SWITCH...
    local label=$1
    shift
    start_program half pipe "$@"
    wait_stage half intro
    xdotool mousemove 512 384 key space # leave the intro
    wait_stage half menu
    local rss0 fds0
    rss0=$(rss_kb "$pid")
    fds0=$(fds "$pid")
    local started=$SECONDS choices=0 cursor=0
    while [ $((SECONDS - started)) -lt "$half" ] && [ ! -e "$work/half.status" ]; do
        local song=$((RANDOM % 10 + 1))
        if [ "$label" = mouse ]; then
            xdotool mousemove "$item_x" "$(item_y "$song")" click 1
        else
            local moves=$(((song - 1 - cursor + 10) % 10))
            for _ in $(seq "$moves"); do xdotool key Down; done
            xdotool key Return
            cursor=$((song - 1))
        fi
        choices=$((choices + 1))
        sleep $((RANDOM % 5 + 3))
    done
    local rss1 fds1
    rss1=$(rss_kb "$pid")
    fds1=$(fds "$pid")
    xdotool mousemove 512 384 keydown Escape # held until the menu has gone
    wait_stage half scroller
    xdotool keyup Escape key space # cut the scroller short
    wait_stage half hold && xdotool key space # end the closing screen's hold
    wait_end half 30
    local status
    status=$(status_of half)
    echo "--- $label: $((SECONDS - started)) s, $choices songs chosen"
    echo "exit status: $status"
    if grep -q "ERROR: AddressSanitizer\|runtime error:" "$work/half.err"; then
        echo "sanitizer errors:"
        grep -A3 "ERROR: AddressSanitizer\|runtime error:" "$work/half.err" | head -20
        failures=$((failures + 1))
    else
        echo "sanitizer errors: none"
    fi
    # A leak is the program's when a frame of its stack lies in the program; the rest come from
    # libraries the desktop loads and unloads (the GL driver, the sanitizer runtime itself).
    local own others
    own=$(awk -v prog="$prog" '/leak of/ {block = $0; next}
        block != "" && index($0, prog) {print block; block = ""}
        /^$/ {block = ""}' "$work/half.err" | wc -l)
    others=$(grep -c "leak of" "$work/half.err")
    if [ "$own" -gt 0 ]; then
        echo "leaks: $own in the program's own code; $(grep "SUMMARY: AddressSanitizer" "$work/half.err")"
        grep -A8 "leak of" "$work/half.err" | head -40
        failures=$((failures + 1))
    elif [ "$others" -gt 0 ]; then
        echo "leaks: none in the program; $others block(s) in outside libraries:" \
            "$(grep "SUMMARY: AddressSanitizer" "$work/half.err" | sed 's/SUMMARY: AddressSanitizer: //')"
    else
        echo "leaks: none"
    fi
    echo "audio: $(grep -o "audio callbacks.*" "$work/half.err" || echo "no report")"
    # Under AddressSanitizer freed memory waits in a quarantine of up to 256 MB before reuse, so
    # the resident size grows towards that ceiling without any leak.
    echo "resident memory: $rss0 kB at the start, $rss1 kB at the end"
    echo "open file descriptors: $fds0 at the start, $fds1 at the end"
    local left
    left=$(ls "$work" | grep -ci "\.tmp$")
    echo "temporary files left: $left"
    [ "$status" = 0 ] || failures=$((failures + 1))
    [ "$left" = 0 ] || failures=$((failures + 1))
}

one_half mouse
one_half keys /KB
finish
