#!/bin/sh
# Prepares the build tree's private Wine prefix and keeps one wineserver
# alive for the test run; it ends by itself 30 s after its last client.
: "${WINEPREFIX:?}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
WS=/usr/lib/wine/wineserver
[ -x "$WS" ] || WS=wineserver
"$WS" -p30 </dev/null >/dev/null 2>&1
"$(dirname "$0")/wine-run.sh" wineboot -i </dev/null >/dev/null 2>&1
exit 0
