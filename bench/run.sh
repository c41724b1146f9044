#!/bin/sh
# Builds, makes the clips with ffmpeg (natively) and runs the benchmark under
# Wine; writes bench/results/latest.md and latest.json.
# usage: bench/run.sh [--full]
#   default: a representative subset (100-frame clips at every size and codec,
#            1000-frame clips at 320x240), a few minutes
#   --full:  every size x codec x key-frame interval x length under 1 GB
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${CLIPDEC_BENCH_BUILD:-$here/build-bench}"
matrix=subset
[ "${1:-}" = "--full" ] && matrix=full
rounds="${CLIPDEC_BENCH_ROUNDS:-3}"

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" --target clipbench soak >/dev/null

clips="$build/bench-clips"
mkdir -p "$clips" "$here/bench/results"
list=""
for size in 320x240 640x480 1280x720; do
    for frames in 100 1000; do
        if [ $matrix = subset ] && [ $frames = 1000 ] && [ $size != 320x240 ]; then continue; fi
        for codec in raw cinepak msvideo1; do
            for gop in all default; do
                if [ $codec = raw ] && [ $gop = default ]; then continue; fi
                w=${size%x*}; h=${size#*x}
                # Uncompressed 24-bit: width x height x 3 bytes a frame.
                if [ $codec = raw ] && [ $((w * h * 3 * frames)) -gt 1000000000 ]; then continue; fi
                name="${codec}_${gop}_${size}_${frames}.avi"
                case $codec in
                raw) opts="-c:v rawvideo -pix_fmt bgr24" ;;
                cinepak) opts="-c:v cinepak" ;;
                msvideo1) opts="-c:v msvideo1" ;;
                esac
                if [ $gop = all ] && [ $codec = cinepak ]; then opts="$opts -g 1"; fi
                if [ $gop = all ] && [ $codec = msvideo1 ]; then opts="$opts -g 1 -keyint_min 0"; fi
                # The encoders are single-threaded: the clips are made side by side.
                if [ ! -s "$clips/$name" ]; then
                    echo "bench: making $name"
                    (ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=25" -frames:v $frames \
                        $opts "$clips/$name.part.avi" && mv "$clips/$name.part.avi" "$clips/$name") &
                fi
                list="$list $name"
            done
        done
    done
done
# Key frames every 12, 25 and 250 frames (Cinepak follows -g), a 10 000-frame
# clip for the still frame at 50 % and a 100 000-frame clip for the cost of
# walking a long index. A 1280x720 Cinepak clip of 252 frames takes minutes.
make_extra() {
    name=$1
    shift
    if [ ! -s "$clips/$name" ]; then
        echo "bench: making $name"
        (ffmpeg -v error -y -f lavfi "$@" "$clips/$name.part.avi" && mv "$clips/$name.part.avi" "$clips/$name") &
    fi
}
keyclips=""
for size in 320x240 1280x720; do
    for gop in 12 25 250; do
        name="cinepak_g${gop}_${size}_$((gop + 2)).avi"
        make_extra "$name" -i "testsrc=size=$size:rate=25" -frames:v $((gop + 2)) -c:v cinepak -g $gop
        keyclips="$keyclips $name"
    done
done
# One key frame and 49 delta frames at 320x240 and 1280x720, the source of
# the 10 000-frame clips with one key frame made after the wait.
for size in 320x240 1280x720; do
    make_extra "cinepak_onekey_${size}_50.avi" -i "testsrc=size=$size:rate=25" -frames:v 50 -c:v cinepak -g 100000
done
tenk=msvideo1_default_320x240_10000.avi
long=msvideo1_default_160x120_100000.avi
make_extra $tenk -i "testsrc=size=320x240:rate=25" -frames:v 10000 -c:v msvideo1
make_extra $long -i "testsrc=size=160x120:rate=25" -frames:v 100000 -c:v msvideo1
wait
onekeys=""
for size in 320x240 1280x720; do
    name="cinepak_one_key_${size}_10000.avi"
    if [ ! -s "$clips/$name" ]; then
        python3 "$here/bench/make_one_key_clip.py" "$clips/cinepak_onekey_${size}_50.avi" 10000 "$clips/$name.part"
        mv "$clips/$name.part" "$clips/$name"
    fi
    onekeys="$onekeys $name"
done
big=raw_all_1280x720_100.avi
# OpenDML clips of 2 and 4 GB (sparse), and the 1 GB Video 1 clip that is not.
CLIPDEC_BIG_VIDEO1=1g sh "$here/tests/fixtures/make-big-fixtures.sh" "$clips/big" >/dev/null
spans="big/odml_raw24_2g.avi big/odml_raw24_4g.avi big/odml_msvideo1_pcm_4g.avi big/odml_msvideo1_1g.avi"
# The 10 000-frame clip cut at 60 %, as a download that stopped: its index is lost.
cut=msvideo1_default_320x240_10000_cut.avi
if [ ! -s "$clips/$cut" ]; then
    whole=$(wc -c <"$clips/$tenk")
    head -c $((whole * 6 / 10)) "$clips/$tenk" >"$clips/$cut.part" && mv "$clips/$cut.part" "$clips/$cut"
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env CLIPDEC_BENCH_BUILD="$build" sh "$0" "$@"
fi
export CLIPDEC_PREFIX="$build/wineprefix"
# An already running server for the prefix is fine.
sh "$here/scripts/wine-prefix.sh" start || true
run() { sh "$here/scripts/wine-run.sh" "$build/bin/clipbench.exe" "$@" </dev/null; }
# printf, not echo: dash's echo reads the backslashes as escapes.
win() { printf 'Z:%s\n' "$clips/$1" | tr / '\\'; }

out="$build/bench-raw.jsonl"
: >"$out"
# One line a clip as the run goes: the whole run takes minutes.
count=$(echo $list | wc -w)
n=0
for name in $list; do
    n=$((n + 1)); echo "bench: page decode $n/$count $name"
    run pages "$rounds" "$(win "$name")" >>"$out"
done
n=0
for name in $list $long; do
    n=$((n + 1)); echo "bench: open $n/$((count + 1)) $name"
    run open $((rounds * 10)) "$(win "$name")" >>"$out"
done
for name in $keyclips; do
    echo "bench: a page one before the next key frame, $name"
    run keyframe $((rounds * 3)) "$(win "$name")" >>"$out"
done
echo "bench: the still frame at 50 % of $tenk"
run still $((rounds * 5)) "$(win $tenk)" >>"$out"
# The page at 99 % decodes 9 901 frames: one round at 1280x720, where that
# takes seconds.
for name in $onekeys; do
    echo "bench: the still frame at 99 % of $name"
    case $name in *1280x720*) late_rounds=1 ;; *) late_rounds=$rounds ;; esac
    run late "$late_rounds" "$(win "$name")" >>"$out"
done
echo "bench: the key test on every chunk"
rle=rle8_g25_320x240_1000.avi
[ -s "$clips/$rle" ] || run rle8clip "$(win $rle)"
keytested=""
for name in cinepak_default_320x240_1000.avi msvideo1_default_320x240_1000.avi cinepak_default_1280x720_100.avi \
    msvideo1_default_1280x720_100.avi $onekeys $cut $rle; do
    keytested="$keytested $(win "$name")"
done
# shellcheck disable=SC2086
run keytest $((rounds * 3)) $keytested >>"$out"
echo "bench: 12 pages in order against the same 12 in reverse, key frames in the bits alone"
run orders $((rounds * 4)) "$(win rle8_keys_in_bits_320x240_10000.avi)" >>"$out"
echo "bench: the still frame of $cut, cut short"
run truncated "$rounds" "$(win $cut)" >>"$out"
echo "bench: an uncompressed still at 99 % against 1 %"
run uncompressed $((rounds * 10)) "$(win uncompressed_160x120_3000.avi)" >>"$out"
echo "bench: frame 0 and 299 999 empty chunks"
run emptyrun "$rounds" "$(win emptyrun_300000.avi)" >>"$out"
for name in $spans; do
    echo "bench: pages over the whole of $name"
    run span "$rounds" "$(win "$name")" >>"$out"
done
echo "bench: a page of a 1.5 GB download cut before its index against the same clip indexed"
run cutindex "$rounds" "$(win cutindex_140000)" >>"$out"
echo "bench: staging 100 MB"
run stage 100 9 >>"$out"
echo "bench: peak memory of one page of $big"
run memory plugin "$(win $big)" >>"$out"
run memory floor "$(win $big)" >>"$out"
# The misbehaving codecs are installed in these child processes only.
codec=$(printf 'Z:%s\n' "$build/bin/bad_codec.dll" | tr / '\\')
echo "bench: time limit with the hanging and the faulting codec"
run limit hang "$codec" >>"$out"
run limit fault "$codec" >>"$out"

python3 "$here/bench/report.py" "$out" "$matrix" "$rounds" "$(nproc)" "$here/bench/results"
