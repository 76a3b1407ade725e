#!/bin/bash
# Every mutable global of the program and the platform lives in a record: the libraries' writable
# objects of static storage (.data, .bss and their thread-local twins, as nm sees them; the
# read-only .rodata and .data.rel.ro are constants) must each be named in tests/state_records.txt.
# Prints each object that is not, with its library and source file, and each line of the list
# that names nothing, and fails when there is one.
#
# Constants are told apart by where the compiler puts them: constexpr objects and const ones built
# at compile time without a destructor go to read-only sections. A const object built at run time
# or with a destructor (a std::string, a table made at first use) lands in a writable one and must
# be listed. Records are told apart by name alone. Not seen: state added as a member of a listed
# record (where it belongs), state on the heap behind a listed object, a listed anonymous-namespace
# name defined again in another file (the list names no files, so that code may move between
# them), and code outside the libraries given (a backend not built). A build whose objects hold no
# machine code (LTO) shows nothing, and the check fails saying so.
#
#   tests/state_records.sh NM LIST LIBRARY...
set -u
[ $# -ge 3 ] || { echo "usage: state_records.sh NM LIST LIBRARY..." >&2; exit 2; }
nm=$1 list=$2
shift 2
allowed=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$list") ||
    { echo "state_records: cannot read $list" >&2; exit 2; }
# "library<TAB>object<TAB>symbol" for each writable object the compiler did not make for itself
# (exception-handling references, the guards of function-local statics, the sanitizers' own).
found=""
for library in "$@"; do
    symbols=$("$nm" -C -f sysv --defined-only "$library") ||
        { echo "state_records: $nm cannot read $library" >&2; exit 2; }
    found+=$(awk -F'|' -v lib="$(basename "$library")" '
        /^Symbols from/ { object = $0; sub(/.*\[/, "", object); sub(/\.o\]:.*/, "", object) }
        NF >= 7 {
            name = $1; gsub(/^ +| +$/, "", name)
            section = $7; gsub(/^ +| +$/, "", section)
            if (section !~ /^\.(bss|data|tbss|tdata)(\.|$)/ || section ~ /^\.data\.rel\.ro/) next
            if (name ~ /^(DW\.ref\.|guard variable for |\.|__odr_asan|_*asan_|__ubsan|__sancov)/) next
            print lib "\t" object "\t" name
        }' <<<"$symbols")$'\n'
done
[ -n "${found//$'\n'/}" ] || { echo "state_records: no writable object in $* (not built?)" >&2; exit 2; }
broken=0
while IFS=$'\t' read -r library object name; do
    [ -z "$name" ] && continue
    if ! grep -qxF -- "$name" <<<"$allowed"; then
        echo "state_records: $library: $object: $name is a mutable global outside its module's" \
            "record (a member of the record, or const/constexpr; or listed in $(basename "$list") with why)"
        broken=1
    fi
done <<<"$found"
while IFS= read -r name; do
    if ! cut -f3 <<<"$found" | grep -qxF -- "$name"; then
        echo "state_records: $(basename "$list") names $name, which no library defines"
        broken=1
    fi
done <<<"$allowed"
exit $broken
