#!/bin/bash
# The real program meeting the faults of a desktop: its window closed mid-song; SIGINT, SIGTERM
# and SIGHUP during the intro, the menu (mid-song) and the scroller, SIGQUIT during the intro; a
# file-size limit that its disk test's write runs into (the reason named on stderr); and the
# audio output vanishing mid-song. Each case must end with status 0 (or 128 + the signal), leave
# no temporary file and leave the terminal as it was; without its audio the program must play on
# silently and end normally. One line per case says what it ended with and what it left behind.
#
#   tests/e2e/faults.sh path/to/kelvadra path/to/close_window
set -u

prog=$(realpath "${1:?usage: faults.sh path/to/kelvadra path/to/close_window}") || exit 2
close_window=$(realpath "${2:?usage: faults.sh path/to/kelvadra path/to/close_window}") || exit 2
name=faults
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool script import compare convert python3
reader_pid=
extra_cleanup() { [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null; }
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

# The terminal is left as it was: every colour the program set is reset again, and the cursor
# is at the start of a line, where the shell's prompt comes.
terminal_restored() {
    python3 - "$work/run.out" <<'PY'
import re, sys
out = open(sys.argv[1], "rb").read()
codes = re.findall(rb"\x1b\[([0-9;]*)m", out)
sys.exit(0 if (not codes or codes[-1] in (b"0", b"")) and out.endswith(b"\n") else 1)
PY
}
report() { # report CASE EXPECTED_STATUS
    local status temps terminal
    wait_end run 10
    status=$(status_of run)
    temps=$(ls "$work" | grep -c "\.tmp$")
    terminal_restored && terminal=restored || terminal="left with colours set or mid-line"
    printf '%-34s status %-4s (expected %s), temporary files left: %s, terminal %s\n' \
        "$1" "$status" "$2" "$temps" "$terminal"
    [ "$status" = "$2" ] || fail "$1: status $status, expected $2"
    [ "$temps" = 0 ] || fail "$1: $temps temporary file(s) left: $(ls "$work" | grep "\.tmp$")"
    [ "$terminal" = restored ] || fail "$1: the terminal was left with colours set or mid-line"
    rm -f "$work"/*.tmp
}
# To the menu with a song playing: song 1 by mouse, or Enter on the first item with /KB.
to_song() { # to_song mouse|keys
    wait_stage run intro || return 1
    xdotool mousemove 512 384 key space
    wait_stage run menu || return 1
    if [ "$1" = mouse ]; then
        # Held until the menu has taken it, however slow its passes.
        xdotool mousemove 320 $(((15 + 4) * 768 / 200)) mousedown 1
        wait_stage run "song 1"
        local seen=$?
        xdotool mouseup 1
        return $seen
    fi
    xdotool key Return
    wait_stage run "song 1"
}
to_scroller() {
    to_song keys || return 1
    leave_menu run
}

# --- the window closed mid-song --------------------------------------------------------------
start_program run tty
to_song mouse && "$close_window" $(xdotool search --name kelvadra 2>/dev/null)
report "window closed mid-song" 0

# --- signals in the intro, the menu and the scroller -----------------------------------------
for signal in INT TERM HUP QUIT; do
    number=$(kill -l "$signal")
    start_program run tty
    wait_stage run intro && kill -s "$signal" "$pid"
    report "SIG$signal during the intro" $((128 + number))
    # SIGQUIT ends the run as the others do; once is enough.
    [ "$signal" = QUIT ] && continue

    start_program run tty
    to_song mouse && kill -s "$signal" "$pid"
    report "SIG$signal in the menu, mid-song" $((128 + number))

    start_program run tty /KB
    to_scroller && kill -s "$signal" "$pid"
    report "SIG$signal during the scroller" $((128 + number))
done

# --- a file-size limit: the disk test's write fails, reported as a write error -----------------
# The limit is the soft one of this shell while the program starts (ulimit -f counts KB).
ulimit -S -f 16
start_program run tty
ulimit -S -f unlimited
wait_end run 30
grep -q "\[19\]" "$work/run.out" || fail "file-size limit: no [19] on the screen: $(tail -c 300 "$work/run.out")"
grep -qx "kelvadra: cannot write $work/foo.tmp: File too large" "$work/run.err" ||
    fail "file-size limit: stderr does not name the file and the reason: $(grep -v stage "$work/run.err")"
report "a file-size limit of 16 KB" 19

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
SDL_DISKAUDIOFILE="$work/audio.fifo" start_program run tty /KB
if to_song keys; then
    kill "$reader_pid"
    wait "$reader_pid" 2>/dev/null
    reader_pid=
    said=
    for _ in $(seq 600); do
        grep -q "audio output is gone" "$work/run.err" && said=1 && break
        [ -e "$work/run.status" ] && break
        sleep 0.05
    done
    if [ -e "$work/run.status" ]; then
        fail "audio gone: the program ended (status $(status_of run)): $(tail -3 "$work/run.err")"
    elif [ -z "$said" ]; then
        fail "audio gone: no word of it on stderr in 30 s"
    else
        # The song plays on silently: the progress bar and the meters still move.
        crop=$((1024 * 82 / 320))x$((768 * 110 / 200))+$((1024 * 211 / 320))+$((768 * 77 / 200))
        import -window root "$work/look.png"
        convert "$work/look.png" -crop "$crop" "$work/a.png"
        moved=
        for _ in $(seq 50); do
            sleep 0.2
            import -window root "$work/look.png"
            convert "$work/look.png" -crop "$crop" "$work/b.png"
            differ=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)
            [ "${differ%% *}" != 0 ] && moved=1 && break
        done
        [ -n "$moved" ] || fail "audio gone: the bar and the meters stopped in 50 looks"
        leave_menu run
        xdotool key space
    fi
fi
report "audio output gone mid-song" 0

finish
