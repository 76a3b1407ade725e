#!/bin/bash
# Every ending of the real program ends, on a desktop with a real sound server (a private
# PulseAudio with a null sink): standard input and output, or standard error, closed at start;
# the first signal while the program is blocked in X (the X server stopped), in closing its
# audio output (the sound server stopped) or in a read, and as the intro starts on a sound server
# that answers (closing its output is slow then, but not stuck); and a sound server that stops
# answering mid-song before a normal end. A signal must end the run within 3 s with 128 + its
# number, a normal end within 3 s of the scroller with status 0 and one line about the audio
# output; neither may leave a temporary file. The 3 s bounds are checked as timeouts of waiting
# for the end (with room for a busy machine), never as sleeps.
#
#   tests/e2e/endings_e2e.sh path/to/kelvadra path/to/blocked_read
set -u

prog=$(realpath "${1:?usage: endings_e2e.sh path/to/kelvadra path/to/blocked_read}") || exit 2
blocked_read=$(realpath "${2:?usage: endings_e2e.sh path/to/kelvadra path/to/blocked_read}") ||
    exit 2
name=endings_e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool pulseaudio pactl script

# How long a bounded end may take here: the program's bound is 3 s; the rest is room for a busy
# two-core machine. A program that does not end waits for ever, far past it.
bound=6

# --- a private sound server -------------------------------------------------------------------
# Its own runtime directory (its socket), no D-Bus, no modules but a null sink and the native
# protocol; it never exits by itself. The program finds it through the same directory.
pulse_pid=
pulse_stopped=
start_pulse() {
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    unset DBUS_SESSION_BUS_ADDRESS
    HOME="$XDG_RUNTIME_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disallow-module-loading --log-target=stderr --log-level=error \
        -L module-null-sink -L module-native-protocol-unix >"$work/pulse.log" 2>&1 &
    pulse_pid=$!
    pulse_answers() {
        HOME="$XDG_RUNTIME_DIR" pactl info >/dev/null 2>&1 && return 0
        kill -0 "$pulse_pid" 2>/dev/null || return 2
        return 1
    }
    wait_for 10 pulse_answers && return 0
    echo "$name: PulseAudio did not start: $(cat "$work/pulse.log")"
    exit 1
}
stop_pulse() { kill -STOP "$pulse_pid" && pulse_stopped=1; }
cont_pulse() { [ -n "$pulse_stopped" ] && kill -CONT "$pulse_pid"; pulse_stopped=; }
xvfb_stopped=
extra_cleanup() {
    [ -n "$xvfb_stopped" ] && kill -CONT "$xvfb_pid" 2>/dev/null
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
    if [ -n "$pulse_pid" ]; then
        cont_pulse
        kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
    fi
}
holder_pid=

start_xvfb
start_pulse
export SDL_AUDIODRIVER=pulseaudio

# check CASE EXPECTED [SECONDS]: the run ended within the bound with the status and left no
# temporary file; one line says how it ended, and how long after `since` (set by `mark`).
since=0
mark() { since=$(now_ms); }
check() {
    local what=$1 expected=$2 limit=${3:-$bound} ended status temps
    wait_end run "$limit" && ended="after $(($(now_ms) - since)) ms" || ended="not in $limit s"
    status=$(status_of run)
    temps=$(ls "$work" | grep -c "\.tmp$")
    printf '%-52s status %-4s (expected %s), ended %s, temporary files left: %s\n' \
        "$what" "$status" "$expected" "$ended" "$temps"
    [ "$status" = "$expected" ] || fail "$what: status $status, expected $expected"
    [ "$temps" = 0 ] || fail "$what: temporary file(s) left: $(ls "$work" | grep "\.tmp$")"
    [ "${ended#not}" = "$ended" ] || end_programs
    rm -f "$work"/*.tmp
}

# The system call the program's main thread is in, as /proc shows it: its number and arguments.
syscall_of() { cat "/proc/$1/syscall" 2>/dev/null; }
# wait_blocked PID WHAT PATTERN: waits (10 s at most) until the main thread sits in a system
# call matching the pattern; says so and returns 1 when it never does.
wait_blocked() {
    blocked_there() {
        [[ "$(syscall_of "$1")" =~ $2 ]] && return 0
        kill -0 "$1" 2>/dev/null || return 2
        return 1
    }
    poll_every=0.02 wait_for 10 blocked_there "$1" "$3" && return 0
    fail "$2: the program never blocked there (last seen in: $(syscall_of "$1"))"
    return 1
}
# poll (7) without a timeout, as Xlib waits for the server's reply; or a write to it (1, 20, 46).
in_x='^(7 0x[0-9a-f]+ 0x1 0xffffffff |1 |20 |46 )'
# futex (202): waiting for a thread, here the audio output's.
in_thread_wait='^202 '

to_song() { # to_song: the intro skipped, song 1 chosen by keys (/KB)
    wait_stage run intro || return 1
    xdotool key space
    wait_stage run menu || return 1
    xdotool key Return
    wait_stage run "song 1"
}

# start_closed TAG CLOSED [switches...]: as start_program's `plain`, with the named descriptors
# (e.g. "0 1") closed instead of redirected; stdout and stderr go to TAG.out and TAG.err
# unless closed.
start_closed() {
    local tag=$1 closed=$2
    shift 2
    rm -f "$work/$tag.out" "$work/$tag.err" "$work/$tag.status" "$work/$tag.pid"
    (
        local redirects='exec >"$1.out" 2>"$1.err"'
        for fd in $closed; do redirects+=" $fd>&-"; done
        bash -c "$redirects; echo \$\$ >\"\$1.pid\"; shift; exec \"\$@\"" - "$work/$tag" \
            "$prog" "$@"
        echo "$?" >"$work/$tag.status"
    ) &
    take_pid "$tag"
}
# on_null PID FD...: every descriptor named is /dev/null in the running program.
on_null() {
    local pid=$1 fd
    shift
    for fd in "$@"; do
        [ "$(readlink "/proc/$pid/fd/$fd")" = /dev/null ] ||
            fail "descriptor $fd is $(readlink "/proc/$pid/fd/$fd"), not /dev/null"
    done
}

# --- standard input and output closed: no connection or file takes descriptor 0 or 1 ----------
start_closed run "0 1" /KB
if to_song; then
    on_null "$pid" 0 1
    mark && kill -TERM "$pid"
fi
check "stdin and stdout closed, to a song, SIGTERM" 143

# --- standard error closed: no stderr line goes into the X connection --------------------------
# Nothing shows the stages now; the screenshot key shows the program alive and listening: each
# shot's line on stderr would have gone into the X connection before the next.
export KELVADRA_CAPTURE_DIR="$work/shots"
mkdir -p "$KELVADRA_CAPTURE_DIR"
start_closed run 2 /KB
shots() { ls "$KELVADRA_CAPTURE_DIR" | wc -l; }
for want in 1 2; do
    for _ in $(seq 150); do
        [ "$(shots)" -ge "$want" ] && break
        [ -e "$work/run.status" ] && break
        xdotool key F12
        sleep 0.2
    done
    [ "$(shots)" -ge "$want" ] || { fail "stderr closed: screenshot $want never came"; break; }
done
[ -e "$work/run.status" ] || { on_null "$pid" 2; mark && kill -TERM "$pid"; }
check "stderr closed, two screenshots, SIGTERM" 143
unset KELVADRA_CAPTURE_DIR

# --- a healthy sound server, just after the intro tune started: closing it is slow, not stuck ----
start_program run tty /KB
wait_stage run intro && mark && kill -TERM "$pid"
check "SIGTERM as the intro starts, sound server well" 143
grep -q "audio output" "$work/run.err" &&
    fail "sound server well: a line about the audio output: $(grep "audio output" "$work/run.err")"

# --- the first signal while the X server is stopped: blocked in X ------------------------------
for signal in TERM QUIT; do
    start_program run tty /KB
    if to_song; then
        kill -STOP "$xvfb_pid" && xvfb_stopped=1
        wait_blocked "$pid" "X stopped" "$in_x"
        mark && kill -s "$signal" "$pid"
    fi
    check "SIG$signal, blocked in X (the server stopped)" $((128 + $(kill -l $signal)))
    [ -n "$xvfb_stopped" ] && kill -CONT "$xvfb_pid" && xvfb_stopped=
done

# --- the sound server stopped mid-song: the normal end, then a signal in closing the output -----
start_program run tty /KB
if to_song; then
    stop_pulse
    leave_menu run && mark && xdotool key space
fi
check "sound server stopped mid-song, Esc, scroller cut" 0
cont_pulse
grep -qx "kelvadra: stage closing" "$work/run.err" || fail "sound server stopped: no closing screen"
lines=$(grep -c "audio output did not answer" "$work/run.err")
[ "$lines" = 1 ] || fail "sound server stopped: $lines line(s) about the audio output: $(
    grep -v "stage" "$work/run.err")"

for signal in HUP INT; do
    start_program run tty /KB
    if to_song; then
        stop_pulse
        leave_menu run && xdotool key space
        wait_blocked "$pid" "sound server stopped" "$in_thread_wait"
        mark && kill -s "$signal" "$pid"
    fi
    check "SIG$signal, closing the audio output (server stopped)" $((128 + $(kill -l $signal)))
    cont_pulse
done

# --- the first signal while blocked in a read -------------------------------------------------
# The program's signal handling, in a program that only creates its disk-test file and reads a
# pipe that stays open and silent.
mkfifo "$work/silent.fifo"
sleep infinity >"$work/silent.fifo" &
holder_pid=$!
rm -f "$work/run.status" "$work/run.pid"
(
    cd "$work" && bash -c 'echo $$ >"$0"; exec "$@"' "$work/run.pid" "$blocked_read" \
        <"$work/silent.fifo" 2>"$work/run.err"
    echo "$?" >"$work/run.status"
) &
read_pid=
reading_started() { [ -s "$work/run.pid" ] && [ -e "$work/foo.tmp" ]; }
wait_for 10 reading_started && read_pid=$(cat "$work/run.pid")
if [ -n "$read_pid" ] && wait_blocked "$read_pid" "read" '^0 '; then mark && kill -TERM "$read_pid"; fi
check "SIGTERM, blocked in a read" 143
[ -n "$read_pid" ] && [ "$(readlink "/proc/$read_pid/exe")" = "$blocked_read" ] &&
    kill -KILL "$read_pid"

finish
