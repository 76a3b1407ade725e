#!/bin/bash
# The real program and the files of the directory it runs in: a file of the user's that has the
# temporary module file's name (a hard link to another of theirs) stays untouched through a
# whole run; a FIFO of that name neither hangs the run nor keeps SIGTERM from ending it; two
# runs in one directory, each on a display of its own, each play their own songs and both end
# well. None of them leaves a file of its own behind.
#
#   tests/files_e2e.sh path/to/kelvadra
set -u

prog=$(realpath "${1:?usage: files_e2e.sh path/to/kelvadra}")
name=files_e2e
source "$(dirname "$0")/e2e_common.sh"
need Xvfb xdotool script stat cmp
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
start_xvfb

# The program's own files: anything of that pattern but the ones a case planted.
own_files() { ls "$work" | grep -E '^(kelvadra[0-9]*|foo[0-9]*)\.tmp$' | grep -vx "$1"; }

# A whole run with /KB in a terminal: song N, the scroller cut short, the closing screen.
whole_run() { # whole_run TAG SONG
    wait_stage "$1" intro || return 1
    xdotool mousemove 512 384 key space
    wait_stage "$1" menu || return 1
    local k
    for ((k = 1; k < $2; ++k)); do xdotool key Down; done
    xdotool key Return
    wait_stage "$1" "song $2" || return 1
    xdotool keydown Escape
    wait_stage "$1" scroller
    local seen=$?
    xdotool keyup Escape
    [ "$seen" -eq 0 ] || return 1
    xdotool key space
    wait_stage "$1" closing && wait_end "$1" 10
}

# --- a hard link to a file of the user's, under the module file's name ---------------------------
printf 'my notes\n' >"$work/notes.txt"
cp "$work/notes.txt" "$work/notes.orig"
ln "$work/notes.txt" "$work/kelvadra.tmp"
inode=$(stat -c %i "$work/notes.txt")
start_program link tty /KB
if whole_run link 2; then
    [ "$(status_of link)" = 0 ] || fail "a hard link: status $(status_of link), expected 0"
fi
cmp -s "$work/notes.txt" "$work/notes.orig" || fail "a hard link: the user's file was changed"
[ "$(stat -c %i "$work/kelvadra.tmp" 2>/dev/null)" = "$inode" ] ||
    fail "a hard link: kelvadra.tmp is no longer the user's file"
left=$(own_files kelvadra.tmp)
[ -z "$left" ] || fail "a hard link: left behind: $left"
echo "$name: a hard link named kelvadra.tmp: status $(status_of link), the user's file untouched"
rm -f "$work/kelvadra.tmp" "$work/notes.txt" "$work/notes.orig"

# --- a FIFO under the module file's name ------------------------------------------------------
mkfifo "$work/kelvadra.tmp"
start_program fifo plain /KB
if wait_stage fifo intro; then
    kill -TERM "$pid"
    wait_end fifo 10
fi
[ "$(status_of fifo)" = 143 ] || fail "a FIFO: status $(status_of fifo), expected 143 after SIGTERM"
[ -p "$work/kelvadra.tmp" ] || fail "a FIFO: the FIFO is gone"
left=$(own_files kelvadra.tmp)
[ -z "$left" ] || fail "a FIFO: left behind: $left"
echo "$name: a FIFO named kelvadra.tmp: the intro played, SIGTERM ended it with $(status_of fifo)"
rm -f "$work/kelvadra.tmp"

# --- two runs in one directory ------------------------------------------------------------------
# The second on an X server of its own, so that keys reach each one's window.
first_display=$DISPLAY
first_xvfb=$xvfb_pid
xvfb_pid=
start_xvfb
second_display=$DISPLAY
second_xvfb=$xvfb_pid
DISPLAY=$first_display start_program one tty /KB
DISPLAY=$second_display start_program two tty /KB
both=
if DISPLAY=$first_display wait_stage one intro && DISPLAY=$second_display wait_stage two intro; then
    # Both play their own intro tune from a file of their own.
    files=$(own_files none | wc -l)
    [ "$files" -ge 2 ] || fail "two runs: $files module file(s) while both play, expected 2"
    DISPLAY=$first_display whole_run one 3 &
    first_walk=$!
    DISPLAY=$second_display whole_run two 5 || fail "two runs: run two did not get through"
    # The first walk ran in a subshell of its own: its failures count through its status.
    wait "$first_walk" || fail "two runs: run one did not get through"
    both=1
fi
for tag in one two; do
    [ "$(status_of $tag)" = 0 ] || fail "two runs: run $tag ended with $(status_of $tag): $(tail -2 "$work/$tag.err")"
    grep -q "\[1[5-9]\]" "$work/$tag.out" && fail "two runs: run $tag failed: $(grep -a "\[1" "$work/$tag.out")"
done
left=$(own_files none)
[ -z "$left" ] || fail "two runs: left behind: $left"
[ -n "$both" ] && echo "$name: two runs in one directory: statuses $(status_of one) and $(status_of two)"
kill "$first_xvfb" 2>/dev/null && wait "$first_xvfb" 2>/dev/null
xvfb_pid=$second_xvfb

finish
