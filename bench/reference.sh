#!/bin/bash
# kelvadra's costs against reference programs that do only the unavoidable part: bare_present (a
# full-screen window presenting a changing 320x200 frame at a fixed rate) and bare_player (libxmp
# into SDL2 audio). Under a fresh Xvfb, with SDL's disk audio driver writing to /dev/null, in
# paired rounds, each round with the default renderer and with SDL's pure software path
# (SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0), the order of the two turning
# from round to round:
#
# - start-up: exec to kelvadra's "stage banner" line, against exec to bare_present's first frame;
# - the menu with song 2 playing (/KB, Space, Down, Enter): kelvadra's CPU per second (all
#   threads, /proc/PID/stat) against bare_present at the menu's presentation rate plus
#   bare_player on the same module;
# - the menu with no song: kelvadra's CPU per second against bare_player on the intro tune;
# - VmRSS in the menu, song playing, against bare_present's.
#
#   bench/reference.sh path/to/build [rounds] [window_s]
#
# rounds: 5 by default; window_s: the length of each CPU sample, 8 s by default.
set -u
build=$(realpath "${1:?usage: reference.sh path/to/build [rounds] [window_s]}")
rounds=${2:-5}
window=${3:-8}
prog=$(realpath "$build/kelvadra")
present=$build/bench/bare_present
player=$build/bench/bare_player
song=$build/content/17-song-02.s3m
tune=$build/content/15-intro-tune.s3m
# Frames a second the menu presents while a song plays (its bar and meters change every frame).
rate=20.7
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=reference
source "$source_dir/tests/e2e_common.sh"
need Xvfb xdotool python3
for f in "$prog" "$present" "$player" "$song" "$tune"; do
    [ -e "$f" ] || { echo "reference: no $f"; exit 1; }
done

# The reference programs are not "$prog", so end_programs leaves them; they are ended here.
bare_pids=()
extra_cleanup() {
    local p
    for p in "${bare_pids[@]}"; do
        case $(readlink "/proc/$p/exe" 2>/dev/null) in
        "$present" | "$player") kill -TERM "$p" 2>/dev/null && wait_gone "$p" ;;
        esac
    done
}
wait_gone() { # wait_gone PID: 5 s for it to end, then SIGKILL
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
}

start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
tck=$(getconf CLK_TCK)

renderer() { # renderer default|software
    if [ "$1" = software ]; then
        export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
    else
        unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
    fi
}

# launch TAG PROGRAM ARGS...: starts a program in the background with the time just before its
# exec in $work/TAG.t0 and each line of its stderr in TAG.err after the time it came; TAG.status
# once it ended; sets `pid`.
launch() {
    local tag=$1
    shift
    rm -f "$work/$tag".*
    (
        bash -c 'echo $$ >"$0.pid"; echo "$EPOCHREALTIME" >"$0.t0"; exec "$@"' "$work/$tag" "$@" \
            >"$work/$tag.out" \
            2> >(while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done \
                >"$work/$tag.err")
        echo "$?" >"$work/$tag.status"
    ) &
    pid=
    for _ in $(seq 300); do
        [ -s "$work/$tag.pid" ] && pid=$(cat "$work/$tag.pid") && break
        sleep 0.01
    done
    [ -n "$pid" ] || { echo "reference: $tag did not start"; exit 1; }
    if [ "$1" = "$prog" ]; then started_pids+=("$pid"); else bare_pids+=("$pid"); fi
}

# wait_line TAG LINE [SECONDS]: waits for the line on the program's stderr (30 s at most); prints
# the milliseconds from its exec to the line.
wait_line() {
    local tag=$1 line=$2 limit=${3:-30} stamp
    for _ in $(seq $((limit * 100))); do
        stamp=$(grep -m1 -F " $line" "$work/$tag.err" 2>/dev/null | cut -d' ' -f1)
        [ -n "$stamp" ] && break
        [ -e "$work/$tag.status" ] && break
        sleep 0.01
    done
    [ -n "$stamp" ] || { echo "reference: $tag: no \"$line\": $(tail -2 "$work/$tag.err" 2>/dev/null)" >&2; exit 1; }
    awk -v a="$(cat "$work/$tag.t0")" -v b="$stamp" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

# utime + stime of the whole process, all threads, in clock ticks (after the name's parenthesis).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# cpu_rate PID: its CPU milliseconds per real second over the next `window` seconds.
cpu_rate() {
    local t0 c0 t1 c1
    t0=$EPOCHREALTIME c0=$(cpu_ticks "$1")
    sleep "$window"
    t1=$EPOCHREALTIME c1=$(cpu_ticks "$1") || { echo "reference: $1 ended in the window" >&2; exit 1; }
    awk -v c="$((c1 - c0))" -v tck="$tck" -v w="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
        'BEGIN { printf "%.2f\n", 1000 * c / tck / w }'
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
record() { echo "$3" >>"$work/res.$1.$2"; } # record RENDERER METRIC VALUE

kelvadra_start_up() { # the stage line of the banner, then ended
    launch ks "$prog" /KB
    v=$(wait_line ks "kelvadra: stage banner") || exit 1
    record "$1" start_k "$v"
    kill -TERM "$pid"
    wait_end ks || exit 1
}

bare_start_up() {
    launch bs "$present" "$rate" 1
    v=$(wait_line bs "bare_present: first frame") || exit 1
    record "$1" start_b "$v"
    wait_end bs || exit 1
}

kelvadra_menu() {
    start_program run plain /KB
    wait_stage run intro || exit 1
    xdotool mousemove 512 384 key space # leave the intro
    wait_stage run menu || exit 1
    v=$(cpu_rate "$pid") || exit 1
    record "$1" idle_k "$v"
    xdotool key Down Return # song 2
    wait_stage run "song 2" || exit 1
    v=$(cpu_rate "$pid") || exit 1
    record "$1" song_k "$v"
    record "$1" rss_k "$(rss_kb "$pid")"
    kill -TERM "$pid"
    wait_end run 10 || exit 1
}

bare_menu() {
    launch bp "$present" "$rate" $((window + 3))
    wait_line bp "bare_present: first frame" >/dev/null || exit 1
    sleep 1 # the start-up stays out of the window
    v=$(cpu_rate "$pid") || exit 1
    record "$1" present_b "$v"
    record "$1" rss_b "$(rss_kb "$pid")"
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
        kelvadra_start_up "$r"
        bare_start_up "$r"
        kelvadra_menu "$r"
        bare_menu "$r"
    done
    renderer default
    bare_play player_song "$song"
    bare_play player_tune "$tune"
    echo "reference: round $round of $rounds done ($(tr '\n' ' ' <"$work/res.default.song_k"))" >&2
    order=("${order[1]}" "${order[0]}")
done

python3 - "$work" "$rate" <<'PY'
import sys, statistics
work, rate = sys.argv[1], sys.argv[2]
def values(r, m):
    return [float(x) for x in open(f"{work}/res.{r}.{m}").read().split()]
def med(v):
    return statistics.median(v)
ps, pt = values("all", "player_song"), values("all", "player_tune")
print(f"bare_player, song 2: {med(ps):.2f} ms CPU/s; intro tune: {med(pt):.2f} ms CPU/s "
      f"(medians of {len(ps)})")
for r, label in (("default", "default renderer"),
                 ("software", "SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0")):
    sk, sb = values(r, "start_k"), values(r, "start_b")
    song, pb = values(r, "song_k"), values(r, "present_b")
    idle = values(r, "idle_k")
    rk, rb = values(r, "rss_k"), values(r, "rss_b")
    ref = [a + b for a, b in zip(pb, ps)]
    def line(what, ours, theirs, unit):
        paired = med([a / b for a, b in zip(ours, theirs)]) if all(theirs) else float("nan")
        # A reference below /proc's tick over a short window reads 0: no ratio then.
        ratio = med(ours) / med(theirs) if med(theirs) else float("nan")
        print(f"  {what:34} {med(ours):9.1f} vs {med(theirs):9.1f} {unit:8} "
              f"ratio {ratio:6.2f} (paired {paired:.2f})")
    print(f"{label}, {len(sk)} rounds, medians (kelvadra vs reference):")
    line("exec -> banner / first frame", sk, sb, "ms")
    line(f"menu, song 2 / present {rate} fps+play", song, ref, "ms CPU/s")
    print(f"  {'':34} (bare_present alone {med(pb):.1f} ms CPU/s)")
    line("menu, no song / play intro tune", idle, pt, "ms CPU/s")
    line("VmRSS in the menu / bare_present", [x / 1024 for x in rk], [x / 1024 for x in rb], "MB")
PY
