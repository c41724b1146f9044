#!/bin/sh
# Makes the fuzz target's seed corpus, tests/fuzz/seeds/, anew: the tests'
# own writer's clips and damaged shapes (make_seeds.cpp) and small clips
# from ffmpeg, an encoder that shares nothing with the plug-in. The seeds
# are committed; run this only to change them, then commit the result.
# usage: make-seeds.sh [NATIVE-BUILD]   (the fuzz build, default build/fuzz)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/fuzz}
seeds="$here/tests/fuzz/seeds"

cmake -S "$here/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target make_seeds >/dev/null
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/make_seeds" "$seeds"

# ffmpeg NAME INPUT-AND-CODEC-OPTIONS...: 32x24 frames of the test pattern,
# and 2 kHz sound where asked; the OpenDML index space ffmpeg keeps in
# the headers (about 4 KB a stream) at its least.
ffmpeg_seed() {
    name=$1
    shift
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x24:rate=10 "$@" -reserve_index_space 1 -f avi "$seeds/$name.avi"
}
sound="-f lavfi -i sine=frequency=440:sample_rate=2000 -shortest"
ffmpeg_seed ffmpeg_cinepak_pcm $sound -frames:v 8 -c:v cinepak -g 4 -c:a pcm_u8
ffmpeg_seed ffmpeg_msvideo1 -frames:v 6 -c:v msvideo1
ffmpeg_seed ffmpeg_raw_bgr24_pcm_u8 $sound -frames:v 4 -s 16x8 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8
# A download cut two thirds of the way, inside a frame, its idx1 lost.
size=$(wc -c <"$seeds/ffmpeg_cinepak_pcm.avi")
head -c $((size * 2 / 3)) "$seeds/ffmpeg_cinepak_pcm.avi" >"$seeds/ffmpeg_cinepak_pcm_cut.avi"
echo "make-seeds: $(ls "$seeds" | wc -l) seeds, $(du -sk "$seeds" | cut -f1) KB in $seeds"
