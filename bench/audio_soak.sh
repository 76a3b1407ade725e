#!/bin/bash
# A long real-time run of the sound system through SDL's disk driver, which takes a buffer every
# buffer's playing time as a card would: callbacks, late ones, the longest gap between two, the
# callback's render time and the process CPU time, once a minute and in total.
#
#   bench/audio_soak.sh path/to/build/bench/audio_soak [seconds] [module]
#
# seconds: 600 by default. module: the largest stand-in module of the build by default.
set -u
prog=$(realpath "${1:?usage: audio_soak.sh path/to/audio_soak [seconds] [module]}") || exit 2
seconds=${2:-600}
module=${3:-$(ls -S "$(dirname "$prog")"/../content/*.s3m 2>/dev/null | head -1)}
[ -f "$module" ] || { echo "audio_soak: no module (give one as the third argument)"; exit 1; }
module=$(realpath "$module")

# The end-to-end scripts' scratch directory ($work, the current one) and clean-up.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=audio_soak
source "$source_dir/tests/e2e/e2e_common.sh"
# No display is needed: the audio subsystem starts on its own.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" \
    "$prog" "$module" "$seconds" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { echo "audio_soak: exit status $status: $(grep -v CRITICAL "$work/err")"; exit 1; }
# Every buffer rendered reached the driver: 4 bytes a frame at 16-bit stereo.
echo "recorded $(stat -c %s "$work/out.raw") bytes"
