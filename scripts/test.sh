#!/bin/sh
# The test command: installs what is missing, builds, makes the fixtures and
# runs every test under Wine in a fresh prefix under the build folder, with
# the Chinese (PRC) code page and a virtual X display. Arguments go to ctest.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build="$here/build"

if [ "${CLIPDEC_IN_XVFB:-}" != 1 ]; then
    sh scripts/setup.sh
    # The very first Wine process must already see DISPLAY.
    CLIPDEC_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

# FFmpeg's libraries, which the module links, before CMake looks for them.
sh scripts/build-libav.sh "$build"
cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
sh tests/fixtures/make-fixtures.sh "$build/fixtures"
sh tests/fixtures/make-big-fixtures.sh "$build/fixtures"
sh tests/fixtures/make-own-fixtures.sh "$build/fixtures"

export CLIPDEC_PREFIX="$build/wineprefix"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
rm -rf "$CLIPDEC_PREFIX"
sh scripts/wine-prefix.sh start
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?
sh scripts/wine-prefix.sh stop
exit $status
