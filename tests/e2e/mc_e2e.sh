#!/bin/bash
# The sound card set up by hand, as a user would: `kelvadra /MC /KB` under a virtual X server with
# SDL's disk audio driver, the six dialogs answered with keys (Sound Blaster 1.0, 0220h, IRQ5,
# DMA1, 8000 Hz, " 8-bit Mono"); the recording must then be the intro tune as libxmp alone
# renders it in 8-bit unsigned mono at 8 kHz, sample for sample.
#
#   tests/e2e/mc_e2e.sh path/to/kelvadra path/to/kelvadra-pack path/to/render-module
set -u
export LC_ALL=C

name=mc_e2e
source "$(dirname "$0")/e2e_common.sh"
take_sound_tools "$@"
need Xvfb xdotool cmp python3 stat
"$pack" extract "$prog" 15 "$work/intro.s3m" >"$work/pack.log" 2>&1 ||
    { echo "$name: cannot extract the intro tune: $(cat "$work/pack.log")"; exit 1; }
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
unset BLASTER ULTRASND

# The byte offset of the first sample that is not silence (128), or nothing.
first_sound() {
    python3 - "$1" <<'PY'
import sys
try:
    data = open(sys.argv[1], 'rb').read()
except OSError:
    sys.exit(0)
for at, byte in enumerate(data):
    if byte != 128:
        print(at)
        break
PY
}

start_program run plain /MC /KB
# The dialogs read the keyboard buffer, so the answers may be typed ahead once the window shows
# the text screen.
if wait_stage run banner; then
    xdotool mousemove 512 384
    # Card: the detected Sound Blaster 16 is row 10; the Sound Blaster 1.0 is row 6. Port, IRQ and
    # DMA: the detected ones. Rate: from 44100 (row 7) round to 8000 (row 1). Mode: the list is
    # the detected Sound Blaster 16's, open on "16-bit Mono" (row 3); up twice to " 8-bit Mono".
    xdotool key --delay 50 Up Up Up Up Return Return Return Return Down Return Up Up Return
    if wait_stage run intro; then
        # Two seconds of the tune, at 8,000 one-byte frames a second.
        heard=
        for _ in $(seq 1200); do
            [ -e "$work/run.status" ] && break
            heard=$(first_sound "$work/audio.raw")
            [ -n "$heard" ] && [ "$(stat -c %s "$work/audio.raw")" -ge $((heard + 16000)) ] && break
            heard=
            sleep 0.05
        done
        [ -n "$heard" ] || fail "the recording held no two seconds of sound in 60 s"
    fi
fi
kill -TERM "$pid" 2>/dev/null
wait_end run 10
status=$(status_of run)
[ "$status" = 143 ] || fail "exit status $status, expected 143 after SIGTERM ($(tail -2 "$work/run.err"))"

if [ -n "${heard:-}" ]; then
    # libxmp alone at 8 kHz, 8-bit mono: the recording holds the same bytes after its silence.
    "$render" --8bit-mono --rate 8000 "$work/intro.s3m" "$work/ref.raw" 4 >"$work/render.log" 2>&1 ||
        fail "the reference render failed: $(cat "$work/render.log")"
    ref_first=$(first_sound "$work/ref.raw")
    offset=$((heard - ref_first))
    if [ "$offset" -lt 0 ]; then
        fail "the tune starts at byte $heard of the recording, $ref_first of the render"
    else
        same=$(cmp -n 16000 -i "$offset:0" "$work/audio.raw" "$work/ref.raw" 2>&1)
        [ -z "$same" ] || fail "the recording is not libxmp's 8 kHz 8-bit mono render: $same"
        echo "$name: $(stat -c %s "$work/audio.raw") bytes; two seconds from byte $heard are" \
            "libxmp's 8-bit mono render at 8 kHz, byte for byte"
    fi
fi
finish
