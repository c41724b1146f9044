#!/bin/sh
# The structure walk's fuzz target (tests/fuzz/, README there), built
# natively with clang, ASan and UBSan into build/fuzz:
#   fuzz.sh [SECONDS [WORKERS]]  fuzzes for SECONDS (default 150) on WORKERS
#                                processes (default 2, at most 6 on a shared
#                                machine) from the seeds, the regressions and
#                                the corpus it grew before (build/fuzz/corpus);
#                                new findings are kept in build/fuzz/findings/
#                                and fail the run
#   fuzz.sh --replay [BUILD]     runs every seed and regression input once
#                                (ctest's fuzz_corpus), building in BUILD
#   fuzz.sh --cost FILE|DIR...   prints what each walk reads of the inputs,
#                                the five worst ratios to the input's size
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
fuzz="$here/tests/fuzz"

build="$here/build/fuzz"
mode=fuzz
case "${1:-}" in
--replay) mode=replay; build=${2:-$build} ;;
--cost) mode=cost; shift ;;
esac

cmake -S "$fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target walk_fuzzer -j 4 >/dev/null
target="$build/walk_fuzzer"
# A hang is an input that runs 10 s; memory is bounded as in the viewer's
# 32-bit process.
limits="-timeout=10 -rss_limit_mb=2048"

case $mode in
replay)
    # shellcheck disable=SC2046
    exec "$target" $limits $(find "$fuzz/seeds" "$fuzz/regressions" -type f ! -name README.md | sort)
    ;;
cost)
    for input in "$@"; do
        find "$input" -type f
    done | while read -r file; do
        WALK_FUZZ_COST=1 "$target" $limits "$file" 2>&1 | grep '^walk cost:' | sed "s|\$| $file|"
    done | sort -k10 -g | tail -5
    exit 0
    ;;
esac

seconds=${1:-150}
workers=${2:-2}
corpus="$build/corpus"
findings="$build/findings"
mkdir -p "$corpus" "$findings"
before=$(ls "$findings" | wc -l)
cd "$build"
status=0
"$target" $limits -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -dict="$fuzz/avi.dict" -artifact_prefix="$findings/" \
    "$corpus" "$fuzz/seeds" "$fuzz/regressions" >"$build/fuzz.log" 2>&1 || status=$?
grep -E '^#[0-9]+' "$build/fuzz.log" | tail -1
new=$(($(ls "$findings" | wc -l) - before))
if [ "$new" -gt 0 ] || [ $status != 0 ]; then
    echo "fuzz: $new new findings (exit $status) in $findings; the log is $build/fuzz.log." >&2
    echo "fuzz: once fixed, add each input to tests/fuzz/regressions/." >&2
    exit 1
fi
echo "fuzz: no findings in $seconds s on $workers workers"
