#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite of both
# builds: the POSIX build natively, the Windows build under Wine, the
# sanitizer build, the benchmark's own checks and the parser's fuzz target. Every suite runs even when
# an earlier one failed; the exit code says whether all passed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test || exit 1

failed=()
for preset in posix windows asan; do
  echo "=== $preset build ==="
  if cmake --preset "$preset" -DVACORA_TESTS=ON >/dev/null && cmake --build --preset "$preset"; then
    ctest --preset "$preset" || failed+=("$preset tests")
  else
    failed+=("$preset build")
  fi
done

echo "=== benchmark machinery ==="
python3 -m unittest discover -s bench -p 'test_*.py' || failed+=("bench checks")

echo "=== fuzz ==="
scripts/fuzz.sh "${VACORA_FUZZ_SECONDS:-60}" || failed+=("fuzz")

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
