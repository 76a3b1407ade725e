#!/bin/bash
# The whole program as a user runs it, under a virtual X server with SDL's disk audio driver,
# driven by keys, on either presentation path: /KB, a key during the intro, Down and Enter for
# song 6 until its meters move, Esc, a key during the scroller. Started as from a menu (stdout a
# pipe), so the window holds the closing screen for the last look.
#
#   tests/e2e/program_e2e.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: program_e2e.sh path/to/kelvadra}") || exit 2
name=program_e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool import convert compare timeout python3
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

shot() { import -window root "$work/$1.png"; }
size_of() { stat -c %s "$work/audio.raw" 2>/dev/null || echo 0; }
# The panel's meter area on the 1024x768 screen.
crop=$((1024 * 62 / 320))x$((768 * 43 / 200))+$((1024 * 221 / 320))+$((768 * 143 / 200))
meters() { # meters SHOT: the meter area of a look, cropped
    convert "$work/$1.png" -crop "$crop" "$work/$1.meters.png"
}

run() {
    start_program run pipe /KB
    wait_stage run intro || return
    xdotool mousemove 512 384 key space # leave the intro
    wait_stage run menu || return
    # Song 6, the funk: its hats alternate accents and ghost notes from the first row, so its
    # meters (channel volumes) move at once.
    xdotool key Down Down Down Down Down Return
    wait_stage run "song 6" || return
    from=$(size_of)
    # Looks at the meters until two differ: the meters move while the song plays.
    shot meters0
    meters meters0
    moved=0
    for look in $(seq 1 50); do
        sleep 0.2
        shot "meters$look"
        meters "meters$look"
        differ=$(compare -metric AE "$work/meters$((look - 1)).meters.png" \
            "$work/meters$look.meters.png" null: 2>&1)
        [ "${differ%% *}" != 0 ] && moved=1 && break
    done
    [ "$moved" = 1 ] || fail "$path: the channel meters did not move in 50 looks while song 6 played"
    to=$(size_of)
    leave_menu run || return
    xdotool key space # cut the scroller short
    wait_stage run closing || return
    wait_stage run hold || return
    shot closing
    [ -e "$work/run.status" ] && fail "$path: ended before the last look (status $(status_of run))"
    xdotool key space # end the hold
    wait_end run 10
}

# What a run left: its status, no temporary file, the closing screen, sound while the song played.
checks() { # checks PATH
    status=$(status_of run)
    [ "$status" = 0 ] || fail "$1: exit status $status, expected 0 ($(tail -3 "$work/run.err"))"
    [ -e "$work/kelvadra.tmp" ] && fail "$1: the temporary module file was left behind"

    # The closing screen: light blue on blue text cells fill much of the held window.
    if [ -e "$work/closing.png" ]; then
        blue=$(convert "$work/closing.png" -fill black +opaque "rgb(0,0,170)" -fill white \
            -opaque "rgb(0,0,170)" -format "%[fx:mean]" info:)
        python3 -c "import sys; sys.exit(0 if float('$blue') > 0.2 else 1)" ||
            fail "$1: the last look is no closing screen (blue share $blue)"
    fi

    # The recording is not silent while the song played: what the output took between the song's
    # start and the meters' last look.
    if [ -n "${from:-}" ] && [ -n "${to:-}" ]; then
        python3 - "$work/audio.raw" "$from" "$to" <<'PY' || fail "$1: the recording is silent during the song"
import sys, array
data = open(sys.argv[1], 'rb').read()
start, end = int(sys.argv[2]) // 4 * 4, int(sys.argv[3]) // 4 * 4
samples = array.array('h', data[start:end])
sys.exit(0 if samples and max(abs(s) for s in samples) > 500 else 1)
PY
    fi
}

# Once with the presentation path SDL's defaults give here (the window's surface: Xvfb's GL is
# llvmpipe, which draws on the CPU), once with the OpenGL renderer named, as a desktop with a
# GPU driver presents.
for path in default opengl; do
    from= to=
    rm -f "$work/closing.png" "$work/audio.raw"
    if [ "$path" = default ]; then unset SDL_RENDER_DRIVER; else export SDL_RENDER_DRIVER=$path; fi
    run
    checks "$path"
done

finish
