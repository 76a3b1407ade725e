#!/bin/bash
# The program's CPU on Wayland without a GPU against the same on X11, in one run: paired rounds,
# each the intro (a window of its slides and fades) and the menu with song 1 playing, once under
# Xvfb and once under a headless sway drawing on the CPU (run as an unprivileged user, as in
# tests/e2e/wayland_e2e.sh), SDL's disk audio driver into /dev/null on both. CPU time is all the
# program's threads, from /proc, over a window of real time; the medians of the rounds and of
# their Wayland / X11 ratios are printed.
#
#   bench/wayland_cpu.sh path/to/kelvadra [rounds] [seconds]
#
# rounds: 5 by default; seconds: each window's length, 5 by default.
set -u
prog=$(realpath "${1:?usage: wayland_cpu.sh path/to/kelvadra [rounds] [seconds]}") || exit 2
rounds=${2:-5}
seconds=${3:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=wayland_cpu
source "$source_dir/tests/e2e/e2e_common.sh"
need Xvfb xdotool sway wtype python3 setpriv
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION

tck=$(getconf CLK_TCK)
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# CPU milliseconds per second of the program over the next `seconds` of real time.
sample() {
    local t0 c0 t1 c1
    t0=$(date +%s%N)
    c0=$(cpu_ticks "$pid")
    sleep "$seconds"
    t1=$(date +%s%N)
    c1=$(cpu_ticks "$pid")
    awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v k="$tck" 'BEGIN { printf "%.1f", c / k * 1e12 / t }'
}
key() { # key NAME: X11 key names for xdotool; wtype takes the same for these
    if [ "$desktop" = x11 ]; then xdotool key "$1"; else wtype -s 300 -k "$1"; fi
}

# One round on one desktop: "intro menu" CPU in ms/s, into $work/measured. Run in this shell,
# never in a subshell: the X server and the compositor it starts are this script's to end.
measure() {
    desktop=$1
    if [ "$desktop" = x11 ]; then
        kill_sway
        start_xvfb
    else
        kill_xvfb
        start_sway || { echo "$name: sway cannot run here: $sway_problem"; exit 1; }
    fi
    start_program run plain /KB
    wait_stage run "picture 1" || exit 1
    local intro menu
    intro=$(sample)
    key space
    wait_stage run menu || exit 1
    key Return
    wait_stage run "song 1" || exit 1
    menu=$(sample)
    end_programs
    echo "$intro $menu" >"$work/measured"
}

: >"$work/rounds"
for round in $(seq "$rounds"); do
    measure x11
    read -r xi xm <"$work/measured"
    measure wayland
    read -r wi wm <"$work/measured"
    echo "round $round: intro X11 $xi, Wayland $wi ms/s; menu + song X11 $xm, Wayland $wm ms/s"
    echo "$xi $wi $xm $wm" >>"$work/rounds"
done
python3 - "$work/rounds" <<'PY'
import sys, statistics
rows = [[float(v) for v in line.split()] for line in open(sys.argv[1])]
def med(i): return statistics.median(r[i] for r in rows)
def ratio(a, b): return statistics.median(r[b] / r[a] if r[a] else float('inf') for r in rows)
print(f"median over {len(rows)} rounds (ms of CPU per s):")
print(f"  intro:         X11 {med(0):.1f}, Wayland {med(1):.1f}, Wayland / X11 {ratio(0, 1):.2f}")
print(f"  menu + song 1: X11 {med(2):.1f}, Wayland {med(3):.1f}, Wayland / X11 {ratio(2, 3):.2f}")
PY
