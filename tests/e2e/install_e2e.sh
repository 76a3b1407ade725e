#!/bin/bash
# Installs the build under a temporary prefix and checks what a user gets: the disk runs from
# there with its archive intact, kelvadra-pack finds it beside itself and its other halves,
# kelvadra-pack-make and kelvadra-pack-share, in libexec/kelvadra (bin/ holds only what a user
# runs), makes a disk with them and renders a song, the desktop entry validates, the icon is
# there and the man pages render without warnings. And what install takes from the build is all
# built by the disk target, the one `./build.sh run` builds.
#
#   tests/e2e/install_e2e.sh path/to/build
set -u

build=$(realpath "${1:?usage: install_e2e.sh path/to/build}") || exit 2
name=install
source "$(dirname "$0")/e2e_common.sh"
need cmake desktop-file-validate man cmp

# Every file install takes from the build tree is made by the disk target's commands (ninja can
# tell; another generator's build is not asked).
if [ -f "$build/build.ninja" ]; then
    commands=$(ninja -C "$build" -t commands disk | sed 's/$/ /') ||
        fail "ninja cannot list the disk's commands"
    while read -r file; do
        # The program for the browser is ./build.sh web's, from a build of its own.
        [ "${file#"$build"/}" = web/ ] && continue
        grep -qF -e "-o ${file#"$build"/} " -e "$file " <<<"$commands" ||
            fail "install takes ${file#"$build"/}, which the disk target does not build"
    done < <(grep -rhoE --include=cmake_install.cmake "FILES \"$build/[^\"]+\"" "$build" |
             sed -E 's/^FILES "//; s/"$//')
fi

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -3 "$work/install.log")"
bin=$prefix/bin
[ "$(ls "$bin" | tr '\n' ' ')" = "kelvadra kelvadra-pack " ] ||
    fail "bin/ holds $(ls "$bin" | tr '\n' ' '), not only kelvadra and kelvadra-pack"
for half in kelvadra-pack-make kelvadra-pack-share; do
    [ -x "$prefix/libexec/kelvadra/$half" ] || fail "no $half in libexec/kelvadra"
done
cmp -s "$build/kelvadra" "$bin/kelvadra" || fail "the installed kelvadra differs from the built disk"
"$bin/kelvadra" --version | grep -q "^kelvadra " || fail "the installed kelvadra does not run"
entries=$("$bin/kelvadra-pack" list "$bin/kelvadra" | grep -c "^ *[0-9]")
[ "$entries" = 26 ] || fail "the installed disk lists $entries entries, not 26"
"$bin/kelvadra-pack" extract "$bin/kelvadra" 16 "$work/song.s3m" ||
    fail "the installed kelvadra-pack cannot take out a song"
# A musician's disk made with the installed tool, from nothing but its default base: make is
# done by the installed kelvadra-pack-make, which finds the kelvadra in bin/.
mkdir "$work/folder"
for k in $(seq 10); do
    cp "$work/song.s3m" "$work/folder/$k.s3m"
    printf '[[song]]\nfile = "%d.s3m"\n' "$k" >>"$work/folder/disk.toml"
done
"$bin/kelvadra-pack" make "$work/folder" "$work/my.disk" >"$work/make.log" 2>&1 ||
    fail "the installed kelvadra-pack cannot make a disk: $(tail -3 "$work/make.log")"
entries=$("$bin/kelvadra-pack" list "$work/my.disk" | grep -c "^ *[0-9]")
[ "$entries" = 26 ] || fail "the disk made lists $entries entries, not 26"
"$bin/kelvadra-pack" render "$bin/kelvadra" 16 "$work/song.flac" >"$work/render.log" 2>&1 ||
    fail "the installed kelvadra-pack cannot render a song: $(tail -3 "$work/render.log")"
file -b "$work/song.flac" | grep -q "^FLAC audio" ||
    fail "the song rendered is $(file -b "$work/song.flac")"
# The web page's program, when ./build.sh web built it: installed beside the disk's data, where
# the installed kelvadra-pack web finds it.
if [ -f "$build/web/kelvadra.wasm" ]; then
    "$bin/kelvadra-pack" web "$bin/kelvadra" "$work/page" >"$work/web.log" 2>&1 ||
        fail "the installed kelvadra-pack cannot write a web page: $(tail -3 "$work/web.log")"
    cmp -s "$build/web/kelvadra.wasm" "$work/page/kelvadra.wasm" ||
        fail "the installed web page's kelvadra.wasm is not the built one"
fi
desktop=$prefix/share/applications/kelvadra.desktop
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -q "^Terminal=false" "$desktop" || fail "the desktop entry asks for a terminal"
for size in 48 256; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/kelvadra.png
    [ -s "$icon" ] || fail "no ${size}px icon"
    [ "$(file -b "$icon" | grep -o "[0-9]* x [0-9]*")" = "$size x $size" ] ||
        fail "the ${size}px icon is $(file -b "$icon")"
done
for page in man6/kelvadra.6 man1/kelvadra-pack.1; do
    out=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "$page renders with warnings: $out"
    [ "$(MANWIDTH=80 man -l "$prefix/share/man/$page" 2>/dev/null | wc -l)" -gt 20 ] ||
        fail "$page renders almost nothing"
done
finish
