#!/bin/bash
# kelvadra's costs against reference programs that do only the unavoidable part: bare_present (a
# full-screen window presenting a changing 320x200 frame at a fixed rate) and bare_player (libxmp
# into SDL2 audio). Under a fresh Xvfb and a PulseAudio server of its own with a null sink, in
# paired rounds, each round with the default renderer and with SDL's pure software path
# (SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0), the order of the two turning
# from round to round:
#
# - start-up: exec to the banner visible on the screen (grabbed from the X server by
#   first_light), against exec to bare_present's first frame visible the same way;
# - one whole run of kelvadra (/KB): the intro uninterrupted, its wall time from its start to the
#   last picture faded out against the nominal time of its delays, every picture seen; the CPU of
#   each still picture's pause; the menu with no song; the menu with song 2 (16 channels) playing,
#   its CPU, its presents per second (counted by count_presents) and VmRSS; then Esc to the
#   closing screen against its nominal time;
# - bare_present at the rate kelvadra presented at with the song playing, its CPU and VmRSS;
# - bare_player on song 2 and on the intro tune.
#
# CPU is summed over every thread from /proc/PID/task/*/schedstat (nanoseconds, not ticks).
#
#   bench/reference.sh path/to/build [rounds] [window_s]
#
# rounds: 5 by default; window_s: the length of each CPU sample, 8 s by default.
set -u
build=$(realpath "${1:?usage: reference.sh path/to/build [rounds] [window_s]}") || exit 2
rounds=${2:-5}
window=${3:-8}
prog=$(realpath "$build/kelvadra")
present=$build/bench/bare_present
player=$build/bench/bare_player
light=$build/bench/first_light
counter=$build/bench/count_presents.so
song=$build/content/17-song-02.s3m
tune=$build/content/15-intro-tune.s3m
# Nominal times from the program's constants, in delay steps of 65,536 / 1,193,182 / 55 s: the
# slideshow (4 pictures paused 1,300 steps, 7 paused 300 + 1,600, 22 fades of 64 levels x 40),
# and the end with a song playing (its fade-out with the music, 65 x 20; the scroller, 872 lines
# x 8; its fade, 64 x 2 x 8; the closing screen's 350).
step_s=$(awk 'BEGIN { printf "%.9f", 65536 / 1193182 / 55 }')
intro_nominal=$(awk -v s="$step_s" 'BEGIN { print (4 * 1300 + 7 * 1900 + 22 * 64 * 40) * s }')
end_nominal=$(awk -v s="$step_s" 'BEGIN { print (1300 + 6976 + 1024 + 350) * s }')
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=reference
source "$source_dir/tests/e2e/e2e_common.sh"
need Xvfb xdotool python3
for f in "$prog" "$present" "$player" "$light" "$counter" "$song" "$tune"; do
    [ -e "$f" ] || { echo "reference: no $f"; exit 1; }
done

source "$source_dir/bench/bench_common.sh"
bare_exes=("$present" "$player" "$light")

start_xvfb
# Sound in real time: SDL's disk driver takes buffers about 5 % faster, and the intro tune would
# come round (ending the slideshow) before the last picture has faded out.
start_pulse
tck=$(getconf CLK_TCK)

# visible TAG PROGRAM ARGS...: starts first_light on the top of the screen (where the banner's
# first rows are), then the program; records the milliseconds from its exec until the grab that
# first saw light; ends both.
visible() {
    local tag=$1 metric=$2 lit
    shift 2
    rm -f "$work/light.out"
    "$light" 0 0 1024 96 20 >"$work/light.out" &
    local light_pid=$!
    bare_pids+=("$light_pid")
    for _ in $(seq 500); do grep -q ready "$work/light.out" 2>/dev/null && break; sleep 0.01; done
    launch "$tag" "$@"
    wait "$light_pid" || { echo "reference: $tag: nothing showed" >&2; exit 1; }
    lit=$(tail -1 "$work/light.out")
    record "$r" "$metric" "$(ms_since "$(cat "$work/$tag.t0")" "$lit")"
    kill -TERM "$pid" 2>/dev/null
    wait_end "$tag" || exit 1
}

# stage TAG NAME: waits for the program's stage line, prints its time.
stage() { wait_stamp "$1" "kelvadra: stage $2" "${3:-60}"; }

kelvadra_run() {
    rm -f "$work/presents"
    launch kr env COUNT_PRESENTS_FILE="$work/presents" LD_PRELOAD="$counter" "$prog" /KB
    local start over stamp n esc closing v stills=()
    start=$(stage kr intro) || exit 1
    for n in $(seq 11); do
        stamp=$(stage kr "picture $n" 30) || exit 1
        # The pause after each fade-in lasts 1.3 s at least.
        v=$(cpu_between "$pid" "$(awk -v t="$stamp" 'BEGIN { printf "%.6f", t + 0.15 }')" \
            "$(awk -v t="$stamp" 'BEGIN { printf "%.6f", t + 1.15 }')") || exit 1
        stills+=("$v")
    done
    over=$(stage kr "slideshow over" 30) || exit 1
    record "$r" intro "$(awk -v a="$start" -v b="$over" -v n="$intro_nominal" 'BEGIN { printf "%.4f", (b - a) / n }')"
    record "$r" still "$(printf '%s\n' "${stills[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
    stage kr menu >/dev/null || exit 1
    sleep 1
    v=$(cpu_rate "$pid") || exit 1
    record "$r" idle_k "$v"
    xdotool key Down Return # song 2
    stage kr "song 2" >/dev/null || exit 1
    sleep 1
    local p0 p1 t0 t1
    p0=$(presents) t0=$EPOCHREALTIME
    v=$(cpu_rate "$pid") || exit 1
    record "$r" song_k "$v"
    p1=$(presents) t1=$EPOCHREALTIME
    record "$r" fps "$(awk -v p="$((p1 - p0))" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", p / (b - a) }')"
    record "$r" rss_k "$(rss_kb "$pid")"
    # Esc pressed for a tenth of a second, as a hand does: longer than a menu pass and a display
    # frame, shorter than the key repeat, which would cut the scroller short.
    esc=$EPOCHREALTIME
    xdotool keydown Escape sleep 0.1 keyup Escape
    closing=$(stage kr closing) || exit 1
    record "$r" end "$(awk -v a="$esc" -v b="$closing" -v n="$end_nominal" 'BEGIN { printf "%.4f", (b - a) / n }')"
    kill -TERM "$pid"
    wait_end kr 10 || exit 1
}

bare_menu() { # at the rate kelvadra presented at in this round
    local rate
    rate=$(tail -1 "$work/res.$r.fps")
    launch bp "$present" "$rate" $((window + 3))
    wait_line bp "bare_present: first frame" >/dev/null || exit 1
    sleep 1 # the start-up stays out of the window
    v=$(cpu_rate "$pid") || exit 1
    record "$r" present_b "$v"
    record "$r" rss_b "$(rss_kb "$pid")"
    wait_end bp || exit 1
    grep -q "frames presented" "$work/bp.out" || { echo "reference: bare_present: $(cat "$work/bp.out")"; exit 1; }
}

bare_play() { # bare_play METRIC MODULE
    launch bpl "$player" "$2" $((window + 3))
    wait_line bpl "bare_player: playing" >/dev/null || exit 1
    sleep 1
    v=$(cpu_rate "$pid") || exit 1
    record all "$1" "$v"
    wait_end bpl || exit 1
}

order=(default software)
for round in $(seq "$rounds"); do
    for r in "${order[@]}"; do
        renderer "$r"
        visible ks start_k "$prog" /KB
        visible bs start_b "$present" 20 2
        kelvadra_run
        bare_menu
    done
    renderer default
    bare_play player_song "$song"
    bare_play player_tune "$tune"
    echo "reference: round $round of $rounds done (intro $(tr '\n' ' ' <"$work/res.default.intro")," \
        "song $(tr '\n' ' ' <"$work/res.default.song_k"))" >&2
    order=("${order[1]}" "${order[0]}")
done

python3 - "$work" <<'PY'
import sys, statistics
work = sys.argv[1]
def values(r, m):
    return [float(x) for x in open(f"{work}/res.{r}.{m}").read().split()]
med = statistics.median
ps, pt = values("all", "player_song"), values("all", "player_tune")
print(f"bare_player, song 2: {med(ps):.2f} ms CPU/s; intro tune: {med(pt):.2f} ms CPU/s "
      f"(medians of {len(ps)})")
for r, label in (("default", "default renderer"),
                 ("software", "SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0")):
    sk, sb = values(r, "start_k"), values(r, "start_b")
    song, pb, fps = values(r, "song_k"), values(r, "present_b"), values(r, "fps")
    idle, still = values(r, "idle_k"), values(r, "still")
    rk, rb = values(r, "rss_k"), values(r, "rss_b")
    intro, end = values(r, "intro"), values(r, "end")
    ref = [a + b for a, b in zip(pb, ps)]
    def line(what, ours, theirs, unit):
        paired = med([a / b for a, b in zip(ours, theirs)]) if all(theirs) else float("nan")
        ratio = med(ours) / med(theirs) if med(theirs) else float("nan")
        print(f"  {what:36} {med(ours):9.1f} vs {med(theirs):9.1f} {unit:8} "
              f"ratio {ratio:6.2f} (paired {paired:.2f})")
    def spread(v):
        return f"median {med(v):.4f}, range {min(v):.4f} to {max(v):.4f}"
    print(f"{label}, {len(sk)} rounds, medians (kelvadra vs reference):")
    print(f"  intro, wall / nominal:               {spread(intro)} (all 11 pictures shown each run)")
    print(f"  Esc to closing, wall / nominal:      {spread(end)}")
    line("exec -> banner / first frame on screen", sk, sb, "ms")
    line("menu, song 2 / present + play", song, ref, "ms CPU/s")
    print(f"  {'':36} (presents {med(fps):.1f}/s; bare_present alone {med(pb):.1f} ms CPU/s)")
    line("still intro picture / play intro tune", still, pt, "ms CPU/s")
    line("menu, no song / play intro tune", idle, pt, "ms CPU/s")
    line("VmRSS in the menu / bare_present", [x / 1024 for x in rk], [x / 1024 for x in rb], "MB")
PY
