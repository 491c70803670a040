#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite of both
# builds: the POSIX build natively, the Windows build under Wine, the
# sanitizer build, and the parser's fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

for preset in posix windows asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DVACORA_TESTS=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== fuzz ==="
scripts/fuzz.sh "${VACORA_FUZZ_SECONDS:-60}"
