#!/bin/bash
# What `kelvadra-pack video` costs: the wall time of the default tour (the intro, all ten songs
# for 30 s each, the scroller, the closing screen) made into a video, divided by the video's
# length, at 960x720 and 1440x1080, H.264 (MP4) and VP9 (WebM), 60 frames a second. A ratio
# below 1 is faster than real time. The length is ffprobe's; the files go to a scratch
# directory in the build directory, removed at exit.
#
#   bench/video_encode.sh path/to/build [seconds-per-song]
#
# Pin it to the cores it may use (the encoders take every core they see): taskset -c 12-14 ...
set -u
usage="usage: video_encode.sh path/to/build [seconds-per-song]"
build=$(realpath "${1:?$usage}")
seconds=${2:-30}
pack=$build/kelvadra-pack
disk=$build/kelvadra
for file in "$pack" "$disk"; do
    [ -x "$file" ] || { echo "video_encode: no $file (build first)"; exit 1; }
done
command -v ffprobe >/dev/null || { echo "video_encode: needs ffprobe (Debian's ffmpeg)"; exit 1; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "video_encode: needs bash 5 (EPOCHREALTIME)"; exit 1; }

work=$(mktemp -d "$build/video_encode.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' TERM INT HUP

echo "cores: $(nproc), $seconds s a song"
printf '%-10s %-5s %10s %10s %8s %10s\n' size codec encode-s video-s ratio size-MB
for size in 960x720 1440x1080; do
    for type in mp4 webm; do
        out=$work/tour.$type
        start=$EPOCHREALTIME
        "$pack" video "$disk" "$out" --seconds "$seconds" --size "$size" 2>"$work/log" ||
            { echo "video_encode: $(tail -1 "$work/log")"; exit 1; }
        end=$EPOCHREALTIME
        length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
        bytes=$(stat -c %s "$out")
        codec=$([ "$type" = mp4 ] && echo H.264 || echo VP9)
        awk -v s="$size" -v c="$codec" -v a="$start" -v b="$end" -v l="$length" -v n="$bytes" \
            'BEGIN { printf "%-10s %-5s %10.1f %10.1f %8.3f %10.1f\n", s, c, b - a, l, (b - a) / l, n / 1048576 }'
        rm -f "$out"
    done
done
