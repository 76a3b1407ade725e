#!/bin/bash
# The real program and the files of the directory it runs in: a file of the user's that has the
# temporary module file's name (a hard link to another of theirs) stays untouched through a
# whole run; a FIFO of that name neither hangs the run nor keeps SIGTERM from ending it; two
# runs in one directory, each on a display of its own, each play their own songs (their
# recordings are those songs) and both end well; a read-only directory and a 32 KB file system
# end the run with its code and the reason on stderr; a disk cut by one byte ends it before the
# intro. None of them leaves a file of its own behind.
#
#   tests/e2e/files_e2e.sh path/to/kelvadra path/to/kelvadra-pack path/to/render-module
set -u

name=files_e2e
source "$(dirname "$0")/e2e_common.sh"
take_sound_tools "$@"
need Xvfb xdotool script stat cmp python3
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
mounted=()
extra_cleanup() {
    local point
    for point in "${mounted[@]}"; do umount "$point" 2>/dev/null; done
}
start_xvfb

# The program's own files: anything of that pattern but the ones a case planted.
own_files() { ls "$work" | grep -E '^(kelvadra[0-9]*|foo[0-9]*)\.tmp$' | grep -vx "$1"; }

# The byte offset of the first sound in a 16-bit stereo recording at or after a byte offset.
first_sound_after() { # first_sound_after FILE OFFSET
    python3 - "$1" "$2" <<'PY'
import array, sys
data = array.array('h')
with open(sys.argv[1], 'rb') as f:
    f.seek(int(sys.argv[2]) // 4 * 4)
    data.frombytes(f.read())
for at, sample in enumerate(data):
    if sample != 0:
        print(int(sys.argv[2]) // 4 * 4 + at // 2 * 4)
        break
PY
}

# A whole run with /KB in a terminal: song N, the scroller cut short, the closing screen. With a
# recording ($work/TAG.raw), the song plays until the recording holds a second and a half of it;
# where it starts is left in $work/TAG.song.
whole_run() { # whole_run TAG SONG
    wait_stage "$1" intro || return 1
    xdotool mousemove 512 384 key space
    wait_stage "$1" menu || return 1
    # The intro tune has faded out by now: the next sound is the song's.
    local silent_from=0 start=
    [ -e "$work/$1.raw" ] && silent_from=$(stat -c %s "$work/$1.raw")
    local k
    for ((k = 1; k < $2; ++k)); do xdotool key Down; done
    xdotool key Return
    wait_stage "$1" "song $2" || return 1
    if [ -e "$work/$1.raw" ]; then
        for _ in $(seq 1200); do
            [ -z "$start" ] && start=$(first_sound_after "$work/$1.raw" "$silent_from")
            [ -n "$start" ] && [ "$(stat -c %s "$work/$1.raw")" -ge $((start + 264600)) ] && break
            sleep 0.05
        done
        [ -n "$start" ] || { fail "$1: no sound of song $2 recorded in 60 s"; return 1; }
        echo "$start" >"$work/$1.song"
    fi
    leave_menu "$1" || return 1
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
DISPLAY=$first_display SDL_DISKAUDIOFILE="$work/one.raw" start_program one tty /KB
DISPLAY=$second_display SDL_DISKAUDIOFILE="$work/two.raw" start_program two tty /KB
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
# Each recording is its own song: a second of it against libxmp's render of both songs.
if [ -n "$both" ]; then
    for n in 3 5; do
        "$pack" extract "$prog" $((15 + n)) "$work/song$n.s3m" >"$work/pack.log" 2>&1 &&
            "$render" "$work/song$n.s3m" "$work/song$n.ref" 3 >>"$work/pack.log" 2>&1 ||
            fail "two runs: cannot render song $n: $(cat "$work/pack.log")"
    done
    for pair in one:3:5 two:5:3; do
        IFS=: read -r tag own other <<<"$pair"
        verdict=$(python3 - "$work/$tag.raw" "$(cat "$work/$tag.song")" \
            "$work/song$own.ref" "$work/song$other.ref" <<'PY'
import array, math, sys
def samples(path, offset=0):
    data = array.array('h')
    with open(path, 'rb') as f:
        f.seek(offset)
        data.frombytes(f.read(8 * 44100))
    return data
def onset(data):
    return next(i for i, s in enumerate(data) if s != 0) // 2 * 2
def correlation(a, b, n):
    n = min(len(a), len(b), n)
    dot = sum(a[i] * b[i] for i in range(n))
    norm = math.sqrt(sum(a[i] * a[i] for i in range(n)) * sum(b[i] * b[i] for i in range(n)))
    return dot / norm if norm else -1.0
heard = samples(sys.argv[1], int(sys.argv[2]))
heard = heard[onset(heard):]
def likeness(ref):
    # The song's level only scales the waveform, but at a lower level its first quiet samples
    # round to silence: the best alignment within 64 frames of the first sounds, then the
    # normalised correlation over a second.
    ref = ref[onset(ref):]
    shift = max(range(-128, 130, 2),
                key=lambda d: correlation(heard[max(0, -d):], ref[max(0, d):], 4410))
    return correlation(heard[max(0, -shift):], ref[max(0, shift):], 2 * 44100)
print("%.4f %.4f" % (likeness(samples(sys.argv[3])), likeness(samples(sys.argv[4]))))
PY
        )
        read -r with_own with_other <<<"$verdict"
        if ! awk -v a="$with_own" -v b="$with_other" 'BEGIN { exit !(a > 0.99 && b < 0.9) }'; then
            fail "two runs: run $tag's recording is not song $own: correlation $with_own with it,"                 "$with_other with song $other"
        else
            echo "$name: run $tag recorded song $own (correlation $with_own; with song $other $with_other)"
        fi
    done
    echo "$name: two runs in one directory: statuses $(status_of one) and $(status_of two)"
fi
rm -f "$work"/*.raw
kill "$first_xvfb" 2>/dev/null && wait "$first_xvfb" 2>/dev/null
xvfb_pid=$second_xvfb

# --- where the program cannot write ------------------------------------------------------------
# A file system of its own for each case (only root may mount one: elsewhere the cases are
# skipped, saying so). The disk test fails with its code and the screen's message; stderr names
# the file and the system's reason; nothing is left.
cannot_write() { # cannot_write TAG MOUNT_OPTIONS STATUS REASON
    local dir="$work/$1.fs"
    mkdir -p "$dir"
    if ! mount -t tmpfs -o "$2" tmpfs "$dir" 2>/dev/null; then
        echo "$name: $1: skipped, cannot mount a file system here"
        return
    fi
    mounted+=("$dir")
    # From a terminal: the last screen is printed there, not held in the window.
    cd "$dir" && start_program "$1" tty /KB
    cd "$work" || exit 1
    if wait_end "$1" 60; then
        [ "$(status_of "$1")" = "$3" ] || fail "$1: status $(status_of "$1"), expected $3"
        grep -aq "\[$3\]" "$work/$1.out" || fail "$1: no [$3] on the screen"
        grep -qx "kelvadra: cannot [a-z]* $dir/foo.tmp: $4" "$work/$1.err" ||
            fail "$1: stderr does not say \"$4\": $(grep -v '^kelvadra: stage' "$work/$1.err")"
        local left
        left=$(ls -A "$dir")
        [ -z "$left" ] || fail "$1: left behind: $left"
        echo "$name: $1: status $(status_of "$1"), $(grep '^kelvadra: cannot' "$work/$1.err")"
    fi
    umount "$dir" && unset 'mounted[-1]'
}
cannot_write read-only ro,size=1m 18 "Read-only file system"
cannot_write 32k-fs size=32k 19 "No space left on device"

# --- a disk cut by one byte: 17 at once, before the intro -------------------------------------
head -c -1 "$prog" >"$work/cut"
chmod +x "$work/cut"
whole_prog=$prog
prog=$work/cut
start_program cut tty /KB
prog=$whole_prog
if wait_end cut 60; then
    [ "$(status_of cut)" = 17 ] || fail "a disk cut short: status $(status_of cut), expected 17"
    [ "$(last_stage cut)" = banner ] ||
        fail "a disk cut short: reached stage \"$(last_stage cut)\" before it failed"
    grep -q "^kelvadra: $work/cut: the archive is damaged: entry 26 (end tune) ends 1 byte" \
        "$work/cut.err" || fail "a disk cut short: stderr: $(grep -v stage "$work/cut.err")"
    left=$(own_files none)
    [ -z "$left" ] || fail "a disk cut short: left behind: $left"
    echo "$name: a disk cut by one byte: status $(status_of cut) after the banner"
fi

finish
