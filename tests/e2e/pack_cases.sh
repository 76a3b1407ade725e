#!/bin/bash
# kelvadra-pack against hostile input, run as a user would run the built tool: directories,
# FIFOs and devices where files belong, names leading out of a manifest's folder, a PNG asking
# for 1 GB of pixels, links planted where the tool writes, a file-size limit hit part way through
# a write, a disk cut short. Each case checks the exit status, that stderr is exactly one line
# naming the file and the reason, that nothing else in the scratch directory changed, and the
# tool's peak memory. Every run is bounded by `timeout`, so a FIFO that blocks fails its case
# instead of hanging the script, and held to 1 GB of memory. The sanitizer build's tool runs the
# same cases: a sanitizer report fails the case.
#
#   tests/e2e/pack_cases.sh path/to/kelvadra-pack path/to/kelvadra
set -u

usage="usage: pack_cases.sh path/to/kelvadra-pack path/to/kelvadra"
pack=$(realpath "${1:?$usage}") || exit 2
disk=$(realpath "${2:?$usage}") || exit 2
name=pack_cases
for tool in timeout /usr/bin/time prlimit gzip od md5sum mkfifo truncate; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing"; exit 1; }
done

work=$(mktemp -d)
run_pid= # the run in progress: its timeout, which leads the run's own process group
end_run() { [ -n "$run_pid" ] && kill -KILL -- "-$run_pid" 2>/dev/null; }
trap 'end_run; cd / && rm -rf "$work"' EXIT
trap 'echo "$name: ended by a signal"; exit 1' TERM INT HUP
cd "$work" || exit 1
mkdir scratch logs
cd scratch || exit 1

failures=0
fail() {
    echo "$name FAIL: $*"
    failures=$((failures + 1))
}

# Peak resident memory a run may reach, in KB. Refused inputs are never read whole; the largest
# honest runs (make: the base disk, its pictures, the new disk; a megabyte of title drawn) peak
# near 45 and 95 MB.
memory_bound=$((200 * 1024))
# A tool that reads /dev/zero grows until it is stopped: every run is held to 1 GB, so that a
# failing case cannot take the machine's memory. The sanitizer build reserves terabytes of address
# space for its shadow memory, so it is held by its own RSS limit instead; its allocator would
# keep up to 256 MB of freed memory in quarantine, which here is held to 32 MB so that the bound
# still measures the tool (the megabyte title's run peaks near 240 MB there), far below what a
# file read without a limit takes.
if ldd "$pack" 2>/dev/null | grep -q libasan; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024:quarantine_size_mb=32"
    memory_limit=()
    memory_bound=$((400 * 1024))
else
    memory_limit=(prlimit --as=$((1024 * 1024 * 1024)) --)
fi

# --- fixtures --------------------------------------------------------------------------------

be32() { # the number as 4 bytes, most significant first
    local v=$1
    printf "\\$(printf %03o $((v >> 24 & 255)))\\$(printf %03o $((v >> 16 & 255)))"
    printf "\\$(printf %03o $((v >> 8 & 255)))\\$(printf %03o $((v & 255)))"
}
crc32() { # the CRC-32 of standard input: gzip's, from its trailer (least significant first)
    local b
    read -r -a b < <(gzip -c | tail -c 8 | head -c 4 | od -An -tu1)
    be32 $((b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]))
}
png_chunk() { # png_chunk TYPE FILE: a PNG chunk holding the file's bytes
    be32 "$(stat -c %s "$2")"
    { printf %s "$1"; cat "$2"; } >"$2.typed"
    cat "$2.typed"
    crc32 <"$2.typed"
}
# A valid PNG of 16384x16384 black 8-bit grey pixels: a file of about 1 MB whose pixels would
# take 1 GB once decoded. The rows are deflated by gzip and wrapped as zlib data; the Adler-32 of
# n zero bytes is (n mod 65521) << 16 | 1.
make_big_png() { # make_big_png FILE
    local side=16384 raw=$((16384 * 16385)) tmp=$work/png
    mkdir -p "$tmp"
    { be32 $side; be32 $side; printf '\010\000\000\000\000'; } >"$tmp/ihdr"
    {
        printf '\170\001'
        head -c $raw /dev/zero | gzip -1 -n | tail -c +11 | head -c -8
        be32 $(((raw % 65521) << 16 | 1))
    } >"$tmp/idat"
    : >"$tmp/iend"
    {
        printf '\211PNG\r\n\032\n'
        png_chunk IHDR "$tmp/ihdr"
        png_chunk IDAT "$tmp/idat"
        png_chunk IEND "$tmp/iend"
    } >"$1"
}

content_name() { # the content directory's file of entry N
    local n=$1
    if [ "$n" = 1 ]; then echo 01-title.pic
    elif [ "$n" -le 11 ]; then printf '%02d-intro-%02d.pic\n' "$n" $((n - 1))
    elif [ "$n" = 12 ]; then echo 12-menu.pic
    elif [ "$n" = 13 ]; then echo 13-strips.raw
    elif [ "$n" = 14 ]; then echo 14-scroller.raw
    elif [ "$n" = 15 ]; then echo 15-intro-tune.s3m
    elif [ "$n" -le 25 ]; then printf '%02d-song-%02d.s3m\n' "$n" $((n - 15))
    else echo 26-end-tune.s3m
    fi
}

# A content directory for build, and a musician's folder for make, from the disk's own entries.
mkdir content folder folder/songs
for n in $(seq 26); do
    "$pack" extract "$disk" "$n" "content/$(content_name "$n")" ||
        { echo "$name: cannot extract entry $n to start with"; exit 1; }
done
for k in $(seq 10); do cp "content/$(content_name $((15 + k)))" "folder/songs/$k.s3m"; done
cp content/26-end-tune.s3m outside.s3m
printf 'mine\n' >victim.txt
chmod 600 victim.txt
head -c -1 "$disk" >cut-disk
make_big_png folder/big.png
mkfifo folder/fifo fifo
mkdir folder/dir

# Titles short enough for the menu and the strips: a cut one would be a warning on stderr.
manifest() { # manifest [SETTING] [FIRST-SONG-FILE]: folder/disk.toml with ten songs
    {
        [ -n "${1:-}" ] && printf '%s\n' "$1"
        printf '[[song]]\nfile = "%s"\ntitle = "Song 1"\n' "${2-songs/1.s3m}"
        for k in $(seq 2 10); do printf '[[song]]\nfile = "songs/%d.s3m"\ntitle = "Song %d"\n' "$k" "$k"; done
    } >folder/disk.toml
}

# What the scratch directory holds, but for the names given: each entry's kind, mode, link
# target and, for a regular file, its checksum.
snapshot() {
    local skip=" $* " path rest
    find . -mindepth 1 -printf '%P\t%y %m %l\n' | LC_ALL=C sort |
        while IFS=$'\t' read -r path rest; do
            case $skip in *" $path "*) continue ;; esac
            [ -f "$path" ] && [ ! -L "$path" ] && rest="$rest $(md5sum <"$path" | cut -c1-32)"
            printf '%s\t%s\n' "$path" "$rest"
        done
}

# check WHAT STATUS LINE [CHANGED...] -- [prlimit ...] kelvadra-pack ARGS...: runs the command
# and checks its status; that stderr is as many lines as LINE has, matching LINE, a pattern
# (nothing at all when LINE is empty); that no sanitizer spoke; its peak memory; and that only
# the CHANGED names in the scratch directory differ afterwards.
check() {
    local what=$1 status=$2 line=$3
    shift 3
    local changed=()
    while [ "$1" != -- ]; do changed+=("$1"); shift; done
    shift
    local before after got log=$work/logs/run
    before=$(snapshot "${changed[@]}")
    : >"$log.mem"
    # timeout leads a process group of its own, and ends all of it when the time is up.
    timeout -k 5 60 /usr/bin/time -f %M -o "$log.mem" "${memory_limit[@]}" "$@" \
        >"$log.out" 2>"$log.err" &
    run_pid=$!
    wait "$run_pid"
    got=$?
    run_pid=
    after=$(snapshot "${changed[@]}")
    [ "$got" = 124 ] && fail "$what: still running after 60 s"
    [ "$got" = "$status" ] || fail "$what: status $got, expected $status"
    if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error" "$log.err"; then
        fail "$what: a sanitizer report: $(head -5 "$log.err")"
    elif [ -z "$line" ]; then
        [ -s "$log.err" ] && fail "$what: said $(cat "$log.err")"
    else
        local said
        said=$(cat "$log.err")
        # shellcheck disable=SC2254 # LINE is a pattern
        case $said in
        "kelvadra-pack: "$line) [ "$(wc -l <"$log.err")" = "$(printf '%s\n' "$line" | wc -l)" ] || said= ;;
        *) said= ;;
        esac
        [ -n "$said" ] ||
            fail "$what: stderr is not the one line \"kelvadra-pack: $line\" but: $(cat "$log.err")"
    fi
    local memory
    memory=$(tail -1 "$log.mem")
    [ "$memory" -le "$memory_bound" ] 2>/dev/null ||
        fail "$what: peak memory $memory KB, more than $memory_bound KB"
    [ "$before" = "$after" ] ||
        fail "$what: other files changed: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
}

# --- reading: only regular files, within their limits, inside the folder ---------------------

check "list: a directory" 2 "folder: not a regular file (a directory)" -- "$pack" list folder
check "list: a FIFO" 2 "fifo: not a regular file (a FIFO)" -- "$pack" list fifo
check "list: /dev/zero" 2 "/dev/zero: not a regular file (a character device)" -- \
    "$pack" list /dev/zero
check "list: an empty name" 2 '"": an empty file name' -- "$pack" list ""
check "list: a disk cut by one byte" 2 \
    "cut-disk: damaged: entry 26 (end tune) runs 1 byte past the end of the file" -- \
    "$pack" list cut-disk
[ -s "$work/logs/run.out" ] && fail "list: a disk cut by one byte: the table was printed"
check "extract: the entry a cut disk lacks" 2 \
    "cut-disk: damaged: entry 26 (end tune) runs 1 byte past the end of the file" -- \
    "$pack" extract cut-disk 26 out.s3m
mv content/01-title.pic title.pic && mkdir content/01-title.pic
check "build: a directory as a picture" 2 "content/01-title.pic: not a regular file (a directory)" \
    -- "$pack" build "$disk" content my.disk
rmdir content/01-title.pic && mv title.pic content/01-title.pic

make_case() { # make_case WHAT LINE SETTING [FIRST-SONG-FILE]: make refuses, one line, status 2
    manifest "$3" "${4-songs/1.s3m}"
    check "make: $1" 2 "$2" -- "$pack" make folder my.disk "$disk"
}
make_case "/dev/zero as a song" \
    'folder/disk.toml song 1: file "/dev/zero": an absolute path; the folder'"'"'s files are named from the folder' \
    "" /dev/zero
make_case "/dev/zero as the scroller" \
    'folder/disk.toml scroller: file "/dev/zero": an absolute path; the folder'"'"'s files are named from the folder' \
    'scroller = "/dev/zero"'
make_case "an absolute path to a module" \
    "folder/disk.toml song 1: file \"$PWD/outside.s3m\": an absolute path; the folder's files are named from the folder" \
    "" "$PWD/outside.s3m"
make_case "a path up and out" \
    "folder/disk.toml scroller: file \"../victim.txt\": outside the folder (it leads to $PWD/victim.txt)" \
    'scroller = "../victim.txt"'
make_case "a path down, then up and out" \
    "folder/disk.toml song 1: file \"songs/../../outside.s3m\": outside the folder (it leads to $PWD/outside.s3m)" \
    "" songs/../../outside.s3m
ln -s ../victim.txt folder/text
make_case "a link out of the folder" \
    "folder/disk.toml scroller: file \"text\": outside the folder (it leads to $PWD/victim.txt)" \
    'scroller = "text"'
ln -s /dev/zero folder/zero
make_case "a link to /dev/zero" \
    'folder/disk.toml scroller: file "zero": outside the folder (it leads to /dev/zero)' \
    'scroller = "zero"'
make_case "an empty name" 'folder/disk.toml song 1: file "": an empty file name' "" ""
make_case "a directory as a song" "folder/dir: not a regular file (a directory)" "" dir
make_case "a directory as the scroller" "folder/dir: not a regular file (a directory)" \
    'scroller = "dir"'
make_case "a FIFO as a song" "folder/fifo: not a regular file (a FIFO)" "" fifo
make_case "a FIFO as the scroller" "folder/fifo: not a regular file (a FIFO)" 'scroller = "fifo"'
truncate -s $((64 * 1024 * 1024 + 1)) folder/huge.s3m
make_case "a song over 64 MiB" \
    "folder/huge.s3m: too large: 67108865 bytes, and a module may have at most 64 MiB" "" huge.s3m
rm folder/huge.s3m
make_case "a PNG of 16384x16384 pixels" \
    "folder/big.png: unreadable PNG (too large: 16384x16384 pixels (at most 16384 a side and 64 megapixels in all))" \
    'title_picture = "big.png"'

# Long texts are drawn in time and memory that grow with their length, not its square: a song
# title of a megabyte is cut for the menu and its strip, a scroller line of one is wrapped.
long=$(head -c 1000000 /dev/zero | tr '\0' A)
{
    printf 'scroller = "long.txt"\n[[song]]\nfile = "songs/1.s3m"\ntitle = "%s"\n' "$long"
    for k in $(seq 2 10); do printf '[[song]]\nfile = "songs/%d.s3m"\n' "$k"; done
} >folder/disk.toml
head -c 1000000 /dev/zero | tr '\0' A >folder/long.txt
check "make: a song title and a scroller line of a megabyte" 0 \
    "warning: folder/disk.toml song 1: title \"AAAA*AAA...\" is cut to \"AAAA*...\" in the menu and \"AAAA*...\" on its strip
kelvadra-pack: warning: folder/long.txt: * lines of text do not fit the scroller's 800 lines and are left out" \
    my.disk -- "$pack" make folder my.disk "$disk"
rm -f my.disk folder/long.txt
unset long

# --- writing: through a file of its own, whole or not at all ---------------------------------

ln -s victim.txt out.s3m.partial
check "extract: a link planted at out.s3m.partial" 0 "" out.s3m -- "$pack" extract "$disk" 16 out.s3m
cmp -s out.s3m content/16-song-01.s3m || fail "extract: a link planted at out.s3m.partial: not the song"
rm out.s3m.partial

rm out.s3m
ln -s victim.txt out.s3m
check "extract: out.s3m a link to the user's file" 2 \
    "out.s3m: a symbolic link (to victim.txt), refused as the file to write" -- \
    "$pack" extract "$disk" 17 out.s3m
rm out.s3m

check "extract: over a directory" 2 "folder: a directory, not a file to write" -- \
    "$pack" extract "$disk" 16 folder

# A file-size limit below the output's size: the write fails part way (SIGXFSZ ignored, EFBIG
# reported), and the old file stays as it was.
printf 'old\n' >out.s3m
check "extract: past the file-size limit" 1 "out.s3m: cannot write: File too large" -- \
    prlimit --fsize=10000 "$pack" extract "$disk" 16 out.s3m
check "build: past the file-size limit" 1 "my.disk: cannot write: File too large" -- \
    prlimit --fsize=1000000 "$pack" build "$disk" content my.disk
manifest "" songs/1.s3m
check "make: past the file-size limit" 1 "my.disk: cannot write: File too large" -- \
    prlimit --fsize=1000000 "$pack" make folder my.disk "$disk"
check "render: past the file-size limit" 1 "song.wav: cannot write: File too large" -- \
    prlimit --fsize=1000000 "$pack" render "$disk" 16 song.wav

# --- kelvadra-pack without its other halves: list and extract still work -----------------------

mkdir alone && cp "$pack" alone/kelvadra-pack
check "list: without kelvadra-pack-make" 0 "" -- alone/kelvadra-pack list "$disk"
check "build: without kelvadra-pack-make" 1 \
    "$PWD/libexec/kelvadra/kelvadra-pack-make: not there, nor $PWD/alone/kelvadra-pack-make" -- \
    alone/kelvadra-pack build "$disk" content my.disk
check "render: without kelvadra-pack-share" 1 \
    "$PWD/libexec/kelvadra/kelvadra-pack-share: not there, nor $PWD/alone/kelvadra-pack-share" -- \
    alone/kelvadra-pack render "$disk" 16 song.wav

if [ "$failures" -ne 0 ]; then
    echo "$name: $failures failure(s)"
    exit 1
fi
echo "$name: all cases passed"
