#!/bin/bash
# The sound card set up by hand, as a user would: `kelvadra /MC /KB` under a virtual X server with
# SDL's disk audio driver, the six dialogs answered with keys (Sound Blaster 1.0, 0220h, IRQ5,
# DMA1, 8000 Hz, " 8-bit Mono"); the recording must then be 8-bit mono at 8 kHz.
#
#   tests/mc_e2e.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: mc_e2e.sh path/to/kelvadra}")
name=mc_e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool timeout od awk
run_pid=
extra_cleanup() { [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null; }
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
unset BLASTER ULTRASND

"$prog" /MC /KB >"$work/out" 2>"$work/err" &
run_pid=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --name kelvadra 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { fail "no window appeared"; finish; }
sleep 0.5
xdotool mousemove 512 384
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.1; done; }
# Card: the detected Sound Blaster 16 is row 10; the Sound Blaster 1.0 is row 6.
keys Up Up Up Up Return
keys Return                # port: the detected 0220h
keys Return                # IRQ: the detected 5
keys Return                # DMA: the detected 1
keys Down Return           # rate: from 44100 (row 7) round to 8000 (row 1)
keys Return                # mode: " 8-bit Mono", the only one a Sound Blaster 1.0 has
started=$(date +%s%3N)
sleep 4                    # the intro tune plays
recorded=$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)
took=$(($(date +%s%3N) - started))
kill -TERM "$run_pid" 2>/dev/null
wait "$run_pid"
status=$?
run_pid=
[ "$status" -eq 143 ] || fail "exit status $status, expected 143 after SIGTERM ($(tail -2 "$work/err"))"

# 8 kHz, one byte a frame: about 8,000 bytes a second (SDL's disk driver runs a little fast).
rate=$(awk -v b="$recorded" -v ms="$took" 'BEGIN { printf "%d", b * 1000 / ms }')
awk -v r="$rate" 'BEGIN { exit !(r > 6000 && r < 11000) }' ||
    fail "the recording grew by $rate bytes a second, expected about 8000 (8 kHz 8-bit mono)"
# Unsigned 8-bit samples around 128, and not silent.
verdict=$(od -An -v -tu1 -w1 "$work/audio.raw" | awk '
    { n++; sum += $1; if ($1 != 128) loud++ }
    END { printf "%d %.1f\n", loud, n ? sum / n : 0 }')
read -r loud mean <<<"$verdict"
[ "$loud" -gt 1000 ] || fail "the recording is silent"
awk -v m="$mean" 'BEGIN { exit !(m > 112 && m < 144) }' ||
    fail "the samples centre on $mean, expected 128 (unsigned 8-bit)"
echo "$name: $recorded bytes in $took ms ($rate a second), mean sample $mean"
finish
