#!/bin/sh
# The plug-in's own decoders natively: builds bench/own_native.cpp against
# the system's libavcodec into build-bench/native, makes the long H.264
# clip (1920x1080, 250 frames, one key frame, B-frames: the page at 99 % decodes from frame 0) once, and
# prints the page at 99 % of it and of the fixture clips named, at 1, 2
# and 4 of libavcodec's threads a context; where the cross build has made
# build/bin/own_page.exe (the same program over the module's libavcodec),
# each line is followed by that program's under Wine, in a prefix of its
# own.
# usage: own-native.sh [CLIP...]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench/native"
clips="$here/build-bench/bench-clips"
mkdir -p "$clips"
cmake -S "$here/bench/native" -B "$build" >/dev/null
cmake --build "$build" -j 4 >/dev/null
long="$clips/own_h264_1080p_250.avi"
if [ ! -f "$long" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 250 \
        -c:v libx264 -preset fast -bf 3 -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p \
        -f avi "$long.part"
    mv -f "$long.part" "$long"
fi
cross="$here/build/bin/own_page.exe"
export WINEPREFIX="$here/build-bench/wineprefix-own" WINEDEBUG=-all
for clip in "$long" "$@"; do
    for threads in 1 2 4; do
        "$build/own_native" "$clip" 99 5 "$threads" 2>/dev/null
        if [ -f "$cross" ]; then
            wine "$cross" "$(winepath -w "$clip" 2>/dev/null)" 99 5 "$threads" </dev/null 2>/dev/null
        fi
    done
done
[ -f "$cross" ] && wineserver -k 2>/dev/null || true
