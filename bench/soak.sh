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

prog=$(realpath "${1:?usage: soak.sh path/to/kelvadra [seconds]}")
seconds=${2:-3600}
half=$((seconds / 2))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=soak
source "$source_dir/tests/e2e_common.sh"
need Xvfb xdotool
# Leaks count here, apart from the display and audio libraries' own caches.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
# Leak reports keep the program's own exit status.
export LSAN_OPTIONS=suppressions=$source_dir/tests/lsan.supp:print_suppressions=0:exitcode=0
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null KELVADRA_AUDIO_STATS=1
run_pid=
extra_cleanup() { [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null; }
start_xvfb

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo "?"; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
# The program's own process: the one the pipe's left side started.
program_pid() { pgrep -n -f "^$prog" || true; }

# Where item k's middle lies on the 1024 x 768 screen (320 x 200 shown 3.2 x 3.84 times).
item_x=$((100 * 1024 / 320))
item_y() { echo $(((15 * $1 + 4) * 768 / 200)); }

one_half() { # one_half LABEL SWITCH...
    local label=$1
    shift
    rm -f "$work/status" "$work/err"
    (
        "$prog" "$@" 2>"$work/err" | cat >/dev/null
        echo "${PIPESTATUS[0]}" >"$work/status"
    ) &
    run_pid=$!
    sleep 3
    xdotool mousemove 512 384 key space # leave the intro
    sleep 3
    local pid
    pid=$(program_pid)
    local rss0 fds0
    rss0=$(rss_kb "$pid")
    fds0=$(fds "$pid")
    local started=$SECONDS choices=0 cursor=0
    while [ $((SECONDS - started)) -lt "$half" ] && [ ! -e "$work/status" ]; do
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
    xdotool mousemove 512 384 keydown Escape sleep 0.3 keyup Escape
    sleep 4
    xdotool key space # cut the scroller short
    sleep 3
    xdotool key space # end the closing screen's hold
    for _ in $(seq 300); do
        [ -e "$work/status" ] && break
        sleep 0.1
    done
    local status
    status=$(cat "$work/status" 2>/dev/null || echo "none (still running)")
    wait "$run_pid" 2>/dev/null
    run_pid=
    echo "--- $label: $((SECONDS - started)) s, $choices songs chosen"
    echo "exit status: $status"
    if grep -q "ERROR: AddressSanitizer\|runtime error:" "$work/err"; then
        echo "sanitizer errors:"
        grep -A3 "ERROR: AddressSanitizer\|runtime error:" "$work/err" | head -20
        failures=$((failures + 1))
    else
        echo "sanitizer errors: none"
    fi
    # A leak is the program's when a frame of its stack lies in the program; the rest come from
    # libraries the desktop loads and unloads (the GL driver, the sanitizer runtime itself).
    local own others
    own=$(awk -v prog="$prog" '/leak of/ {block = $0; next}
        block != "" && index($0, prog) {print block; block = ""}
        /^$/ {block = ""}' "$work/err" | wc -l)
    others=$(grep -c "leak of" "$work/err")
    if [ "$own" -gt 0 ]; then
        echo "leaks: $own in the program's own code; $(grep "SUMMARY: AddressSanitizer" "$work/err")"
        grep -A8 "leak of" "$work/err" | head -40
        failures=$((failures + 1))
    elif [ "$others" -gt 0 ]; then
        echo "leaks: none in the program; $others block(s) in outside libraries:" \
            "$(grep "SUMMARY: AddressSanitizer" "$work/err" | sed 's/SUMMARY: AddressSanitizer: //')"
    else
        echo "leaks: none"
    fi
    echo "audio: $(grep -o "audio callbacks.*" "$work/err" || echo "no report")"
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
