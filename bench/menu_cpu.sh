#!/bin/bash
# The whole program's CPU while a song plays in the menu, in real time, against the xmp player
# mixing the same module. The program runs under a fresh Xvfb with SDL's disk audio driver and is
# driven by keys: /KB, Space to leave the intro, Down and Enter for song 2. Its CPU time (all
# threads, from /proc) is sampled over a window of real time while the song plays; xmp's is its
# user and system time for mixing the module to a file, per second of audio written.
#
#   bench/menu_cpu.sh path/to/kelvadra [from_s] [to_s]
#
# from_s, to_s: the sampled window in seconds after the start, 10 and 40 by default (song 2
# must have started by then).
set -u
prog=$(realpath "${1:?usage: menu_cpu.sh path/to/kelvadra [from_s] [to_s]}") || exit 2
from=${2:-10}
to=${3:-40}
module=$(dirname "$prog")/content/17-song-02.s3m
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=menu_cpu
source "$source_dir/tests/e2e/e2e_common.sh"
need Xvfb xdotool xmp python3
[ -f "$module" ] || { echo "menu_cpu: no $module"; exit 1; }

start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

tck=$(getconf CLK_TCK)
# utime + stime of the whole process, in clock ticks (fields 14 and 15; the name may hold
# spaces, so count after its closing parenthesis).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# The same per thread, with the thread's name.
thread_ticks() {
    for t in /proc/"$1"/task/*; do
        printf '%s %s\n' "$(basename "$t")" "$(sed 's/.*) //' "$t/stat" | awk '{ print $12 + $13 }')"
    done
}

start_program run plain /KB
start=$(date +%s%3N)
at() { # at MS: sleep until MS milliseconds after the start
    local wait_ms=$(($1 - ($(date +%s%3N) - start)))
    [ "$wait_ms" -gt 0 ] && sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
}
wait_stage run intro || exit 1
xdotool mousemove 512 384 key space # leave the intro
wait_stage run menu || exit 1
xdotool key Down Return             # song 2
wait_stage run "song 2" || exit 1
[ $(($(date +%s%3N) - start)) -lt $((from * 1000)) ] ||
    { echo "menu_cpu: song 2 started only after ${from} s; choose a later window"; exit 1; }

at $((from * 1000))
t0=$(date +%s%N); c0=$(cpu_ticks "$pid"); thread_ticks "$pid" >"$work/threads0"
at $((to * 1000))
t1=$(date +%s%N); c1=$(cpu_ticks "$pid"); thread_ticks "$pid" >"$work/threads1"
kill -0 "$pid" 2>/dev/null || { echo "menu_cpu: the program ended early: $(tail -3 "$work/run.err")"; exit 1; }
names=$(for t in /proc/"$pid"/task/*; do printf '%s %s\n' "$(basename "$t")" "$(tr ' ' _ <"$t/comm")"; done)
pid_main=$pid
kill -TERM "$pid"; wait_end run 10

# The song played through the window: the recording is not silent in it. The disk driver
# takes buffers about 4 % faster than real time, so the offsets are a little early; the
# window's ends are left out.
python3 - "$work/audio.raw" "$((from + 1))" "$((to - 2))" <<'PY' || { echo "menu_cpu: no song played in the window"; exit 1; }
import sys, array
data = open(sys.argv[1], 'rb').read()
second = 44100 * 4
for s in range(int(sys.argv[2]), int(sys.argv[3])):
    samples = array.array('h', data[s * second:(s + 1) * second])
    if not samples or max(abs(x) for x in samples) < 500:
        sys.exit(1)
PY

python3 - "$t0" "$t1" "$c0" "$c1" "$tck" <<'PY'
import sys
t0, t1, c0, c1, tck = (int(a) for a in sys.argv[1:])
wall = (t1 - t0) / 1e9
cpu = (c1 - c0) / tck
print(f"kelvadra in the menu, song 2 playing: {cpu:.2f} s CPU in {wall:.2f} s real "
      f"= {1e3 * cpu / wall:.2f} ms per second ({100 * cpu / wall:.2f} % of one core)")
PY
# Per thread, the main one apart and the others summed by name (a software GL driver such as
# Mesa's llvmpipe renders the presents on threads of its own).
echo "  CPU seconds in the window by thread:"
join <(sort "$work/threads0") <(sort "$work/threads1") | join - <(echo "$names" | sort) |
    awk -v tck="$tck" -v main="$pid_main" '{
        name = ($1 == main) ? "main thread" : $4
        sub(/-[0-9]+$/, "-*", name)
        cpu[name] += ($3 - $2) / tck
        count[name]++
    } END { for (n in cpu) if (cpu[n] > 0) printf "    %-16s %5.2f s (%d)\n", n, cpu[n], count[n] }' |
    sort -k1,1

# xmp mixing the module to a file as fast as it can: once through (start-up included), and
# looped for 600 s (start-up spread thin). -i linear is what the program plays.
xmp_cpu() { # xmp_cpu LABEL ARGS...: CPU per second of audio written
    local label=$1
    shift
    python3 - "$label" "$work/xmp.raw" xmp --norc -q -i linear -f 44100 "$@" -o "$work/xmp.raw" "$module" <<'PY'
import os, sys, subprocess
label, out, *cmd = sys.argv[1:]
p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, ru = os.wait4(p.pid, 0)
if status != 0:
    sys.exit(f"menu_cpu: xmp ended with {status}")
audio = os.path.getsize(out) / (44100 * 4)
cpu = ru.ru_utime + ru.ru_stime
print(f"xmp {label}: {cpu * 1e3:.1f} ms CPU for {audio:.1f} s of audio "
      f"= {1e3 * cpu / audio:.3f} ms per second ({100 * cpu / audio:.3f} % of one core)")
print(f"RATIO {1e3 * cpu / audio:.6f}")
PY
}
xmp_cpu "once through" | tee "$work/xmp1" | grep -v RATIO
xmp_cpu "looped 600 s" -l -t 600 | tee "$work/xmp2" | grep -v RATIO
python3 - "$t0" "$t1" "$c0" "$c1" "$tck" "$(sed -n 's/RATIO //p' "$work/xmp1")" \
    "$(sed -n 's/RATIO //p' "$work/xmp2")" <<'PY'
import sys
t0, t1, c0, c1, tck = (int(a) for a in sys.argv[1:6])
once, looped = (float(a) for a in sys.argv[6:8])
ours = 1e3 * (c1 - c0) / tck / ((t1 - t0) / 1e9)
print(f"ratio kelvadra / xmp: {ours / once:.1f} (once through), {ours / looped:.1f} (looped)")
PY
