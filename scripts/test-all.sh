#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite: the POSIX
# build natively, the Windows build under Wine, the AddressSanitizer and
# ThreadSanitizer builds (each checks its package too), the clang build
# with its lock checks and warnings as errors, the layout of every C and C++
# file (clang-format), clang-tidy over the sources (the Windows-only ones for
# the mingw-w64 target), pyflakes over the Python files, the case-fold table,
# the benchmark's own checks and the fuzz targets.
#
# Each suite's full output goes to build/logs/<suite>.log; the screen gets
# one line per suite (name, outcome, time, log), the output of whatever
# failed, and a closing line "N passed, N failed". Every suite runs even when
# an earlier one failed; the exit code says whether all passed.
#   scripts/test-all.sh [suite ...]     (default: all; VACORA_FUZZ_SECONDS=60)
set -uo pipefail
# Names in the tests are UTF-8, and Wine stores names on Linux in the
# locale's character set: a machine whose locale is C or unset would refuse
# every name beyond ASCII under Wine.
export LC_ALL=C.UTF-8
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
logs="$root/build/logs"
mkdir -p "$logs"

all_suites=(posix windows asan tsan clang format tidy py-lint case-fold bench fuzz)
suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=("${all_suites[@]}")

if ! scripts/install-deps.sh test >"$logs/install-deps.log" 2>&1; then
  cat "$logs/install-deps.log"
  echo "0 passed, 1 failed"
  exit 1
fi

# Prints what a failed step left in the log: for a build, from the first
# failed command on; for the fuzz target, everything but its progress lines.
failure_output() {
  local kind="$1" log="$2"
  case "$kind" in
    build) grep -q '^FAILED: ' "$log" && sed -n '/^FAILED: /,$p' "$log" || cat "$log" ;;
    fuzz) grep -Ev '^#[0-9]+[[:space:]]' "$log" ;;
    *) cat "$log" ;;
  esac
}

# Runs one CMake preset: configure, build, test. The failed tests' own output
# comes from CTest's JUnit report. Sets `detail` for the suite's line.
run_preset() {
  local preset="$1" log="$2" junit="$logs/$1.junit.xml" step="$logs/$1.step.log"
  rm -f "$junit"
  if ! cmake --preset "$preset" -DVACORA_TESTS=ON >"$step" 2>&1; then
    cat "$step" >>"$log"; failure_output configure "$step" >"$log.failure"; return 1
  fi
  cat "$step" >>"$log"
  if ! cmake --build --preset "$preset" >"$step" 2>&1; then
    cat "$step" >>"$log"; failure_output build "$step" >"$log.failure"; return 1
  fi
  cat "$step" >>"$log"
  local status=0
  ctest --preset "$preset" --output-junit "$junit" >"$step" 2>&1 || status=$?
  cat "$step" >>"$log"
  detail="$(python3 "$root/scripts/ctest_report.py" summary "$junit" 2>/dev/null)"
  if [ "$status" -ne 0 ]; then
    if [ -f "$junit" ]; then
      python3 "$root/scripts/ctest_report.py" failures "$junit" >"$log.failure"
    fi
    # CTest itself failed (e.g. while reading the test list): its output.
    [ -s "$log.failure" ] || cat "$step" >"$log.failure"
    return 1
  fi
  return 0
}

run_suite() {
  local suite="$1" log="$logs/$1.log"
  : >"$log"
  rm -f "$log.failure"
  detail=""
  case "$suite" in
    posix|windows|asan|tsan|clang) run_preset "$suite" "$log" ;;
    format)
      scripts/format.sh >"$log" 2>&1 ;;
    tidy)
      scripts/tidy.sh >"$log" 2>&1 ;;
    py-lint)
      scripts/py-lint.sh >"$log" 2>&1 ;;
    case-fold)
      python3 scripts/gen_case_fold.py --check >"$log" 2>&1 ;;
    bench)
      python3 -m unittest discover -s bench -p 'test_*.py' >"$log" 2>&1 ;;
    fuzz)
      scripts/fuzz.sh "${VACORA_FUZZ_SECONDS:-60}" >"$log" 2>&1 ;;
    *) echo "unknown suite: $suite" >"$log"; return 1 ;;
  esac
  local status=$?
  case "$suite" in
    bench) detail="$(sed -n 's/^Ran \([0-9]*\) tests\{0,1\} in .*/\1 tests/p' "$log")" ;;
    fuzz) detail="$(sed -n 's/^fuzz: \([0-9]*\) targets, \([0-9]*\) inputs$/\2 inputs, \1 targets/p' "$log")" ;;
    format) detail="$(sed -n 's/^format: \([0-9]*\) files.*/\1 files/p' "$log")" ;;
    tidy) detail="$(sed -n 's/^tidy: \([0-9]*\) files, \([0-9]*\) for .*/\1 + \2 files/p' "$log")" ;;
    py-lint) detail="$(sed -n 's/^py-lint: \([0-9]*\) files$/\1 files/p' "$log")" ;;
  esac
  if [ "$status" -ne 0 ] && [ ! -f "$log.failure" ]; then
    failure_output "$suite" "$log" >"$log.failure"
  fi
  return "$status"
}

passed=0
failed=0
for suite in "${suites[@]}"; do
  start=$(date +%s%N)
  if run_suite "$suite"; then outcome=passed; passed=$((passed + 1)); else outcome=FAILED; failed=$((failed + 1)); fi
  tenths=$((($(date +%s%N) - start) / 100000000))
  printf '%-10s %-7s %4d.%d s  %-26s %s\n' "$suite" "$outcome" $((tenths / 10)) $((tenths % 10)) \
    "${logs#"$root/"}/$suite.log" "$detail"
  if [ "$outcome" = FAILED ]; then
    sed 's/^/    /' "$logs/$suite.log.failure"
  fi
  rm -f "$logs/$suite.log.failure" "$logs/$suite.step.log"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
