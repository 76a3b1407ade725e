#!/bin/bash
# The real program meeting the faults of a desktop: its window closed mid-song; SIGINT and
# SIGTERM during the intro, the menu (mid-song) and the scroller; and the audio output vanishing
# mid-song. Each case must end with status 0 (or 128 + the signal), leave no temporary file and
# leave the terminal as it was; without its audio the program must play on silently and end
# normally. One line per case says what it ended with and what it left behind.
#
#   tests/faults.sh path/to/kelvadra path/to/close_window
set -u

prog=$(realpath "${1:?usage: faults.sh path/to/kelvadra path/to/close_window}")
close_window=$(realpath "${2:?usage: faults.sh path/to/kelvadra path/to/close_window}")
name=faults
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool script import compare convert timeout python3
run_pid=
reader_pid=
extra_cleanup() {
    [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
    [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null
}
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

# Starts the program in a terminal of its own (a pty through script), in the scratch directory.
start_program() {
    rm -f "$work/status" "$work/tty.out" "$work/err" "$work/pid"
    # The shell in the terminal becomes the program (exec), so its process number is the
    # program's: other runs of the same program may be going on beside this one.
    (
        timeout 60 script -qefc "echo \$\$ >$work/pid; exec $prog $* 2>$work/err" /dev/null \
            >"$work/tty.out"
        echo "$?" >"$work/status"
    ) &
    run_pid=$!
    pid=
    for _ in $(seq 100); do
        [ -s "$work/pid" ] && pid=$(cat "$work/pid") && break
        sleep 0.05
    done
}
wait_end() {
    for _ in $(seq 150); do
        [ -e "$work/status" ] && break
        sleep 0.1
    done
    wait "$run_pid" 2>/dev/null
    run_pid=
}
# The terminal is left as it was: every colour the program set is reset again.
terminal_restored() {
    python3 - "$work/tty.out" <<'EOF'
import re, sys
codes = re.findall(rb"\x1b\[([0-9;]*)m", open(sys.argv[1], "rb").read())
sys.exit(0 if not codes or codes[-1] in (b"0", b"") else 1)
EOF
}
report() { # report CASE EXPECTED_STATUS
    local status temps terminal
    status=$(cat "$work/status" 2>/dev/null || echo "none")
    temps=$(ls "$work" | grep -c "\.tmp$")
    terminal_restored && terminal=restored || terminal="left with colours set"
    printf '%-34s status %-4s (expected %s), temporary files left: %s, terminal %s\n' \
        "$1" "$status" "$2" "$temps" "$terminal"
    [ "$status" = "$2" ] || fail "$1: status $status, expected $2"
    [ "$temps" = 0 ] || fail "$1: $temps temporary file(s) left: $(ls "$work" | grep "\.tmp$")"
    [ "$terminal" = restored ] || fail "$1: the terminal was left with colours set"
    rm -f "$work"/*.tmp
}
pick_song() { # in mouse mode: song 1
    xdotool mousemove 320 $(((15 + 4) * 768 / 200)) click 1
}

# --- the window closed mid-song --------------------------------------------------------------
start_program
sleep 3
xdotool mousemove 512 384 key space
wait_for_menu
pick_song
sleep 3
"$close_window" $(xdotool search --name kelvadra 2>/dev/null)
wait_end
report "window closed mid-song" 0

# --- signals in the intro, the menu and the scroller -----------------------------------------
for signal in INT TERM; do
    number=$(kill -l "$signal")
    start_program
    sleep 2
    kill -s "$signal" "$pid"
    wait_end
    report "SIG$signal during the intro" $((128 + number))

    start_program
    sleep 3
    xdotool mousemove 512 384 key space
    wait_for_menu
    pick_song
    sleep 3
    kill -s "$signal" "$pid"
    wait_end
    report "SIG$signal in the menu, mid-song" $((128 + number))

    start_program /KB
    sleep 3
    xdotool mousemove 512 384 key space
    wait_for_menu
    xdotool key Return
    sleep 2
    xdotool keydown Escape sleep 0.3 keyup Escape
    sleep 3
    kill -s "$signal" "$pid"
    wait_end
    report "SIG$signal during the scroller" $((128 + number))
done

# --- the audio output vanishes mid-song ------------------------------------------------------
# SDL's disk driver writes into a pipe; its reader going away makes every write fail, as an
# unplugged card would.
# The reader keeps its end open across the trial open that checks for an output at start-up.
mkfifo "$work/audio.fifo"
python3 -c '
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
while True:
    if not os.read(fd, 65536): time.sleep(0.01)
' "$work/audio.fifo" &
reader_pid=$!
SDL_DISKAUDIOFILE="$work/audio.fifo" start_program /KB
sleep 3
xdotool mousemove 512 384 key space
wait_for_menu
xdotool key Return
sleep 2
kill "$reader_pid"
wait "$reader_pid" 2>/dev/null
reader_pid=
sleep 2
import -window root "$work/after1.png"
sleep 2
import -window root "$work/after2.png"
if [ -e "$work/status" ]; then
    fail "audio gone: the program ended (status $(cat "$work/status")): $(tail -3 "$work/err")"
else
    grep -q "audio output is gone" "$work/err" || fail "audio gone: no word of it on stderr"
    # The song plays on silently: the progress bar and the meters still move.
    crop=$((1024 * 82 / 320))x$((768 * 110 / 200))+$((1024 * 211 / 320))+$((768 * 77 / 200))
    convert "$work/after1.png" -crop "$crop" "$work/a.png"
    convert "$work/after2.png" -crop "$crop" "$work/b.png"
    differ=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)
    [ "${differ%% *}" != 0 ] || fail "audio gone: the bar and the meters stopped"
    xdotool keydown Escape sleep 0.3 keyup Escape
    sleep 3
    xdotool key space
fi
wait_end
report "audio output gone mid-song" 0

finish
