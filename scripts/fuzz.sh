#!/usr/bin/env bash
# Builds the command-line parser's libFuzzer target (clang, ASan, UBSan) and
# runs it for the given number of seconds (default 60) with leak detection
# on. Exits non-zero when the target finds a crash, a leak or undefined
# behaviour; the input that caused it is left in <build dir>/artifacts/.
# libFuzzer's own output goes to <build dir>/fuzz.log; the screen gets its
# final figures, or on a failure the report without the progress lines.
#   scripts/fuzz.sh [seconds]
# The build directory is build/fuzz unless VACORA_FUZZ_BUILD_DIR names one.
set -euo pipefail
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*|0) echo "usage: $0 [seconds > 0]" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VACORA_FUZZ_BUILD_DIR:-$root/build/fuzz}"

# clang and its libFuzzer/sanitizer runtimes, from Debian's packages.
"$root/scripts/install-deps.sh" fuzz

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVACORA_TESTS=OFF -DVACORA_SANITIZE=address -DVACORA_FUZZ=ON >/dev/null
cmake --build "$build" --target cmdline_fuzz

corpus="$build/corpus"
artifacts="$build/artifacts"
log="$build/fuzz.log"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
status=0
"$build/cmdline/cmdline_fuzz" "$corpus" "$root/cmdline/fuzz/seeds" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" </dev/null >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -Ev '^#[0-9]+[[:space:]]' "$log" >&2 || true
  echo "fuzz: cmdline_fuzz failed (exit $status); see $artifacts and $log" >&2
  exit "$status"
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
echo "fuzz: cmdline_fuzz ran ${seconds} s without a crash, leak or undefined behaviour (log: $log)"
