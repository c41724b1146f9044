#!/bin/sh
# Shows both pages of the options sheet under a virtual X display and Wine
# and saves docs/about-page.png and docs/options-page.png.
# usage: scripts/screenshots.sh [build folder]   (default: build)
# Uses the build's Wine prefix (CLIPDEC_PREFIX overrides it), in which it maps
# the dialogs' font SimSun to WenQuanYi Micro Hei; the module is not changed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)

if [ "${CLIPDEC_SCREENSHOT_XVFB:-}" != 1 ]; then
    # The very first Wine process must already see DISPLAY.
    CLIPDEC_SCREENSHOT_XVFB=1 exec xvfb-run -a -s "-screen 0 800x600x24" sh "$0" "$build"
fi

cmake --build "$build" --target clipdec ui_driver >/dev/null
export CLIPDEC_PREFIX="${CLIPDEC_PREFIX:-$build/wineprefix}"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
work=$(mktemp -d)
trap 'exec 3>&-; sh "$here/scripts/wine-prefix.sh" stop; rm -rf "$work"' EXIT
sh "$here/scripts/wine-prefix.sh" start

for face in "宋体" "SimSun"; do
    sh "$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
        /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f </dev/null >/dev/null 2>&1
done

# The driver prints "<page> x y width height" for each page it shows and
# goes on to the next when it reads a line.
mkfifo "$work/input"
sh "$here/scripts/wine-run.sh" "$build/bin/ui_driver.exe" <"$work/input" >"$work/output" 2>"$work/errors" &
driver=$!
exec 3>"$work/input"
mkdir -p "$here/docs"
for page in about options; do
    tries=0
    until grep -q "^$page " "$work/output"; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 $driver 2>/dev/null; then
            echo "screenshots: the $page page did not appear" >&2
            cat "$work/errors" >&2
            exit 1
        fi
        sleep 0.1
    done
    set -- $(grep "^$page " "$work/output")
    sleep 1
    /usr/bin/import -window root -crop "${4}x${5}+${2}+${3}" +repage "$here/docs/$page-page.png"
    echo next >&3
done
exec 3>&-
wait $driver
echo "screenshots: docs/about-page.png docs/options-page.png"
