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
# A unit test executable always writes its first line at once; a run that
# wrote nothing and failed never started (Wine's client lost its server
# under load), and is started once more. Only for those executables
# (VACORA_WINE_RETRY=1): the tool itself is watched by its tests as it runs.
if [ "${VACORA_WINE_RETRY:-}" = 1 ]; then
  out=$(mktemp) err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  for attempt in 1 2; do
    "$WINE" "$@" >"$out" 2>"$err"
    rc=$?
    [ "$rc" -eq 0 ] || [ -s "$out" ] && break
  done
  cat "$out"
  cat "$err" >&2
  exit "$rc"
fi
exec "$WINE" "$@"
