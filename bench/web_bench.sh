#!/bin/bash
# The web page against its goals, in Debian's Chromium, headless, on this machine: the program's
# size (kelvadra.wasm and kelvadra.js, gzipped, the disk apart), the gesture on the start screen
# to the banner, the intro's wall time against its nominal length (all eleven pictures in full,
# bench/intro_nominal on the virtual clock), and the CPU of the page's renderer process while
# song 2 plays in the menu against the native program's doing the same (under a fresh Xvfb with
# Mesa's llvmpipe, by default and with SDL_RENDER_DRIVER=software, its sound into a private
# PulseAudio's null sink). The rounds run in turns, web and native; medians are printed.
#
#   bench/web_bench.sh path/to/build [rounds] [menu_seconds]
#
# Needs ./build.sh web's page (build/web/) and the benchmarks' build (intro_nominal). Defaults:
# 3 rounds, 20 s of menu.
set -u
build=$(realpath "${1:?usage: web_bench.sh path/to/build [rounds] [menu_seconds]}") || exit 2
rounds=${2:-3}
seconds=${3:-20}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prog=$build/kelvadra
name=web_bench
source "$source_dir/tests/e2e/e2e_common.sh"
need Xvfb xdotool pulseaudio pactl node gzip python3
[ -f "$build/web/kelvadra.wasm" ] || { echo "$name: no $build/web/kelvadra.wasm: ./build.sh web"; exit 1; }
"$build/kelvadra-pack" web "$prog" "$work/page" >/dev/null || exit 1

# A private PulseAudio with a null sink: where the native program's sound goes.
pulse_pid=
extra_cleanup() { [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null; }
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
HOME="$XDG_RUNTIME_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm -L module-null-sink -L module-native-protocol-unix >"$work/pulse.log" 2>&1 &
pulse_pid=$!
wait_for 10 pactl info >/dev/null 2>&1 || { echo "$name: PulseAudio did not start"; exit 1; }
start_xvfb
export SDL_AUDIODRIVER=pulseaudio

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
json() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }
tck=$(getconf CLK_TCK)
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# The native program in the menu with song 2, its CPU seconds per second over the window.
native_menu() { # native_menu TAG [env...]
    local tag=$1
    shift
    [ $# -gt 0 ] && export "$@"
    start_program "$tag" plain /KB
    wait_stage "$tag" intro || return 1
    xdotool key space
    wait_stage "$tag" menu || return 1
    xdotool key Down Return
    wait_stage "$tag" "song 2" || return 1
    local t0 c0 t1 c1
    t0=$(date +%s%N); c0=$(cpu_ticks "$pid")
    sleep "$seconds"
    t1=$(date +%s%N); c1=$(cpu_ticks "$pid")
    kill -TERM "$pid"; wait_end "$tag" 10 >/dev/null
    awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v k="$tck" 'BEGIN { printf "%.4f\n", c / k / (t / 1e9) }'
}

nominal=$("$build/bench/intro_nominal" "$prog" | sed -n 's/^nominal_ms //p')
[ -n "$nominal" ] || { echo "$name: intro_nominal gave no length"; exit 1; }

wasm_gz=$(gzip -9c "$build/web/kelvadra.wasm" | wc -c)
js_gz=$(gzip -9c "$build/web/kelvadra.js" | wc -c)
echo "size: kelvadra.wasm $(stat -c %s "$build/web/kelvadra.wasm") B ($wasm_gz gzip)," \
     "kelvadra.js $(stat -c %s "$build/web/kelvadra.js") B ($js_gz gzip):" \
     "$(awk -v b=$((wasm_gz + js_gz)) 'BEGIN { printf "%.3f MB gzip together (goal: 1.5)", b / 1e6 }')"

: >"$work/banner"; : >"$work/intro"; : >"$work/web_cpu"; : >"$work/native_cpu"; : >"$work/native_sw_cpu"
: >"$work/ratio"; : >"$work/ratio_sw"
for round in $(seq "$rounds"); do
    line=$(cd "$source_dir/tests/web" && CLK_TCK=$tck node ../../bench/web_bench.mjs start "$work/page") ||
        { echo "$name: round $round: the page's start failed: $line"; exit 1; }
    [ "$(json "$line" pictures)" = 11 ] || { echo "$name: round $round: not all 11 pictures: $line"; exit 1; }
    json "$line" gesture_to_banner_ms >>"$work/banner"
    awk -v w="$(json "$line" intro_ms)" -v n="$nominal" 'BEGIN { printf "%.4f\n", w / n }' >>"$work/intro"
    web=$(cd "$source_dir/tests/web" && CLK_TCK=$tck node ../../bench/web_bench.mjs menu "$work/page" "$seconds") ||
        { echo "$name: round $round: the page's menu failed: $web"; exit 1; }
    native=$(native_menu "native$round") || { echo "$name: round $round: the native run failed"; exit 1; }
    native_sw=$(native_menu "software$round" SDL_RENDER_DRIVER=software) ||
        { echo "$name: round $round: the native run (software) failed"; exit 1; }
    renderer=$(json "$web" renderer)
    echo "$renderer" >>"$work/web_cpu"; echo "$native" >>"$work/native_cpu"; echo "$native_sw" >>"$work/native_sw_cpu"
    awk -v a="$renderer" -v b="$native" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/ratio"
    awk -v a="$renderer" -v b="$native_sw" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/ratio_sw"
    echo "round $round: gesture to banner $(tail -1 "$work/banner") ms, intro wall/nominal" \
         "$(tail -1 "$work/intro"), menu CPU: page renderer $renderer (gpu $(json "$web" gpu)," \
         "audio $(json "$web" audio)), native $native, native software $native_sw"
done
echo "medians of $rounds rounds:"
echo "  gesture to banner: $(median <"$work/banner") ms (goal: at most 1000)"
echo "  intro wall / nominal ($nominal ms): $(median <"$work/intro") (goal: 1.00 +- 0.01)"
echo "  menu with song 2, CPU s/s: page renderer $(median <"$work/web_cpu"), native" \
     "$(median <"$work/native_cpu"), native software $(median <"$work/native_sw_cpu")"
echo "  renderer / native: $(median <"$work/ratio") (software: $(median <"$work/ratio_sw")) (goal: at most 2)"
