#!/usr/bin/env bash
# SDL2 and libxmp for the web page, built with emscripten from Debian's own source packages at
# exactly the versions of the native -dev packages, so that the page plays what the native disk
# plays, sample for sample. Built once into a cache folder named after the versions; a folder
# already complete is reused as it is.
#
#   web/build-deps.sh CACHE      prints the prefix (CACHE/<key>/prefix) on its last line
#
# The sources come through apt lists of this script's own (a deb-src copy of the machine's
# Debian sources), so the machine's apt set-up is never changed; apt checks every file's hash
# against the signed index.
set -euo pipefail

cache=${1:?usage: build-deps.sh CACHE}
sdl_version=$(dpkg-query -W -f='${source:Version}' libsdl2-dev)
xmp_version=$(dpkg-query -W -f='${source:Version}' libxmp-dev)
emcc_version=$(emcc -dumpversion)
key="sdl2-${sdl_version}_xmp-${xmp_version}_emcc-${emcc_version}"
key=${key//[^A-Za-z0-9._+-]/_}
root="$cache/$key"
prefix="$root/prefix"
if [ -f "$root/complete" ]; then
    echo "$prefix"
    exit 0
fi

rm -rf "$root"
mkdir -p "$root/apt/lists/partial" "$root/apt/cache/archives/partial" "$root/src" "$prefix"

# deb-src entries for the suites the machine's own sources name (deb822 or one-line form).
sources="$root/apt/sources.list"
: >"$sources"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$root/apt/debian.sources"
    sources_opt=(-o "Dir::Etc::SourceParts=$root/apt" -o "Dir::Etc::SourceList=/dev/null")
else
    grep -h '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' >"$sources"
    sources_opt=(-o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=/dev/null")
fi
apt_opts=("${sources_opt[@]}" -o "Dir::State::Lists=$root/apt/lists"
          -o "Dir::Cache=$root/apt/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
echo "web: fetching the sources of libsdl2 $sdl_version and libxmp $xmp_version" >&2
apt-get -qq "${apt_opts[@]}" update >&2
(cd "$root/src" &&
    apt-get -qq "${apt_opts[@]}" source --download-only \
        "libsdl2=$sdl_version" "libxmp=$xmp_version" >&2)
(cd "$root/src" && for dsc in *.dsc; do dpkg-source -q -x "$dsc" >&2; done)

jobs=$(nproc 2>/dev/null || echo 2)
sdl_src=$(find "$root/src" -maxdepth 1 -type d -name 'libsdl2-*' | head -1)
xmp_src=$(find "$root/src" -maxdepth 1 -type d -name 'libxmp-*' | head -1)

echo "web: building SDL2 with emscripten (its configure takes a few minutes)" >&2
emcmake cmake -S "$sdl_src" -B "$root/sdl-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >&2
cmake --build "$root/sdl-build" -j "$jobs" >&2
cmake --install "$root/sdl-build" >&2

echo "web: building libxmp with emscripten" >&2
# --host, else configure runs a test program under Node and fails.
(cd "$xmp_src" &&
    emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
        --prefix="$prefix" CFLAGS=-O2 >&2 &&
    emmake make -j "$jobs" >&2 &&
    emmake make install >&2)

rm -rf "$root/apt/cache" "$root/sdl-build"
touch "$root/complete"
echo "$prefix"
