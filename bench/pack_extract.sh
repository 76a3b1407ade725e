#!/bin/bash
# The wall time of `kelvadra-pack extract` of the disk's largest entry against copies of the same
# number of bytes (the entry's stored bytes cut out of the disk first): cp; cp then `sync -f`;
# dd with conv=fsync, which copies and syncs in one process as extract does. Each round runs the
# four once, in an order that turns from round to round; printed are the medians of each and the
# median of the rounds' ratios. Every run writes a file that is not there yet, in a scratch
# directory inside the build directory (the file system the tool is used on), removed at exit.
#
#   bench/pack_extract.sh path/to/build [rounds]
#
# rounds: 200 by default. Pin it to quiet cores on a shared machine: taskset -c 8-14 ...
set -u
usage="usage: pack_extract.sh path/to/build [rounds]"
build=$(realpath "${1:?$usage}") || exit 2
rounds=${2:-200}
pack=$build/kelvadra-pack
disk=$build/kelvadra
[ -n "${EPOCHREALTIME:-}" ] || { echo "pack_extract: needs bash 5 (EPOCHREALTIME)"; exit 1; }
for file in "$pack" "$disk"; do
    [ -x "$file" ] || { echo "pack_extract: no $file (build first)"; exit 1; }
done

# The largest entry: its number, offset from the archive's base, size and role.
listing=$("$pack" list "$disk") || { echo "pack_extract: cannot list $disk"; exit 1; }
base=$(sed -n '1s/.*archive at \([0-9]*\),.*/\1/p' <<<"$listing")
read -r entry offset size role < <(awk 'NR > 2' <<<"$listing" | sort -k3,3n | tail -1)
[ -n "$base" ] && [ -n "$size" ] || { echo "pack_extract: cannot read the listing"; exit 1; }

work=$(mktemp -d "$build/pack_extract.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' TERM INT HUP
dd if="$disk" of="$work/entry" iflag=skip_bytes,count_bytes skip=$((base + offset)) \
    count="$size" bs=64K status=none || exit 1

names=(extract cp "cp; sync -f" "dd conv=fsync")
run() { # run K OUT: the K-th command, writing OUT
    case $1 in
    0) "$pack" extract "$disk" "$entry" "$2" ;;
    1) cp "$work/entry" "$2" ;;
    2) cp "$work/entry" "$2" && sync -f "$2" ;;
    3) dd if="$work/entry" of="$2" bs=1M conv=fsync status=none ;;
    esac
}
micros() { echo $((10#${1//[.,]/})); } # EPOCHREALTIME's separator is the locale's

# One line a run: round, command, microseconds.
for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < 4; k++)); do
        c=$(((k + round) % 4))
        out=$work/out$c
        rm -f "$out"
        start=$EPOCHREALTIME
        run $c "$out" || { echo "pack_extract: ${names[c]} failed"; exit 1; }
        end=$EPOCHREALTIME
        [ "$(stat -c %s "$out")" = "$size" ] || { echo "pack_extract: ${names[c]} wrote the wrong size"; exit 1; }
        echo "$round $c $(($(micros "$end") - $(micros "$start")))"
    done
done >"$work/times"

echo "entry $entry ($role), $size bytes; $rounds rounds in turns"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for k in 0 1 2 3; do
    printf '%-14s %8s us (median)\n' "${names[k]}" "$(awk -v k=$k '$2 == k { print $3 }' "$work/times" | median)"
done
for k in 1 2 3; do
    ratio=$(awk -v k=$k '$2 == 0 { e[$1] = $3 } $2 == k { r[$1] = $3 }
                         END { for (i in e) printf "%.4f\n", e[i] / r[i] }' "$work/times" | median)
    printf 'extract / %-14s %.2f (median of the rounds)\n' "${names[k]}" "$ratio"
done
