#!/bin/sh
# Many images on many threads: pages a second at 1, 2, 4, 8 and 16 threads
# over the fixture clips against one thread, every page checked against the
# one-thread result; 1 000 faulting opens of a clip whose index lists 4 M
# frames; and a 16-thread stress run. Writes bench/results/threads.md.
# usage: bench/threads.sh [STRESS-SECONDS]   (default 600)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${CLIPDEC_BENCH_BUILD:-$here/build-bench}"
seconds="${1:-600}"

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$build" -j 8 --target stress faultcost bad_codec >/dev/null
sh "$here/tests/fixtures/make-fixtures.sh" "$build/fixtures" >/dev/null
sh "$here/tests/fixtures/make-big-fixtures.sh" "$build/fixtures" >/dev/null

export CLIPDEC_PREFIX="$build/wineprefix"
sh "$here/scripts/wine-prefix.sh" start || true
run() {
    program=$1
    shift
    sh "$here/scripts/wine-run.sh" "$build/bin/$program" "$@" </dev/null
}
fixtures=$(printf 'Z:%s\n' "$build/fixtures" | tr / '\\')
results="$here/bench/results/threads.md"
mkdir -p "$here/bench/results"
{
    echo "# Many images on many threads"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version), $(nproc) processors."
    echo
    echo '## Pages a second (`stress --scaling 5`)'
    echo
    echo '```'
    run stress.exe --scaling 5 --fixtures "$fixtures" | sed -n '/^threads/,$p'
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
