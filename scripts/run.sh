#!/usr/bin/env bash
# Builds the native tool (installing what the build needs, with apt-get, when
# a build tool is missing) and runs it with the given arguments, e.g.
#   scripts/run.sh /path/to/dir
# The build happens in the checkout that holds this script, in a build
# directory of its own (build/run), so the presets' build directories keep
# their own settings; the tool runs in the caller's current directory, so
# relative paths mean what the caller sees. A failed build step shows its
# output.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/run"

have() { command -v "$1" >/dev/null; }
if ! have cmake || ! { have c++ || have g++; } || ! { have ninja || have make; }; then
  "$root/scripts/install-deps.sh" run
fi
generator=()
have ninja && generator=(-G Ninja)

# Runs a build step quietly; when it fails, shows what it wrote.
step() {
  local out
  if ! out="$("$@" 2>&1)"; then
    printf '%s\n' "$out" >&2
    echo "run.sh: the build failed: $*" >&2
    exit 1
  fi
}
# The generator is chosen once, when the build directory is made.
[ -f "$build/CMakeCache.txt" ] && generator=()
step cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVACORA_TESTS=OFF
step cmake --build "$build" --target vacora
exec "$build/app/vacora" "$@"
