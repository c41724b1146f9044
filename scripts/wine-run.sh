#!/bin/sh
# Runs a Windows program under Wine in the build's throwaway prefix, never the
# user's own. CLIPDEC_PREFIX overrides the prefix; scripts/wine-prefix.sh makes it.
here=$(cd "$(dirname "$0")/.." && pwd)
: "${CLIPDEC_PREFIX:=$here/build/wineprefix}"
export WINEPREFIX="$CLIPDEC_PREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
