#!/bin/bash
# The whole program as a user runs it, under a virtual X server with SDL's disk audio driver,
# driven by keys: /KB, a key during the intro, Down and Enter for song 6, a few seconds of it,
# Esc, a key during the scroller. Started as from a menu (stdout a pipe), so the window holds
# the closing screen for the last look.
#
#   tests/program_e2e.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: program_e2e.sh path/to/kelvadra}")
name=program_e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool import convert compare timeout python3
run_pid=
extra_cleanup() { [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null; }
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

start=$(date +%s%3N)
(
    timeout 90 "$prog" /KB 2>"$work/err" | cat >"$work/out"
    echo "${PIPESTATUS[0]}" >"$work/status"
) &
run_pid=$!
at() { # at MS: sleep until MS milliseconds after the start
    local now
    now=$(date +%s%3N)
    local wait_ms=$(($1 - (now - start)))
    [ "$wait_ms" -gt 0 ] && sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
}
key() { xdotool key "$1"; }
shot() { import -window root "$work/$1.png"; }

at 1000
xdotool mousemove 512 384
at 3000; key space           # leave the intro
wait_for_menu
sleep 0.3
# Song 6, the funk: its hats alternate accents and ghost notes from the first row, so its
# meters (channel volumes) move at once.
for _ in 1 2 3 4 5; do key Down; done
key Return
chosen=$(($(date +%s%3N) - start))
# Five looks at the meters: a loaded machine may start the song late.
at $((chosen + 2000)); shot meters1
at $((chosen + 2400)); shot meters2
at $((chosen + 2800)); shot meters3
at $((chosen + 3200)); shot meters4
at $((chosen + 3600)); shot meters5
at $((chosen + 4000)); xdotool keydown Escape; sleep 0.2; xdotool keyup Escape # leave the menu
at $((chosen + 6500)); key space # cut the scroller short
at $((chosen + 8500)); shot closing
[ -e "$work/status" ] && fail "ended before the last look (status $(cat "$work/status"))"
key space                    # end the hold
for _ in $(seq 100); do
    [ -e "$work/status" ] && break
    sleep 0.1
done

status=$(cat "$work/status" 2>/dev/null || echo none)
[ "$status" = 0 ] || fail "exit status $status, expected 0 ($(tail -3 "$work/err"))"
[ -e "$work/kelvadra.tmp" ] && fail "the temporary module file was left behind"

# The meters move: the panel's meter area differs between at least two of the looks.
crop=$((1024 * 62 / 320))x$((768 * 43 / 200))+$((1024 * 221 / 320))+$((768 * 143 / 200))
moved=0
for pair in "meters1 meters2" "meters2 meters3" "meters3 meters4" "meters4 meters5"; do
    set -- $pair
    convert "$work/$1.png" -crop "$crop" "$work/a.png"
    convert "$work/$2.png" -crop "$crop" "$work/b.png"
    differ=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)
    [ "${differ%% *}" != 0 ] && moved=1
done
[ "$moved" = 1 ] || fail "the channel meters did not move between five looks"

# The closing screen: light blue on blue text cells fill much of the held window.
blue=$(convert "$work/closing.png" -fill black +opaque "rgb(0,0,170)" -fill white -opaque "rgb(0,0,170)" \
    -format "%[fx:mean]" info:)
python3 -c "import sys; sys.exit(0 if float('$blue') > 0.2 else 1)" ||
    fail "the last look is no closing screen (blue share $blue)"

# The recording is not silent while the song plays (from about 1 to 3 s after it was chosen;
# the recording starts a little after the run, so it holds the song a little earlier).
python3 - "$work/audio.raw" "$chosen" <<'PY' || fail "the recording is silent during the song"
import sys, array
data = open(sys.argv[1], 'rb').read()
second = 44100 * 4
chosen = int(sys.argv[2]) / 1000
samples = array.array('h', data[int((chosen + 1) * second) // 4 * 4:int((chosen + 3) * second) // 4 * 4])
sys.exit(0 if samples and max(abs(s) for s in samples) > 500 else 1)
PY

finish
