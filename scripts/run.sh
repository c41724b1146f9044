#!/bin/sh
# The main job: builds CLIPDEC and cliphost, then shows a clip through the
# plug-in as the viewer would, in still-frame mode and in animation mode.
# usage: run.sh [CLIP.avi]   (default: the project's own sample clip)
# Pages go to build/out/{frame,animation}/ as .bmp files, with a contact sheet.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build="$here/build"

if [ "${CLIPDEC_IN_XVFB:-}" != 1 ]; then
    sh scripts/setup.sh
    # Wine's video library stalls for seconds without an X display.
    CLIPDEC_IN_XVFB=1 exec xvfb-run -a sh "$0" "$@"
fi
sh scripts/build-libav.sh "$build"
cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

clip=${1:-}
if [ -z "$clip" ]; then
    clip="$build/sample/sample.avi"
    sh scripts/make-sample.sh "$clip"
fi
[ -r "$clip" ] || { echo "run: cannot read $clip" >&2; exit 2; }

# A prefix of the run's own under the build folder, never the user's.
export CLIPDEC_PREFIX="$build/run-prefix"
sh scripts/wine-prefix.sh start
trap 'sh scripts/wine-prefix.sh stop' EXIT

winpath() { WINEPREFIX="$CLIPDEC_PREFIX" winepath -w "$1" 2>/dev/null; }
host="scripts/wine-run.sh $build/bin/cliphost.exe"
mkdir -p "$build/out/frame" "$build/out/animation"
win_clip=$(winpath "$(readlink -f "$clip")")

echo "== image information"
$host info "$win_clip" --frame 50
echo
echo "== still frame at 50 %"
$host decode "$win_clip" --frame 50 --out "$(winpath "$build/out/frame")"
echo
echo "== animation of 12 frames at 4 frames per second"
animate() {
    $host decode "$win_clip" "$@" --animate 12 --speed 4 --out "$(winpath "$build/out/animation")" \
        --sheet "$(winpath "$build/out/animation-sheet.bmp")"
}
# Handed over in memory, as from an archive; a clip too big for one block in
# the 32-bit host (exit code 2, the clip was read above) is shown by name.
status=0
animate --memory || status=$?
if [ $status = 2 ]; then
    echo "(the clip does not fit in memory: opened by name instead)"
    animate
elif [ $status != 0 ]; then
    exit $status
fi
echo
echo "pages are in $build/out"
