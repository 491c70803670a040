#!/usr/bin/env bash
# Checks that every C and C++ source and header of the repository is
# formatted as the repository's .clang-format says (clang-format --dry-run
# -Werror); prints what differs and exits non-zero when anything does.
# Nothing is rewritten: `clang-format -i FILE` formats a file in place.
#   scripts/format.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Files (or folders, ending in "/") that another change is taking apart at
# the moment; checked again once it has landed.
pending=()

# The files git knows (a checkout without git: every such file below the
# root but the build trees).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t all < <(git ls-files --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc')
else
  mapfile -t all < <(find . -path ./build -prune -o -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) \
    -print | sed 's|^\./||' | sort)
fi
files=()
for f in "${all[@]}"; do
  [ -f "$f" ] || continue
  skip=0
  for p in "${pending[@]}"; do
    case "$f" in "$p"*) skip=1 ;; esac
    [ "$f" = "$p" ] && skip=1
  done
  [ "$skip" -eq 0 ] && files+=("$f")
done
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no sources found" >&2
  exit 1
fi
status=0
clang-format --style=file --dry-run -Werror "${files[@]}" || status=$?
echo "format: ${#files[@]} files (pending: ${pending[*]:-none})"
if [ "$status" -ne 0 ]; then
  echo "format: the files above differ from .clang-format's layout (clang-format -i FILE formats one)" >&2
  exit 1
fi
