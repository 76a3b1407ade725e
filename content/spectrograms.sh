#!/bin/sh
# Draws doc/spectrograms.png: three songs of different styles, each rendered by libxmp once
# through to where it comes round, as sox spectrograms side by side. BUILD names the build
# directory (default build, relative to the source tree); OUT the picture.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
OUT=${OUT:-doc/spectrograms.png}
command -v sox >/dev/null || { echo "spectrograms: sox is not installed" >&2; exit 1; }
command -v convert >/dev/null || { echo "spectrograms: convert (imagemagick) is not installed" >&2; exit 1; }
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$BUILD" render-module content >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=""
for song in 16-song-01 20-song-05 23-song-08; do
    facts="$BUILD/content/$song.txt"
    title=$(sed -n 's/^title: //p' "$facts")
    style=$(sed -n 's/^style: //p' "$facts")
    length=$(sed -n 's/^length: //p' "$facts")
    seconds=$(echo "$length" | awk -F: '{ print $1 * 60 + $2 }')
    "$BUILD/content-tools/render-module" "$BUILD/content/$song.s3m" "$work/$song.raw" "$seconds"
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/$song.raw" -n remix - \
        spectrogram -x 420 -y 257 -z 90 -t "$title ($style)" -c "length $length" -o "$work/$song.png"
    pictures="$pictures $work/$song.png"
done
# shellcheck disable=SC2086
convert $pictures +append "$OUT"
echo "spectrograms: wrote $OUT"
