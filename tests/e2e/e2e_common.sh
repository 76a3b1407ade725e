# Shared by the end-to-end scripts (sourced, after `name` is set, and `prog` unless
# `take_sound_tools` sets it): a scratch directory that is the current one, failure counting, a fresh virtual X server, runs of the program that
# are waited for by what they show (never by the clock), and a clean-up that ends every program
# the script started before it ends the X server, also when the script is timed out.
#
# The program's disk test and temporary module file land in the scratch directory. Every run
# started by `start_program` has KELVADRA_PROGRESS=1: the program names each stage on stderr
# when the window shows it ("kelvadra: stage menu"), which `wait_stage` waits for.

# In a sanitizer build the leak check stays on: a leak fails the run's status. The desktop
# libraries SDL loads (X11, D-Bus, the sound server's) keep caches to the end; tests/lsan.supp
# names them, unless the caller chose suppressions of its own.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp:print_suppressions=0}"
export KELVADRA_PROGRESS=1

work=$(mktemp -d)
xvfb_pid=
sway_pid=
desktop_dir=
deadline_pid=
started_pids=()
extra_cleanup() { :; } # a script redefines it for what it started itself

# Ends every program this script started: SIGTERM, then SIGKILL for what is left after 5 s.
end_programs() {
    local pid alive=()
    for pid in "${started_pids[@]}"; do
        # Only if that process number is still one of our programs.
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$prog" ] || continue
        kill -TERM "$pid" 2>/dev/null && alive+=("$pid")
    done
    [ ${#alive[@]} -eq 0 ] && return
    for _ in $(seq 50); do
        local left=()
        for pid in "${alive[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
        alive=("${left[@]}")
        [ ${#alive[@]} -eq 0 ] && return
        sleep 0.1
    done
    echo "$name: still running 5 s after SIGTERM, killed: ${alive[*]}"
    kill -KILL "${alive[@]}" 2>/dev/null
}

cleanup() {
    trap - TERM INT HUP
    [ -n "$deadline_pid" ] && kill "$deadline_pid" 2>/dev/null
    extra_cleanup
    end_programs
    kill_xvfb
    kill_sway
    kill_pipewire
    [ -n "$desktop_dir" ] && rm -rf "$desktop_dir"
    cd / && rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "$name: ended by a signal"; exit 1' TERM INT HUP
cd "$work" || exit 1

# A bound of the whole script's own, below its CTest timeout (KELVADRA_E2E_DEADLINE seconds,
# which CTest sets), so that the clean-up above runs: CTest's own timeout kills outright.
if [ -n "${KELVADRA_E2E_DEADLINE:-}" ]; then
    (
        # Nothing here may hold the test's output open once the script has ended.
        sleep "$KELVADRA_E2E_DEADLINE" >/dev/null 2>&1 &
        sleeper=$!
        trap 'kill $sleeper 2>/dev/null; exit 0' TERM
        wait $sleeper || exit 0
        echo "$name: still running after ${KELVADRA_E2E_DEADLINE} s, ending it"
        kill -TERM $$
    ) &
    deadline_pid=$!
fi

failures=0
fail() {
    echo "$name FAIL: $*"
    failures=$((failures + 1))
}

now_ms() { date +%s%3N; }

# wait_for SECONDS COMMAND...: runs the command every 50 ms (poll_every=S for another pace) until
# it succeeds (0), or until SECONDS have passed or it returns 2, for what it awaits can no longer
# come (1): the scripts wait for what they must see, never for a fixed time.
wait_for() {
    local polls=$(($1 * 20)) every=${poll_every:-0.05} status
    shift
    [ "$every" = 0.05 ] || polls=$(awk -v s="$polls" -v e="$every" 'BEGIN { print int(s / 20 / e) }')
    for _ in $(seq "$polls"); do
        "$@"
        status=$?
        [ "$status" = 0 ] && return 0
        [ "$status" = 2 ] && return 1
        sleep "$every"
    done
    return 1
}

need() { # need TOOL...: every tool is on PATH, or the script ends
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing"; exit 1; }
    done
}

# The command line of the scripts that hold the program's sound against libxmp's: the program,
# kelvadra-pack and render-module, as absolute paths in `prog`, `pack` and `render`; else the
# usage, and the script ends.
take_sound_tools() {
    # Checked here: a missing argument inside $(...) would end only the substitution.
    if [ $# -ne 3 ]; then
        echo "usage: $name.sh path/to/kelvadra path/to/kelvadra-pack path/to/render-module" >&2
        exit 2
    fi
    prog=$(realpath "$1")
    pack=$(realpath "$2")
    render=$(realpath "$3")
}

# A virtual X server on a free display, 1024x768, as DISPLAY (the script's one: one started
# before is ended first); no Wayland, SDL's own choice of video driver. Its output goes to a
# file, so that it can never hold the test's output open.
start_xvfb() {
    kill_xvfb
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "$name: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

# Ends the X server now (also a script's case of a display that goes away).
kill_xvfb() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}

# A desktop's own processes (a compositor, a sound server) run as an unprivileged user, as they
# do on a desktop: root's runs are started as nobody, through this prefix.
desktop_user=()
[ "$(id -u)" -eq 0 ] && desktop_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

# The desktop user's private runtime directory (mode 0700, its own), made once, as
# XDG_RUNTIME_DIR: where the compositor's and the sound server's sockets go.
make_desktop_dir() {
    [ -n "$desktop_dir" ] && return
    desktop_dir=$(mktemp -d /tmp/kelvadra-desktop.XXXXXX)
    chmod 0755 "$desktop_dir"
    mkdir -m 0700 "$desktop_dir/run"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$desktop_dir/run"
    export XDG_RUNTIME_DIR="$desktop_dir/run"
}

# A headless wlroots compositor (sway, no GPU: pixman) at 1024x768 as WAYLAND_DISPLAY, as the
# desktop user; no DISPLAY, so SDL picks Wayland. Returns 1 (and says why in `sway_problem`)
# when this machine cannot run it; ends a compositor started before.
start_sway() {
    kill_sway
    make_desktop_dir
    local config="$desktop_dir/sway.config"
    printf 'output * resolution 1024x768\n' >"$config"
    chmod 0644 "$config"
    rm -f "$XDG_RUNTIME_DIR"/wayland-* 2>/dev/null
    "${desktop_user[@]}" env -i PATH="$PATH" HOME="$desktop_dir" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
        KELVADRA_TEST_RUN="${KELVADRA_TEST_RUN:-}" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$config" \
        >"$work/sway.log" 2>&1 &
    sway_pid=$!
    local socket=
    sway_listening() {
        socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-[0-9] 2>/dev/null | head -1)
        [ -n "$socket" ] && [ -n "$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* 2>/dev/null)" ] && return 0
        kill -0 "$sway_pid" 2>/dev/null || return 2
        return 1
    }
    wait_for 10 sway_listening
    if [ -z "$socket" ] || ! kill -0 "$sway_pid" 2>/dev/null; then
        sway_problem="sway did not start: $(grep -v '^$' "$work/sway.log" | tail -3)"
        kill_sway
        return 1
    fi
    export WAYLAND_DISPLAY=$socket SWAYSOCK
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)
    unset DISPLAY SDL_VIDEODRIVER
    return 0
}

# Ends the compositor now (SIGTERM, or the signal given), and waits for it.
kill_sway() {
    [ -n "$sway_pid" ] && kill "-${1:-TERM}" "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    sway_pid=
}

# A private PipeWire session as the desktop user, as a desktop starts it: a D-Bus session bus,
# pipewire with one null sink (kelvadra-null, the default output), wireplumber and
# pipewire-pulse. Sets PIPEWIRE_RUNTIME_DIR and PULSE_SERVER for this script's clients; returns 1
# (saying why in `pipewire_problem`) when the session does not come up.
pipewire_pids=()
start_pipewire() {
    kill_pipewire
    make_desktop_dir
    local run=$XDG_RUNTIME_DIR home="$desktop_dir/pipewire-home"
    mkdir -p "$home/config/pipewire/pipewire.conf.d"
    cat >"$home/config/pipewire/pipewire.conf.d/null-sink.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "kelvadra-null"
               media.class = Audio/Sink audio.position = [ FL FR ]
               monitor.channel-volumes = true } }
]
CONF
    [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$home"
    desktop_env=(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$run"
                 XDG_CONFIG_HOME="$home/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
                 KELVADRA_TEST_RUN="${KELVADRA_TEST_RUN:-}")
    "${desktop_user[@]}" "${desktop_env[@]}" dbus-daemon --session --address="unix:path=$run/bus" \
        --nofork --nopidfile >"$work/dbus.log" 2>&1 &
    pipewire_pids+=($!)
    wait_for_socket "$run/bus" || { pipewire_problem="no D-Bus session bus"; return 1; }
    "${desktop_user[@]}" "${desktop_env[@]}" pipewire >"$work/pipewire.log" 2>&1 &
    pipewire_pids+=($!)
    wait_for_socket "$run/pipewire-0" || { pipewire_problem="pipewire did not start"; return 1; }
    "${desktop_user[@]}" "${desktop_env[@]}" wireplumber >"$work/wireplumber.log" 2>&1 &
    pipewire_pids+=($!)
    "${desktop_user[@]}" "${desktop_env[@]}" pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    pipewire_pids+=($!)
    wait_for_socket "$run/pulse/native" || { pipewire_problem="pipewire-pulse did not start"; return 1; }
    export PIPEWIRE_RUNTIME_DIR=$run PULSE_SERVER="unix:$run/pulse/native"
    # The null sink is the default once the session manager has linked the graph.
    null_sink_default() { desktop_pactl get-default-sink 2>/dev/null | grep -qx kelvadra-null; }
    wait_for 10 null_sink_default && return 0
    pipewire_problem="the null sink never became the default output"
    return 1
}

# pactl as the desktop user, whose server it is.
desktop_pactl() { "${desktop_user[@]}" "${desktop_env[@]}" pactl "$@"; }

# wait_for_socket PATH: up to 10 s.
wait_for_socket() { wait_for 10 test -S "$1"; }

# Ends the PipeWire session (SIGCONT first: a case may have stopped one).
kill_pipewire() {
    local pid
    for pid in "${pipewire_pids[@]}"; do
        kill -CONT "$pid" 2>/dev/null
        kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    pipewire_pids=()
}

# start_program TAG HOW [switches...]: starts the program in the background, in the scratch
# directory. HOW is `plain` (stdout a file), `pipe` (stdout a pipe, as from a desktop menu: the
# window holds the last screen) or `tty` (a terminal of its own, through script). Leaves
# $work/TAG.out, TAG.err and, once it ended, TAG.status; sets `pid` to the program's own
# process number.
start_program() {
    local tag=$1 how=$2
    shift 2
    rm -f "$work/$tag.out" "$work/$tag.err" "$work/$tag.status" "$work/$tag.pid"
    # The starter writes its own number and becomes the program (exec), so that number is the
    # program's.
    local starter='echo $$ >"$0"; exec "$@"'
    case $how in
    plain)
        (
            bash -c "$starter" "$work/$tag.pid" "$prog" "$@" >"$work/$tag.out" 2>"$work/$tag.err"
            echo "$?" >"$work/$tag.status"
        ) &
        ;;
    pipe)
        (
            bash -c "$starter" "$work/$tag.pid" "$prog" "$@" 2>"$work/$tag.err" | cat >"$work/$tag.out"
            echo "${PIPESTATUS[0]}" >"$work/$tag.status"
        ) &
        ;;
    tty)
        local command
        command=$(printf '%q ' "$prog" "$@")
        (
            script -qefc "echo \$\$ >$work/$tag.pid; exec $command 2>$work/$tag.err" /dev/null \
                >"$work/$tag.out"
            echo "$?" >"$work/$tag.status"
        ) &
        ;;
    esac
    take_pid "$tag"
}

# take_pid TAG: waits for the starter to write the program's own number to TAG.pid; sets `pid`
# and counts it among the programs the clean-up ends.
take_pid() {
    pid=
    wait_for 15 test -s "$work/$1.pid" && pid=$(cat "$work/$1.pid")
    [ -n "$pid" ] && started_pids+=("$pid")
}

# leave_menu TAG: Esc held until the scroller comes, then let go (the menu looks for Esc being
# down on each of its passes, however slow they are); returns 1 when the scroller never came.
leave_menu() {
    xdotool keydown Escape
    wait_stage "$1" scroller
    local seen=$?
    xdotool keyup Escape
    return $seen
}

# The last stage the run named, or "none".
last_stage() { # last_stage TAG
    local line
    line=$(grep "^kelvadra: stage " "$work/$1.err" 2>/dev/null | tail -1)
    echo "${line#kelvadra: stage }" | sed 's/^$/none/'
}

# wait_stage TAG STAGE [SECONDS]: waits until the run names the stage (60 s at most: only a hang
# takes that long). On failure says what was awaited and what was seen instead, and returns 1.
wait_stage() {
    local tag=$1 stage=$2 limit=${3:-60}
    local polls=$((limit * 20))
    for _ in $(seq "$polls"); do
        grep -qx "kelvadra: stage $stage" "$work/$tag.err" 2>/dev/null && return 0
        [ -e "$work/$tag.status" ] && break
        sleep 0.05
    done
    grep -qx "kelvadra: stage $stage" "$work/$tag.err" 2>/dev/null && return 0
    if [ -e "$work/$tag.status" ]; then
        fail "$tag: waited for stage \"$stage\", but the program ended with status" \
            "$(cat "$work/$tag.status") after stage \"$(last_stage "$tag")\": $(tail -2 "$work/$tag.err")"
    else
        fail "$tag: waited $limit s for stage \"$stage\", still at stage \"$(last_stage "$tag")\""
    fi
    return 1
}

# wait_end TAG [SECONDS]: waits until the run ended (30 s at most); returns 1 and says so when
# it did not.
wait_end() {
    local tag=$1 limit=${2:-30}
    local polls=$((limit * 20))
    for _ in $(seq "$polls"); do
        [ -e "$work/$tag.status" ] && return 0
        sleep 0.05
    done
    [ -e "$work/$tag.status" ] && return 0
    fail "$tag: still running $limit s after it should have ended, at stage \"$(last_stage "$tag")\""
    return 1
}

# The run's exit status, or "none" while it runs.
status_of() { cat "$work/$1.status" 2>/dev/null || echo none; }

# The end: 0 when nothing failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$name: $failures failure(s)"
        exit 1
    fi
    echo "$name: all cases passed"
    exit 0
}
