#!/bin/sh
# Makes (once) and starts the throwaway Wine prefix under the build folder.
# usage: wine-prefix.sh start|stop
# The server and the boot run with all three streams redirected: Wine's services
# inherit them, and a reader of those pipes would otherwise wait for the server.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
: "${CLIPDEC_PREFIX:=$here/build/wineprefix}"
export WINEPREFIX="$CLIPDEC_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case "${1:-start}" in
start)
    mkdir -p "$WINEPREFIX"
    # Fails harmlessly when the server is already up.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
        wineboot -i </dev/null >/dev/null 2>&1
    else
        wineboot </dev/null >/dev/null 2>&1
    fi
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
