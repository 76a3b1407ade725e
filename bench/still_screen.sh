#!/bin/bash
# What a still screen costs under a virtual X server: CPU time and frames presented while
# nothing changes, for a text screen (cursor and one character blinking) and a graphics screen,
# waiting in delay steps and in one long wait.
#
#   bench/still_screen.sh path/to/build/bench/still_screen [seconds]
#
# Uses the current DISPLAY when it is set, otherwise a fresh Xvfb at 1024x768.
set -u
prog=$(realpath "${1:?usage: still_screen.sh path/to/still_screen [seconds]}")
seconds=${2:-10}

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -f "${display_file:-}"; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -1 "$display_file")"
fi
unset WAYLAND_DISPLAY

for screen in text graphics; do
    for how in steps wait; do
        # The screen text is mirrored to stdout too; the figures are the last line.
        "$prog" "$screen" "$how" "$seconds" | tail -1
    done
done
