# Shared by the benchmark scripts that measure the real program against reference programs
# (sourced after tests/e2e/e2e_common.sh, with `prog` set): starting a program with its stderr's
# lines time-stamped, waiting for its lines, its CPU over a window of real time (every thread)
# and its resident memory, the renderer of a round, and a sound server of the script's own.

# The reference programs (the executables in `bare_exes`) are not "$prog", so end_programs
# leaves them; they are ended here, and a sound server start_pulse started after them.
bare_exes=()
bare_pids=()
pulse_pid=
extra_cleanup() {
    local p e
    for p in "${bare_pids[@]}"; do
        e=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
        [[ " ${bare_exes[*]} " == *" $e "* ]] && kill -TERM "$p" 2>/dev/null && wait_gone "$p"
    done
    if [ -n "$pulse_pid" ]; then
        kill -TERM "$pulse_pid" 2>/dev/null && wait_gone "$pulse_pid"
        wait "$pulse_pid" 2>/dev/null
    fi
}
wait_gone() { # wait_gone PID: 5 s for it to end, then SIGKILL
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
}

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
    [ -n "$pid" ] || { echo "$name: $tag did not start"; exit 1; }
    if [[ " $* " == *" $prog "* ]]; then started_pids+=("$pid"); else bare_pids+=("$pid"); fi
}

# line_stamp TAG LINE: the time the line (whole) came on the program's stderr, or nothing.
line_stamp() {
    awk -v line="$2" '{ t = $1; sub(/^[^ ]* /, "") } $0 == line { print t; exit }' "$work/$1.err" 2>/dev/null
}

# wait_stamp TAG LINE [SECONDS]: waits for the line on the program's stderr (30 s at most);
# prints the time it came.
wait_stamp() {
    local tag=$1 line=$2 limit=${3:-30} stamp
    for _ in $(seq $((limit * 100))); do
        stamp=$(line_stamp "$tag" "$line")
        [ -n "$stamp" ] && break
        [ -e "$work/$tag.status" ] && break
        sleep 0.01
    done
    [ -n "$stamp" ] || { echo "$name: $tag: no \"$line\": $(tail -2 "$work/$tag.err" 2>/dev/null)" >&2; exit 1; }
    echo "$stamp"
}

# wait_line TAG LINE [SECONDS]: the same, printing the milliseconds from its exec to the line.
wait_line() {
    local stamp
    stamp=$(wait_stamp "$@") || exit 1
    ms_since "$(cat "$work/$1.t0")" "$stamp"
}
ms_since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'; }

# The CPU time of the whole process, all threads, in nanoseconds.
cpu_ns() {
    local sum=0 run _
    for f in /proc/"$1"/task/*/schedstat; do
        read -r run _ <"$f" 2>/dev/null && sum=$((sum + run))
    done
    [ -d "/proc/$1" ] || return 1
    echo "$sum"
}
# cpu_between PID FROM TO: its CPU milliseconds per real second from wall time FROM to TO
# (epoch seconds; sleeps until each).
cpu_between() {
    local c0 c1 t0 t1
    sleep_until "$2"
    t0=$EPOCHREALTIME c0=$(cpu_ns "$1") || { echo "$name: $1 ended" >&2; exit 1; }
    sleep_until "$3"
    t1=$EPOCHREALTIME c1=$(cpu_ns "$1") || { echo "$name: $1 ended in the window" >&2; exit 1; }
    awk -v c="$((c1 - c0))" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", c / 1e6 / (b - a) }'
}
sleep_until() {
    local left
    left=$(awk -v t="$1" -v now="$EPOCHREALTIME" 'BEGIN { d = t - now; printf "%.3f", (d > 0 ? d : 0) }')
    sleep "$left"
}
# cpu_rate PID: its CPU milliseconds per real second over the next `window` seconds.
cpu_rate() {
    local now=$EPOCHREALTIME
    cpu_between "$1" "$now" "$(awk -v a="$now" -v w="$window" 'BEGIN { printf "%.6f", a + w }')"
}
presents() { od -An -t u8 -N 8 "$work/presents" | tr -d ' '; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
record() { echo "$3" >>"$work/res.$1.$2"; } # record RENDERER METRIC VALUE

# The CPU of every thread, a line each: TID TICKS NS COMM, TICKS from /proc/PID/task/*/stat
# (utime + stime, clock ticks), NS from its schedstat (nanoseconds).
thread_ticks() {
    local t ns _
    for t in /proc/"$1"/task/*; do
        read -r ns _ <"$t/schedstat" 2>/dev/null || continue
        printf '%s %s %s %s\n' "${t##*/}" "$(sed 's/.*) //' "$t/stat" 2>/dev/null | awk '{ print $12 + $13 }')" \
            "$ns" "$(tr ' ' _ <"$t/comm" 2>/dev/null)"
    done
    [ -d "/proc/$1" ]
}

# start_pulse: a PulseAudio server of the script's own with only a null sink, in a private
# XDG_RUNTIME_DIR, as the one SDL's audio reaches (SDL_AUDIODRIVER=pulseaudio); ended by the
# clean-up.
start_pulse() {
    need pulseaudio pactl
    mkdir -p "$work/pulse/home" "$work/pulse/run"
    chmod 700 "$work/pulse/run"
    export XDG_RUNTIME_DIR=$work/pulse/run PULSE_SERVER=unix:$work/pulse/run/pulse/native
    HOME=$work/pulse/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=null" -L "module-native-protocol-unix auth-anonymous=1" \
        >"$work/pulse.log" 2>&1 &
    pulse_pid=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$pulse_pid" 2>/dev/null || break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { echo "$name: PulseAudio did not start: $(tail -3 "$work/pulse.log")"; exit 1; }
    export SDL_AUDIODRIVER=pulseaudio
}
