#!/bin/sh
# Runs a Windows executable under Wine with the build tree's private prefix.
# WINEPREFIX is set by CTest (tests/CMakeLists.txt); the default serves manual use.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vacora-wine}"
export WINEPREFIX
export WINEDEBUG=-all
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=wine64
# A prefix is made on first use; Wine tells of it on standard error, which
# belongs to the program, so it is made beforehand, quietly.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE" wineboot --init >/dev/null 2>&1 || true
fi
exec "$WINE" "$@"
