#!/bin/bash
# The real program on the sound server Debian 12's desktops use: a private PipeWire session (a
# null sink as the output, wireplumber, pipewire-pulse) run as an unprivileged user, the window on
# a headless sway (as wayland_e2e.sh), keys by wtype.
#   - through SDL's PipeWire driver, the intro tune recorded from the null sink's monitor is the
#     tune as libxmp renders it (the loudness of every 50 ms alike, once aligned);
#   - a sound server killed mid-song (PipeWire's driver) or stopped with SIGSTOP (PipeWire's, and
#     the PulseAudio driver through pipewire-pulse): one line on stderr, the song plays on
#     silently (the progress bar and meters move), and Esc still leads to the closing screen and
#     a normal end, with no temporary file left.
# A machine that cannot run the compositor or the session is said so; the script is skipped (77).
#
#   tests/e2e/pipewire_e2e.sh path/to/kelvadra path/to/kelvadra-pack path/to/render-module
set -u
export LC_ALL=C

name=pipewire_e2e
source "$(dirname "$0")/e2e_common.sh"
take_sound_tools "$@"
need sway wtype grim compare pw-record pipewire wireplumber pipewire-pulse dbus-daemon pactl \
    python3 setpriv
unset BLASTER ULTRASND SDL_RENDER_DRIVER

readonly intro_entry=15
if ! "$pack" extract "$prog" "$intro_entry" "$work/intro.s3m" >"$work/pack.log" 2>&1; then
    echo "$name: cannot extract entry $intro_entry: $(cat "$work/pack.log")"
    exit 1
fi
if ! start_sway; then
    echo "$name: SKIPPED: this machine cannot run a Wayland compositor ($sway_problem)"
    exit 77
fi
if ! start_pipewire; then
    echo "$name: SKIPPED: this machine cannot run a PipeWire session ($pipewire_problem)"
    exit 77
fi

# The samples of a 16-bit stereo 44,100 Hz WAV file, also while it is being written (its header
# does not know its length yet): what follows the data chunk's header.
readonly wav_samples='
def wav_samples(path):
    data = open(path, "rb").read()
    at = data.find(b"data")
    if at < 0:
        return memoryview(b"").cast("h")
    body = data[at + 8:]
    return memoryview(body[:len(body) // 2 * 2]).cast("h")
'

# Seconds of sound in the recording from its first sample that is not silence; 0 while there is
# none.
sound_seconds() {
    python3 - "$1" <<PY
$wav_samples
import sys
samples = wav_samples(sys.argv[1])
first = next((i for i, s in enumerate(samples) if abs(s) > 64), None)
print(0 if first is None else (len(samples) - first) // 2 // 44100)
PY
}

# The recording's loudness, 10 ms at a time over 4 s, against the render's, both from their first
# sound (to a few samples, searched for: the server resamples): their correlation, 1 for the same
# envelope.
envelope_likeness() { # recording.wav render.raw
    python3 - "$1" "$2" <<PY
$wav_samples
import sys, math
rec = wav_samples(sys.argv[1])
ref = memoryview(open(sys.argv[2], "rb").read()).cast("h")
def first(s):
    return next((i for i, v in enumerate(s) if abs(v) > 64), 0) // 2
def envelope(s, at):
    step = 441
    return [math.sqrt(sum(x * x for x in s[(at + i * step) * 2:(at + (i + 1) * step) * 2:2]) / step)
            for i in range(400)]
def corr(x, y):
    n = len(x)
    mx, my = sum(x) / n, sum(y) / n
    sx = math.sqrt(sum((v - mx) ** 2 for v in x))
    sy = math.sqrt(sum((v - my) ** 2 for v in y))
    return sum((u - mx) * (v - my) for u, v in zip(x, y)) / (sx * sy) if sx and sy else 0
b = envelope(ref, first(ref))
print("%.3f" % max(corr(envelope(rec, first(rec) + d), b) for d in range(-40, 41, 8)))
PY
}

# The intro tune through SDL's PipeWire driver, recorded from the null sink's monitor.
pw-record --target kelvadra-null -P '{ stream.capture.sink = true }' --rate 44100 --channels 2 \
    --format s16 "$work/intro.wav" >"$work/record.log" 2>&1 &
# (The recording's own samples are 16-bit stereo at 44,100 Hz, as the render's.)
recorder=$!
extra_cleanup() { kill "$recorder" 2>/dev/null; }
SDL_AUDIODRIVER=pipewire start_program intro plain
heard=0
if wait_stage intro intro; then
    heard_enough() {
        heard=$(sound_seconds "$work/intro.wav")
        [ "$heard" -ge 4 ] && return 0
        [ -e "$work/intro.status" ] && return 2
        return 1
    }
    poll_every=0.1 wait_for 60 heard_enough
fi
kill -INT "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
end_programs
if [ "$heard" -lt 4 ]; then
    fail "the null sink's monitor held ${heard} s of the intro tune, expected 4"
else
    "$render" "$work/intro.s3m" "$work/intro.raw" 8 >"$work/render.log" 2>&1 ||
        fail "the reference render failed: $(cat "$work/render.log")"
    likeness=$(envelope_likeness "$work/intro.wav" "$work/intro.raw")
    echo "the intro tune from PipeWire's null sink against libxmp's render: envelope correlation $likeness"
    awk -v l="$likeness" 'BEGIN { exit !(l >= 0.9) }' ||
        fail "the recorded tune is not the rendered one (envelope correlation $likeness)"
fi

# The song moves on (the progress bar, the meters): a screenshot that differs from the first is
# waited for, 10 s at most. `moving TAG`.
moving() {
    grim "$work/$1-a.png" || return 1
    moved() {
        grim "$work/$1-b.png" || return 2
        [ "$(compare -metric AE "$work/$1-a.png" "$work/$1-b.png" /dev/null 2>&1)" != 0 ]
    }
    poll_every=0.1 wait_for 10 moved "$1"
}

# silenced TAG DRIVER HOW: the song plays, then the server is killed or stopped under it.
silenced() {
    local tag=$1 driver=$2 how=$3 server
    start_pipewire || { fail "$tag: the PipeWire session did not come up again: $pipewire_problem"; return; }
    case $driver in
    pipewire) server=${pipewire_pids[1]} ;;
    pulseaudio) server=${pipewire_pids[3]} ;;
    esac
    SDL_AUDIODRIVER=$driver start_program "$tag" plain /KB
    wait_stage "$tag" "picture 1" && wtype -s 300 -k space && wait_stage "$tag" menu &&
        wtype -s 300 -k Return && wait_stage "$tag" "song 1" || { end_programs; return; }
    kill "-$how" "$server"
    local said=
    line_said() {
        grep -q "the audio output" "$work/$1.err" && return 0
        [ -e "$work/$1.status" ] && return 2
        return 1
    }
    poll_every=0.1 wait_for 10 line_said "$tag" && said=yes
    [ -n "$said" ] || fail "$tag: no line on stderr 10 s after the server was ${how}ed"
    moving "$tag" || fail "$tag: the song stands still after the server was ${how}ed"
    wtype -s 300 -k Escape
    wait_stage "$tag" closing 20
    wtype -s 300 -k space
    wait_end "$tag" 20 || { end_programs; return; }
    local status lines temps
    status=$(status_of "$tag")
    lines=$(grep -c "the audio output" "$work/$tag.err")
    temps=$(ls "$work" | grep -c "\.tmp$")
    echo "$tag: status $status, $(grep "the audio output" "$work/$tag.err" | head -1)," \
        "temporary files: $temps"
    [ "$status" = 0 ] || fail "$tag: status $status, expected 0: $(tail -2 "$work/$tag.err")"
    [ "$lines" = 1 ] || fail "$tag: $lines lines about the audio output, expected 1"
    [ "$temps" = 0 ] || fail "$tag: temporary file(s) left: $(ls "$work" | grep "\.tmp$")"
    kill_pipewire
}

silenced pipewire-killed pipewire KILL
silenced pipewire-stopped pipewire STOP
silenced pulse-stopped pulseaudio STOP

finish
