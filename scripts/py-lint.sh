#!/usr/bin/env bash
# Checks every Python file of the repository (the black-box tests, the
# benchmark, the scripts) with pyflakes: names used but never defined,
# imports and locals never used, an import shadowed by a later definition or
# a loop variable, a redefined function or test method, format strings that
# do not match their arguments. It reads the code and never restyles it;
# exits non-zero on any finding.
#   scripts/py-lint.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.py')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f -name '*.py' -print | sed 's|^\./||' | sort)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if [ ${#existing[@]} -eq 0 ]; then
  echo "py-lint: no Python files found" >&2
  exit 1
fi
status=0
pyflakes3 "${existing[@]}" || status=$?
echo "py-lint: ${#existing[@]} files"
if [ "$status" -ne 0 ]; then
  echo "py-lint: findings above" >&2
  exit 1
fi
