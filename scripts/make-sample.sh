#!/bin/sh
# Makes the project's sample clip: 10 s of ffmpeg's test pattern at 10 frames
# per second, 320 x 240, Cinepak with a key frame every 25 frames and delta
# frames between, as real clips are.
set -eu
out=${1:?usage: make-sample.sh OUT.avi}
[ -s "$out" ] && exit 0
mkdir -p "$(dirname "$out")"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10:duration=10 \
    -c:v cinepak -g 25 -pix_fmt rgb24 "$out"
