#!/usr/bin/env bash
# Builds the native tool (installing what the build needs) and runs it with
# the given arguments, e.g.  scripts/run.sh /path/to/dir
# The build happens in the checkout that holds this script; the tool runs in
# the caller's current directory, so relative paths mean what the caller
# sees.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" build
(
  cd "$root"
  cmake --preset posix -DVACORA_TESTS=OFF >/dev/null
  cmake --build --preset posix >/dev/null
)
exec "$root/build/posix/app/vacora" "$@"
