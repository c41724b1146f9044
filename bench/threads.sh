#!/bin/sh
# Many images on many threads. For each codec family (uncompressed, RLE8,
# Video 1, Cinepak; a 320x240 clip each): pages a second at 1, 2, 4, 8 and
# 16 threads against one thread, every page checked against its one-thread
# result; the share of a page in the platform turn; beside it the bare
# platform, one page at a time, with its codecs kept open (the floor); and
# at one thread a page against the platform sequence of a page before the
# turn was split (today's). Then every fixture clip, 10 000 faulting opens
# from 8 threads over 500 clips, 1 000 faulting opens of a clip whose index
# lists 4 M frames, and a 16-thread stress run. Writes bench/results/threads.md.
# usage: bench/threads.sh [STRESS-SECONDS]   (default 600)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${CLIPDEC_BENCH_BUILD:-$here/build-bench}"
seconds="${1:-600}"

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$build" -j 8 --target stress faultcost pagefloors bad_codec >/dev/null
sh "$here/tests/fixtures/make-fixtures.sh" "$build/fixtures" >/dev/null
sh "$here/tests/fixtures/make-big-fixtures.sh" "$build/fixtures" >/dev/null

export CLIPDEC_PREFIX="$build/wineprefix"
sh "$here/scripts/wine-prefix.sh" start || true
run() {
    program=$1
    shift
    sh "$here/scripts/wine-run.sh" "$build/bin/$program" "$@" </dev/null
}
windows() { printf 'Z:%s\n' "$1" | tr / '\\'; }

# One 320x240 clip a family, the RLE8 one by the benchmark's own writer
# (Debian 12's ffmpeg has no RLE encoder).
families="$build/families"
mkdir -p "$families"
clip() { echo "$families/$1.avi"; }
make_clip() {
    name=$1
    shift
    [ -f "$(clip "$name")" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 "$@" \
        -f avi "$(clip "$name")"
}
make_clip uncompressed -frames:v 24 -c:v rawvideo -pix_fmt bgr24
make_clip video1 -frames:v 100 -c:v msvideo1
make_clip cinepak -frames:v 100 -c:v cinepak
[ -f "$(clip rle8)" ] || run pagefloors.exe rle8 "$(windows "$(clip rle8)")"

fixtures=$(windows "$build/fixtures")
results="$here/bench/results/threads.md"
mkdir -p "$here/bench/results"
{
    echo "# Many images on many threads"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version), $(nproc) processors, load average" \
        "$(cut -d' ' -f1-3 /proc/loadavg) at the start."
    for family in uncompressed rle8 video1 cinepak; do
        path=$(windows "$(clip "$family")")
        echo
        echo "## $family, 320x240"
        echo
        echo 'Pages a second, the plug-in (`stress --scaling 5 --clips-only`), every page against its one-thread result:'
        echo
        echo '```'
        run stress.exe --scaling 5 --clips-only "$path" | sed -n '/^threads/,$p'
        echo '```'
        echo
        echo 'A page at one thread and what of it is spent in the platform turn (`pagefloors share 400`), medians:'
        echo
        echo '```'
        run pagefloors.exe share 400 "$path" || echo "(exit status $?)"
        echo '```'
        echo
        echo 'The floor: the bare platform sequence of a page, one page at a time, its codec kept open' \
            '(`pagefloors serial 5`):'
        echo
        echo '```'
        run pagefloors.exe serial 5 "$path" || echo "(exit status $?)"
        echo '```'
        echo
        echo 'One thread, a page through the plug-in against the platform sequence of a page before the turn' \
            'was split (`pagefloors compare 5 300`, child processes taking turns, medians):'
        echo
        echo '```'
        run pagefloors.exe compare 5 300 "$path" || echo "(exit status $?)"
        echo '```'
    done
    echo
    echo '## Every fixture (`stress --scaling 5`)'
    echo
    echo '```'
    run stress.exe --scaling 5 --fixtures "$fixtures" | sed -n '/^threads/,$p'
    echo '```'
    echo
    echo '## 10 000 faulting opens from 8 threads over 500 clips (`faultcost 10000 --threads 8 --files 500`)'
    echo
    echo '```'
    run faultcost.exe 10000 --threads 8 --files 500 | tail -n 3
    echo '```'
    echo
    echo '## 1 000 faulting opens of a clip whose index lists 4 194 304 frames (`faultcost 1000`)'
    echo
    echo '```'
    run faultcost.exe 1000 | tail -n 3
    echo '```'
    echo
    echo "## 16 threads for $seconds s over every fixture (\`stress --threads 16 --seconds $seconds\`)"
    echo
    echo '```'
    run stress.exe --threads 16 --seconds "$seconds" --legs 10 --results-only --fixtures "$fixtures" \
        | sed -n '/^warm-up/,$p'
    echo '```'
} >"$results"
cat "$results"
