#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for the
# given number of seconds (default 60), all at once, with leak detection on:
#   cmdline_fuzz       the command-line parser
#   name_mask_fuzz     the exclusion masks' matcher, against a plain matcher
#   path_grammar_fuzz  the path grammar in both styles (roots, last names,
#                      ancestors)
#   json_path_fuzz     the JSON report's path members, read back
# Exits non-zero when a target finds a crash, a leak, undefined behaviour or
# a broken check; the input that caused it is left in
# <build dir>/artifacts/<target>/. Each target's libFuzzer output goes to
# <build dir>/<target>.log; the screen gets their final figures, or on a
# failure the report without the progress lines.
#   scripts/fuzz.sh [seconds]
# The build directory is build/fuzz unless VACORA_FUZZ_BUILD_DIR names one.
set -euo pipefail
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*|0) echo "usage: $0 [seconds > 0]" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VACORA_FUZZ_BUILD_DIR:-$root/build/fuzz}"

# Each target: its name, where it is built, its seeds.
targets=(
  "cmdline_fuzz cmdline cmdline/fuzz/seeds"
  "name_mask_fuzz platform platform/fuzz/seeds/name_mask"
  "path_grammar_fuzz platform platform/fuzz/seeds/path_grammar"
  "json_path_fuzz app app/fuzz/seeds/json_path"
)

# clang and its libFuzzer/sanitizer runtimes, from Debian's packages.
"$root/scripts/install-deps.sh" fuzz

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVACORA_TESTS=OFF -DVACORA_SANITIZE=address -DVACORA_FUZZ=ON >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build "$build" --target "${names[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
pids=()
for t in "${targets[@]}"; do
  read -r name dir seeds <<<"$t"
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  "$build/$dir/$name" "$build/corpus/$name" "$root/$seeds" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" </dev/null >"$build/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
total=0
for i in "${!targets[@]}"; do
  name="${names[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/$name.log"
  if [ "$status" -ne 0 ]; then
    grep -Ev '^#[0-9]+[[:space:]]' "$log" >&2 || true
    echo "fuzz: $name failed (exit $status); see $build/artifacts/$name and $log" >&2
    failed=$((failed + 1))
    continue
  fi
  units="$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1/p' "$log")"
  rss="$(sed -n 's/^stat::peak_rss_mb: *\([0-9]*\)/\1/p' "$log")"
  total=$((total + ${units:-0}))
  echo "fuzz: $name ran ${seconds} s: ${units:-?} inputs, peak ${rss:-?} MB, no crash, leak or undefined behaviour"
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: ${#targets[@]} targets, $total inputs"
