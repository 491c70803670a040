#!/bin/sh
: "${WINEPREFIX:?}"
export WINEPREFIX
WS=/usr/lib/wine/wineserver
[ -x "$WS" ] || WS=wineserver
"$WS" -k </dev/null >/dev/null 2>&1
exit 0
