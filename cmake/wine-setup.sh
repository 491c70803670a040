#!/bin/sh
# Prepares the build tree's private Wine prefix and keeps one wineserver
# alive for the test run; it ends by itself 30 s after its last client.
# wineboot now and then fails or stalls on a loaded machine: a boot that does
# not end within 240 s, or fails, is ended, its half-made prefix wiped, and
# made again (three tries); the last failure fails this fixture with Wine's
# output, so the tests that need the prefix are not run on a broken one.
: "${WINEPREFIX:?}"
export WINEPREFIX WINEDEBUG=-all
WS=/usr/lib/wine/wineserver
[ -x "$WS" ] || WS=wineserver
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for try in 1 2 3; do
  mkdir -p "$WINEPREFIX"
  "$WS" -p30 </dev/null >/dev/null 2>&1
  # Output to a file, not a pipe: what wineboot starts outlives it.
  status=0
  # Without Wine's Mono and Gecko installers: the tool needs neither, and
  # they would try to download them.
  WINEDLLOVERRIDES="mscoree,mshtml=" timeout -k 10 240 "$(dirname "$0")/wine-run.sh" wineboot -i </dev/null >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && exit 0
  echo "wineboot -i failed (try $try, exit $status; 124: timed out)" >&2
  "$WS" -k </dev/null >/dev/null 2>&1
  timeout 60 "$WS" -w </dev/null >/dev/null 2>&1
  [ "$try" -lt 3 ] && rm -rf "$WINEPREFIX"
  sleep "$try"
done
tail -c 2000 "$log" >&2
exit 1
