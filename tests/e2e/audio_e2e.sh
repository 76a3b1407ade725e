#!/bin/bash
# End-to-end runs of the real program's sound: SDL's disk driver records what the program sends to
# the audio output while it plays the intro tune, and the recording is held against libxmp
# rendering the same module alone at the same settings. Once as the Sound Blaster 16 a desktop
# gets (16-bit signed stereo), once with BLASTER naming a Sound Blaster 1.0 (8-bit unsigned
# mono), both at 44,100 Hz.
#
#   tests/e2e/audio_e2e.sh path/to/kelvadra path/to/kelvadra-pack path/to/render-module
#
# The recording starts with silence (the output opens before the tune starts), then holds the
# tune sample for sample, untouched while the output level is 64 (until a key ends the intro),
# then its fade, then the menu's silence. Needs Xvfb (Debian's xvfb), xdotool, cmp, od and awk.
# Exits 0 when every case passes; prints what failed otherwise.
set -u
# cmp's messages are parsed below.
export LC_ALL=C

name=audio_e2e
source "$(dirname "$0")/e2e_common.sh"
take_sound_tools "$@"
need Xvfb xdotool timeout cmp od awk stat python3

readonly rate=44100
readonly intro_entry=15
# The stretch that must match sample for sample: well inside the 3 s before the fade starts.
readonly least_identical_s=2


if ! "$pack" extract "$prog" "$intro_entry" "$work/intro.s3m" >"$work/pack.log" 2>&1; then
    echo "audio_e2e: cannot extract entry $intro_entry: $(cat "$work/pack.log")"
    exit 1
fi

start_xvfb
export SDL_AUDIODRIVER=disk
unset BLASTER ULTRASND

# The byte offset of the first byte that is not `silence`, or nothing when all are.
first_sound() { # file silence
    python3 - "$1" "$2" <<'PY'
import sys
try:
    data = open(sys.argv[1], 'rb').read()
except OSError:
    sys.exit(0)
silence = int(sys.argv[2])
for at, byte in enumerate(data):
    if byte != silence:
        print(at)
        break
PY
}

# check NAME BLASTER FRAME_BYTES SILENCE_BYTE [render-module options]
#   FRAME_BYTES 4: 16-bit signed stereo; 1: 8-bit unsigned mono.
check() {
    local name=$1 blaster=$2 frame_bytes=$3 silence=$4
    shift 4
    local rec="$work/$name.raw" ref="$work/$name.ref.raw"
    local status
    # The intro tune plays untouched at level 64 until a key ends the intro, then fades; the
    # menu that follows is silent, and there the run is ended by SIGTERM. The key is sent once
    # the recording holds the tune's first seconds, however late the machine started it.
    if [ -n "$blaster" ]; then
        BLASTER="$blaster" SDL_DISKAUDIOFILE="$rec" start_program "$name" plain
    else
        SDL_DISKAUDIOFILE="$rec" start_program "$name" plain
    fi
    wait_stage "$name" intro || return
    xdotool mousemove 512 384
    local heard=
    for _ in $(seq 1200); do
        [ -e "$work/$name.status" ] && break
        heard=$(first_sound "$rec" "$silence")
        if [ -n "$heard" ] && [ "$(stat -c %s "$rec")" -ge \
            $((heard + (least_identical_s + 1) * rate * frame_bytes)) ]; then
            break
        fi
        heard=
        sleep 0.05
    done
    [ -n "$heard" ] || { fail "$name: the recording held no $((least_identical_s + 1)) s of" \
        "the tune in 60 s ($(stat -c %s "$rec" 2>/dev/null || echo 0) bytes)"; return; }
    xdotool key space
    wait_stage "$name" menu || return
    kill -TERM "$pid" 2>/dev/null
    wait_end "$name" 10 || return
    status=$(status_of "$name")
    [ "$status" -eq 143 ] || { fail "$name: exit status $status, expected 143 (SIGTERM)"; return; }
    [ -s "$rec" ] || { fail "$name: nothing was recorded"; return; }
    local bytes
    bytes=$(stat -c %s "$rec")

    local rec_first
    rec_first=$(first_sound "$rec" "$silence")
    [ -n "$rec_first" ] || { fail "$name: the recording ($bytes bytes) is silent"; return; }

    # libxmp alone, a second longer than the recording.
    local seconds=$((bytes / frame_bytes / rate + 1))
    if ! "$render" "$@" "$work/intro.s3m" "$ref" "$seconds" >"$work/$name.render" 2>&1; then
        fail "$name: the reference render failed: $(cat "$work/$name.render")"
        return
    fi
    local ref_first offset
    ref_first=$(first_sound "$ref" "$silence")
    offset=$((rec_first - ref_first))
    if [ "$offset" -lt 0 ] || [ $((offset % frame_bytes)) -ne 0 ]; then
        fail "$name: the tune starts at byte $rec_first of the recording, $ref_first of the" \
            "render: no whole number of frames of silence before it"
        return
    fi

    # Sample for sample up to the fade.
    local least=$((least_identical_s * rate * frame_bytes)) same
    same=$(cmp -i "$offset:0" "$rec" "$ref" 2>&1 | sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/\1/p')
    if [ -z "$same" ]; then
        fail "$name: the recording never differs from the render: no fade was heard"
        return
    fi
    same=$((same - 1))
    if [ "$same" -lt "$least" ]; then
        fail "$name: the recording matches the render for $same bytes only" \
            "($(awk -v b="$same" -v f="$frame_bytes" -v r=$rate 'BEGIN { printf "%.3f", b / f / r }') s)," \
            "expected at least $least_identical_s s"
    fi

    # From there on the fade only scales the same waveform down: every sample keeps the render's
    # sign and is no larger than it. By the end (the stop comes 20 ms after the fade reached
    # level 0) the last buffer's worth is at most a quarter as loud as the render.
    local tune=$((bytes - offset)) type=u1 centre=128
    [ "$frame_bytes" -eq 4 ] && type=d2 && centre=0
    local sample_bytes=${type#?}
    local last_samples=$((512 * frame_bytes / sample_bytes))
    local verdict
    verdict=$(paste -d' ' \
        <(tail -c +$((offset + 1)) "$rec" | od -An -v -t"$type" -w"$sample_bytes") \
        <(head -c "$tune" "$ref" | od -An -v -t"$type" -w"$sample_bytes") |
        awk -v c="$centre" -v tail_from=$((tune / sample_bytes - last_samples)) '
            { a = $1 - c; b = $2 - c; sum += $1; if (a < 0) a = -a; if (b < 0) b = -b }
            ($1 - c) * ($2 - c) < 0 || a > b { if (!bad) bad = NR; nbad++ }
            NR > tail_from { end_rec += a; end_ref += b }
            END { printf "%d %d %d %d %.2f\n", nbad, bad, end_rec, end_ref, sum / NR }')
    local nbad bad end_rec end_ref mean
    read -r nbad bad end_rec end_ref mean <<<"$verdict"
    [ "$nbad" -eq 0 ] ||
        fail "$name: $nbad samples louder than the render or of the other sign, the first at" \
            "sample $((bad - 1)) after the tune's start"
    [ $((end_rec * 4)) -le "$end_ref" ] ||
        fail "$name: the recording ends at $end_rec against the render's $end_ref (summed" \
            "magnitudes of its last 512 frames): the fade did not take it down"

    # Sample for sample the render's already says the layout and the rate: pacing is SDL's disk
    # driver's own business, and a busy machine slows it.
    if [ "$frame_bytes" -eq 1 ] &&
        ! awk -v m="$mean" 'BEGIN { exit !(m > 112 && m < 144) }'; then
        fail "$name: the 8-bit samples centre on $mean, expected 128"
    fi
    echo "audio_e2e: $name: $bytes bytes, the tune from byte $offset," \
        "$(awk -v b="$same" -v f="$frame_bytes" -v r=$rate 'BEGIN { printf "%.3f", b / f / r }') s" \
        "identical to libxmp alone, then faded (the last 512 frames at" \
        "$(awk -v a="$end_rec" -v b="$end_ref" 'BEGIN { printf "%.1f", b ? 100 * a / b : 0 }') %" \
        "of the render); mean sample $mean"
}

check stereo16 "" 4 0
check mono8 "A220 I5 D1 T1" 1 128 --8bit-mono

finish
