#!/bin/sh
# Builds the disk's music and music-report, and runs it over the intro tune, the ten songs and the
# end tune. BUILD names the build directory (default build, relative to the source tree).
# Arguments are passed on, e.g. --seconds 60.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$BUILD" music-report content >/dev/null
dir=$BUILD/content
exec "$BUILD/content-tools/music-report" "$@" "$dir"/1[5-9]-*.s3m "$dir"/2[0-6]-*.s3m
