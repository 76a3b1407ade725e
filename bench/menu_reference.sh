#!/bin/bash
# kelvadra's menu with song 2 playing against the fair reference, bare_menu: the same SDL2 audio
# path as bare_player and only a changing rectangle of the size kelvadra pushes, presented through
# the window's surface at the rate kelvadra presents at. Under a fresh Xvfb (Mesa llvmpipe, on
# which the backend presents through the window's surface) and a PulseAudio server of its own
# with a null sink, in paired rounds, each with the default renderer and with SDL's software one
# (SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0), their order turning each round:
#
# - kelvadra /KB: Space skips the intro, Down and Enter choose song 2; a second after the song
#   starts, its CPU over the window (every thread: /proc/PID/task/*/stat in clock ticks, and
#   schedstat in nanoseconds), its presents a second and the mean rectangle it pushed (counted by
#   count_presents), its VmRSS at the window's end;
# - bare_menu at that rate and rectangle, the same figures.
#
#   bench/menu_reference.sh path/to/build [rounds] [window_s]
#
# rounds: 5 by default; window_s: the length of each CPU sample, 15 s by default (song 2 lasts
# 36 s; a clock tick is 10 ms, so a longer window measures /proc's ticks more finely).
set -u
build=$(realpath "${1:?usage: menu_reference.sh path/to/build [rounds] [window_s]}") || exit 2
rounds=${2:-5}
window=${3:-15}
prog=$(realpath "$build/kelvadra")
bare=$build/bench/bare_menu
counter=$build/bench/count_presents.so
song=$build/content/17-song-02.s3m
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=menu_reference
source "$source_dir/tests/e2e/e2e_common.sh"
source "$source_dir/bench/bench_common.sh"
need Xvfb xdotool python3
for f in "$prog" "$bare" "$counter" "$song"; do
    [ -e "$f" ] || { echo "$name: no $f"; exit 1; }
done
bare_exes=("$bare")

start_xvfb
start_pulse

# snapshot PID FILE: the time, the process's CPU nanoseconds and its number, then each thread's
# ticks.
snapshot() {
    { echo "$EPOCHREALTIME $(cpu_ns "$1") $1"; thread_ticks "$1"; } >"$2" ||
        { echo "$name: $1 ended before the window's end" >&2; exit 1; }
}
counts() { od -An -t u8 -v "$work/presents" | tr -s ' \n' ' '; }

kelvadra_run() { # kelvadra_run ROUND
    rm -f "$work/presents"
    launch kr env COUNT_PRESENTS_FILE="$work/presents" LD_PRELOAD="$counter" "$prog" /KB
    wait_stamp kr "kelvadra: stage intro" 60 >/dev/null || exit 1
    xdotool key space
    wait_stamp kr "kelvadra: stage menu" 60 >/dev/null || exit 1
    xdotool key Down Return
    wait_stamp kr "kelvadra: stage song 2" 30 >/dev/null || exit 1
    sleep 1
    local c0 c1
    c0=$(counts)
    snapshot "$pid" "$work/snap.k.$r.$1.0"
    sleep "$window"
    snapshot "$pid" "$work/snap.k.$r.$1.1"
    c1=$(counts)
    record "$r" rss_k "$(rss_kb "$pid")"
    record "$r" counts "$c0 $c1"
    kill -TERM "$pid"
    wait_end kr 10 || exit 1
}

bare_run() { # bare_run ROUND: at the rate and rectangle of kelvadra's run in this round
    local shape
    # shellcheck disable=SC2046 # the eight counts, a word each
    shape=$(python3 - "$work/snap.k.$r.$1.0" "$work/snap.k.$r.$1.1" $(tail -1 "$work/res.$r.counts") <<'PY'
import sys
t0 = float(open(sys.argv[1]).readline().split()[0])
t1 = float(open(sys.argv[2]).readline().split()[0])
a, b = [int(x) for x in sys.argv[3:7]], [int(x) for x in sys.argv[7:11]]
pushes = b[1] - a[1]
if pushes <= 0:
    sys.exit("no rectangle pushed: kelvadra did not present through the window's surface")
print(f"{(b[0] - a[0]) / (t1 - t0):.3f} {round((b[2] - a[2]) / pushes)} {round((b[3] - a[3]) / pushes)}")
PY
    ) || exit 1
    # shellcheck disable=SC2086 # rate, width and height
    launch bm "$bare" "$song" $shape $((window + 3))
    wait_stamp bm "bare_menu: running" 30 >/dev/null || exit 1
    sleep 1
    snapshot "$pid" "$work/snap.b.$r.$1.0"
    sleep "$window"
    snapshot "$pid" "$work/snap.b.$r.$1.1"
    record "$r" rss_b "$(rss_kb "$pid")"
    record "$r" shape "$shape"
    wait_end bm 30 || exit 1
    grep -q "frames presented" "$work/bm.out" || { echo "$name: bare_menu: $(cat "$work/bm.out" "$work/bm.err")"; exit 1; }
}

order=(default software)
for round in $(seq "$rounds"); do
    for r in "${order[@]}"; do
        renderer "$r"
        kelvadra_run "$round"
        bare_run "$round"
    done
    echo "$name: round $round of $rounds done" >&2
    order=("${order[1]}" "${order[0]}")
done

python3 - "$work" "$rounds" "$(getconf CLK_TCK)" <<'PY'
import sys, statistics
work, rounds, tck = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
med = statistics.median

def snap(path):
    lines = open(path).read().split("\n")
    t, ns, pid = lines[0].split()
    threads = {}
    for line in lines[1:]:
        if line.strip():
            tid, ticks, thread_ns, comm = line.split(" ", 3)
            threads[tid] = (int(ticks), int(thread_ns), comm)
    return float(t), int(ns), pid, threads

def kind(tid, pid, comm):
    if tid == pid:
        return "main"
    if comm.startswith("SDLAudio"):
        return "audio"
    return "other"

def sample(who, r, n):
    """CPU ms per real second: by ticks, by schedstat, and by schedstat per kind of thread."""
    t0, ns0, pid, a = snap(f"{work}/snap.{who}.{r}.{n}.0")
    t1, ns1, _, b = snap(f"{work}/snap.{who}.{r}.{n}.1")
    wall = t1 - t0
    ticks, kinds, names = 0, {"main": 0, "audio": 0, "other": 0}, set()
    for tid, (t, ns, comm) in b.items():
        k = kind(tid, pid, comm)
        before = a.get(tid, (0, 0, comm))
        ticks += t - before[0]
        kinds[k] += ns - before[1]
        if k == "other":
            names.add(comm)
    return (ticks * 1000 / tck / wall, (ns1 - ns0) / 1e6 / wall,
            {k: v / 1e6 / wall for k, v in kinds.items()}, names)

def values(r, m):
    return [line.split() for line in open(f"{work}/res.{r}.{m}").read().strip().split("\n")]

for r, label in (("default", "default renderer"),
                 ("software", "SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0")):
    k = [sample("k", r, n) for n in range(1, rounds + 1)]
    b = [sample("b", r, n) for n in range(1, rounds + 1)]
    rk = [int(v[0]) / 1024 for v in values(r, "rss_k")]
    rb = [int(v[0]) / 1024 for v in values(r, "rss_b")]
    shapes = values(r, "shape")
    print(f"{label}, {rounds} rounds (kelvadra vs bare_menu; medians, the ratio of the medians and "
          f"the median of the rounds' ratios):")
    print(f"  presents {med(float(s[0]) for s in shapes):.1f}/s, rectangle "
          f"{med(int(s[1]) for s in shapes)}x{med(int(s[2]) for s in shapes)}")
    def line(what, ours, theirs, unit):
        paired = med(a / c for a, c in zip(ours, theirs))
        print(f"  {what:34} {med(ours):8.2f} vs {med(theirs):8.2f} {unit:9} "
              f"ratio {med(ours) / med(theirs):5.2f} (paired {paired:.2f})")
    line("CPU, /proc/PID/task/*/stat", [x[0] for x in k], [x[0] for x in b], "ms CPU/s")
    line("CPU, schedstat", [x[1] for x in k], [x[1] for x in b], "ms CPU/s")
    line("VmRSS", rk, rb, "MB")
    for part in ("main", "audio", "other"):
        print(f"    {part:6} thread(s), schedstat: {med(x[2][part] for x in k):7.2f} vs "
              f"{med(x[2][part] for x in b):7.2f} ms CPU/s")
    others = sorted(set().union(*(x[3] for x in k)) | set().union(*(x[3] for x in b)))
    if others:
        print(f"    (other threads: {', '.join(others)})")
PY
