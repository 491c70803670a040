#!/bin/sh
# Runs a Windows executable under Wine with the build tree's private prefix.
# WINEPREFIX is set by CTest (tests/CMakeLists.txt); the default serves manual use.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vacora-wine}"
export WINEPREFIX
export WINEDEBUG=-all
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=wine64
exec "$WINE" "$@"
