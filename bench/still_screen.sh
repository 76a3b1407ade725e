#!/bin/bash
# What a still screen costs under a virtual X server: CPU time and frames presented while
# nothing changes, for a text screen (cursor and one character blinking) and a graphics screen,
# waiting in delay steps and in one long wait.
#
#   bench/still_screen.sh path/to/build/bench/still_screen [seconds]
#
# Uses the current DISPLAY when it is set, otherwise a fresh Xvfb at 1024x768 (the end-to-end
# scripts' own set-up, tests/e2e/e2e_common.sh).
set -u
prog=$(realpath "${1:?usage: still_screen.sh path/to/still_screen [seconds]}") || exit 2
seconds=${2:-10}

source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=still_screen
source "$source_dir/tests/e2e/e2e_common.sh"
if [ -z "${DISPLAY:-}" ]; then
    need Xvfb
    start_xvfb
fi
unset WAYLAND_DISPLAY

for screen in text graphics; do
    for how in steps wait; do
        # The screen text is mirrored to stdout too; the figures are the last line.
        "$prog" "$screen" "$how" "$seconds" | tail -1
    done
done
