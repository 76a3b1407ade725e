#!/bin/bash
# The disk's web page in a real browser: headless Chromium, driven by puppeteer-core, on pages
# that kelvadra-pack web writes for the built-in disk and for a disk made with kelvadra-pack make
# (tests/web/browser_test.mjs says what is checked). The page's program is ./build.sh web's.
#
#   tests/e2e/web_e2e.sh path/to/kelvadra path/to/kelvadra-pack path/to/headless-song
#
# Exits 0 when every check passes, 77 (skipped, with a line) when no web page was built or the
# browser test's tools are not installed: ./build.sh web (and ./build.sh test) build and install
# them.
set -u
name=web_e2e
prog=$(realpath "$1")
pack=$(realpath "$2")
headless_song=$(realpath "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
web_dir=$(dirname "$pack")/web
if [ ! -f "$web_dir/kelvadra.wasm" ]; then
    echo "$name: skipped: no web page built in $web_dir (./build.sh web builds it)"
    exit 77
fi
for tool in node /usr/bin/chromium; do
    command -v "$tool" >/dev/null ||
        { echo "$name: skipped: $tool is not installed (./build.sh web installs it)"; exit 77; }
done
if [ ! -d "$source_dir/tests/web/node_modules/puppeteer-core" ]; then
    echo "$name: skipped: puppeteer-core is not installed in tests/web (./build.sh web installs it)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "$name: FAILED: $*"; failures=$((failures + 1)); }

# The built-in disk's page; its disk is the archive the native disk carries, byte for byte.
"$pack" web "$prog" "$work/page" >"$work/web.log" 2>&1 || fail "kelvadra-pack web: $(cat "$work/web.log")"
base=$("$pack" list "$prog" | sed -n '1s/.*archive at \([0-9]*\),.*/\1/p')
tail -c +$((base + 1)) "$prog" | cmp -s - "$work/page/kelvadra.disk" ||
    fail "the page's kelvadra.disk is not the archive of $prog"

# kelvadra-pack web's failures: one line naming the file and the reason, and the status.
expect_failure() { # expect_failure STATUS PATTERN COMMAND...
    local status=$1 pattern=$2
    shift 2
    "$@" >"$work/case.out" 2>"$work/case.err"
    local got=$?
    [ "$got" -eq "$status" ] && [ "$(wc -l <"$work/case.err")" -eq 1 ] &&
        grep -q -- "$pattern" "$work/case.err" ||
        fail "$* gave $got and \"$(cat "$work/case.err")\", not $status and one line with \"$pattern\""
}
: >"$work/a-file"
expect_failure 2 "a-file: not a directory" "$pack" web "$prog" "$work/a-file"
head -c $(($(stat -c %s "$prog") - 1)) "$prog" >"$work/short.disk"
expect_failure 2 "short.disk: damaged: entry 26 (end tune) runs 1 byte past the end" "$pack" web "$work/short.disk" "$work/short-page"
[ ! -e "$work/short-page" ] || fail "a damaged disk left $work/short-page behind"
mkdir "$work/bin"
cp "$pack" "$work/bin/kelvadra-pack"
expect_failure 1 "no web page built" "$work/bin/kelvadra-pack" web "$prog" "$work/unbuilt-page"

# A made disk of the built-in songs under a name of its own, with characters that mean something
# in HTML and in a script.
title='Night <b>& "Day"</b>'
mkdir -p "$work/made"
"$pack" extract "$prog" all "$work/made/songs" >"$work/extract.log" 2>&1 ||
    fail "kelvadra-pack extract: $(cat "$work/extract.log")"
{
    printf 'title = "%s"\n' "${title//\"/\\\"}"
    for n in 01 02 03 04 05 06 07 08 09 10; do
        printf '[[song]]\nfile = "songs/%s-song-%s.s3m"\n' "$((15 + 10#$n))" "$n"
    done
} >"$work/made/disk.toml"
"$pack" make "$work/made" "$work/made.disk" "$prog" >"$work/make.log" 2>&1 ||
    fail "kelvadra-pack make: $(cat "$work/make.log")"
"$pack" web "$work/made.disk" "$work/made-page" >"$work/made-web.log" 2>&1 ||
    fail "kelvadra-pack web (made disk): $(cat "$work/made-web.log")"

# Song 2's first seconds as the native program plays them on the headless backend: the reference
# for what the page's program produced.
"$headless_song" "$prog" 2 4 "$work/song2.raw" >"$work/song.log" 2>&1 ||
    fail "headless-song: $(cat "$work/song.log")"

# A page without its disk.
mkdir "$work/no-disk"
cp "$work/page/index.html" "$work/page/kelvadra.js" "$work/page/kelvadra.wasm" "$work/no-disk/"

[ "$failures" -eq 0 ] || exit 1
cd "$source_dir/tests/web" || exit 1
timeout --kill-after=10 "${KELVADRA_E2E_DEADLINE:-280}" node browser_test.mjs "$work/page" \
    "$work/made-page" "$title" "$source_dir/tests/program/golden/frames.txt" "$work/song2.raw" \
    "$work" "$work/no-disk" || exit 1
