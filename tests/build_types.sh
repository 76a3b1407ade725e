#!/bin/bash
# Builds the whole project (program, tools, content, tests, benchmarks) in every CMake build type
# and with Debian's packaging flags (dpkg-buildflags, build type None), each once with warnings as
# errors and once without, in fresh build directories under a scratch directory. One line per
# build; exits 1 if any failed, and shows the first errors of each that did.
#
#   tests/build_types.sh [scratch-dir]
#
# Takes a while (ten full builds); not part of the test command.
set -u
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-$(mktemp -d)}
mkdir -p "$scratch"
command -v dpkg-buildflags >/dev/null || { echo "build_types: dpkg-buildflags is missing (dpkg-dev)"; exit 1; }

failed=0
build() { # build LABEL [cmake options]
    local label=$1
    shift
    local dir="$scratch/$label" start=$SECONDS
    rm -rf "$dir"
    if cmake -S "$source_dir" -B "$dir" -G Ninja "$@" >"$dir.log" 2>&1 &&
        ninja -C "$dir" >>"$dir.log" 2>&1; then
        local warnings
        warnings=$(grep -c "warning:" "$dir.log")
        printf '%-28s built in %4d s, %s warning(s)\n' "$label" $((SECONDS - start)) "$warnings"
    else
        printf '%-28s FAILED after %d s:\n' "$label" $((SECONDS - start))
        grep -m 5 -E "error|Error" "$dir.log" | sed 's/^/    /'
        failed=1
    fi
    rm -rf "$dir"
}

for werror in ON OFF; do
    for type in Release RelWithDebInfo Debug MinSizeRel; do
        build "$type-werror-$werror" -DCMAKE_BUILD_TYPE="$type" -DKELVADRA_WERROR="$werror"
    done
    # As a Debian package builds it: the distribution's flags, no build type of CMake's.
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        build "debian-flags-werror-$werror" -DCMAKE_BUILD_TYPE=None -DKELVADRA_WERROR="$werror"
done
exit "$failed"
