#!/usr/bin/env bash
# Builds the native tool (installing what the build needs) and runs it with
# the given arguments, e.g.  scripts/run.sh /path/to/dir
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset posix -DVACORA_TESTS=OFF >/dev/null
cmake --build --preset posix >/dev/null
exec build/posix/app/vacora "$@"
