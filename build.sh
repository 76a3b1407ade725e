#!/usr/bin/env bash
# One command from a fresh Debian 12 machine to the running music disk or to its whole test
# suite: installs the missing Debian packages, builds, then runs or tests.
#
#   ./build.sh run [switches]   build, then start build/kelvadra with the switches (e.g. /KB)
#   ./build.sh test             build, then run every test, also in an ASan + UBSan build
#   ./build.sh web              build the disk's web page: build/web/ (the program for the
#                               browser) and build/page/ (the built-in disk as a page)
set -euo pipefail
cd "$(dirname "$0")"

# What building and running the disk needs (kelvadra-pack too, but for its render and video);
# the tests need GoogleTest, render and video's libraries, a virtual X server, a headless Wayland
# compositor, a PipeWire session and tools to drive them as well.
RUN_PACKAGES=(g++ cmake ninja-build pkg-config libsdl2-dev libxmp-dev libfreetype-dev
              libpng-dev fonts-pc libcairo2-dev libimagequant-dev fonts-dejavu-core
              fonts-dejavu-extra fonts-urw-base35 libtomlplusplus-dev libx11-dev libwayland-dev
              libxkbcommon-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libsndfile1-dev
               libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
               xvfb xauth xdotool x11-utils imagemagick util-linux openmpt123 xmp
               desktop-file-utils man-db file time sox ffmpeg pulseaudio pulseaudio-utils sway
               wtype grim pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon)
# The web page: emscripten compiles the program, SDL2 and libxmp (from Debian's source packages,
# fetched and unpacked with dpkg-dev's tools); the browser test drives Debian's Chromium through
# puppeteer-core from the npm registry (tests/web/package-lock.json), which downloads no browser.
WEB_PACKAGES=(emscripten chromium dpkg-dev nodejs)

install_missing() {
    local missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() { # build PRESET [cmake options] [-- targets]: every target unless some are named
    local preset=$1 options=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift && targets=(--target "$@")
    cmake --preset "$preset" "${options[@]}" >/dev/null
    cmake --build --preset "$preset" "${targets[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

# The programs, X servers, compositors and sound servers of this test run still running (found
# by the mark they inherited): named, ended, and a failure.
no_leftovers() {
    local found=() environ process
    for environ in /proc/[0-9]*/environ; do
        process=${environ#/proc/}
        process=${process%/environ}
        case "$(cat "/proc/$process/comm" 2>/dev/null)" in
        kelvadra* | Xvfb | sway | pipewire* | wireplumber | dbus-daemon | chrom* | node) ;;
        *) continue ;;
        esac
        tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "KELVADRA_TEST_RUN=$KELVADRA_TEST_RUN" &&
            found+=("$process")
    done
    [ ${#found[@]} -eq 0 ] && return 0
    echo "Still running after the tests:" >&2
    for process in "${found[@]}"; do
        echo "  $process $(tr '\0' ' ' <"/proc/$process/cmdline" 2>/dev/null)" >&2
    done
    kill -KILL "${found[@]}" 2>/dev/null
    return 1
}

# SDL2 and libxmp for the web, built once per version into this cache (web/build-deps.sh).
web_cache=${KELVADRA_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvadra/web}

# The web page: the program built for the browser into build-web/, its files (kelvadra.js,
# kelvadra.wasm, index.html) copied to build/web/, where build/kelvadra-pack finds them, and the
# built-in disk as a page in build/page/. Needs the disk's native build (the VGA font, the disk).
build_web() {
    install_missing "${WEB_PACKAGES[@]}"
    command -v npm >/dev/null || install_missing npm
    # emcc's JavaScript optimizer needs Debian's acorn.
    export NODE_PATH=/usr/share/nodejs
    local prefix
    prefix=$(web/build-deps.sh "$web_cache" | tail -n 1)
    # A build against other libraries (another cache, other versions) starts afresh.
    grep -qxF "CMAKE_FIND_ROOT_PATH:UNINITIALIZED=$prefix" build-web/CMakeCache.txt 2>/dev/null ||
        rm -rf build-web
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" emcmake cmake -S . -B build-web -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DKELVADRA_WERROR=ON -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DKELVADRA_VGA_FONT_INC="$PWD/build/generated/vga_font.inc" >/dev/null
    cmake --build build-web
    rm -rf build/web
    cp -r build-web/web build/web
    build/kelvadra-pack web build/kelvadra build/page >/dev/null
    # The browser test's puppeteer-core, as the lock file has it; no browser is downloaded.
    if [ ! -d tests/web/node_modules ] ||
        [ tests/web/package-lock.json -nt tests/web/node_modules ]; then
        (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund \
            --loglevel=error)
        touch tests/web/node_modules
    fi
}

case "${1:-}" in
web)
    install_missing "${RUN_PACKAGES[@]}"
    only_disk=(-DBUILD_TESTING=OFF -DKELVADRA_BENCH=OFF -DKELVADRA_SHARE=OFF)
    grep -qx 'BUILD_TESTING:BOOL=ON' build/CMakeCache.txt 2>/dev/null && only_disk=()
    build dev "${only_disk[@]}" -- disk
    build_web
    echo "The page: build/page/ (any static server, e.g. python3 -m http.server -d build/page)"
    ;;
run)
    shift
    install_missing "${RUN_PACKAGES[@]}"
    # The disk alone: the program and the content it carries, not the tests, the benchmarks and
    # kelvadra-pack-share (nor what they need). A build the tests have configured keeps them.
    only_disk=(-DBUILD_TESTING=OFF -DKELVADRA_BENCH=OFF -DKELVADRA_SHARE=OFF)
    grep -qx 'BUILD_TESTING:BOOL=ON' build/CMakeCache.txt 2>/dev/null && only_disk=()
    build dev "${only_disk[@]}" -- disk
    exec build/kelvadra "$@"
    ;;
test)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    # Every process the suite starts inherits this mark, so that any of them still running at the
    # end is found (and the suite fails): the end-to-end scripts must end what they start.
    export KELVADRA_TEST_RUN="$$.$(date +%s%N)"
    status=0
    build dev
    build_web
    ctest --test-dir build --output-on-failure -j "$jobs" || status=$?
    no_leftovers || status=1
    [ "$status" -eq 0 ] || exit "$status"
    build asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=$?
    no_leftovers || status=1
    [ "$status" -eq 0 ] || exit "$status"
    echo "All tests passed."
    ;;
*)
    echo "usage: $0 run [switches] | $0 test | $0 web" >&2
    exit 2
    ;;
esac
