#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every .cc of app/ (and its
# sub-folders),
# cmdline/, fileutils/, platform/ and tests/support/ that the clang build
# compiles, with that build's compile commands; exits non-zero on any
# finding and prints the findings. platform-win32.cc and its test need the
# Windows headers and are not tidied here.
#   scripts/tidy.sh
# The build directory is build/clang (the `clang` preset), configured here
# when it has no compile commands yet.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/clang"

# Files that another change is taking apart at the moment; tidied again
# once it has landed.
pending=()

if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset clang -DVACORA_TESTS=ON >/dev/null
fi

mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" "${pending[@]}" <<'PY'
import json, os, re, sys
db, root, pending = sys.argv[1], sys.argv[2], set(sys.argv[3:])
wanted = re.compile(r"(app|cmdline|fileutils|platform|tests/support)/(?:[^/]+/)*[^/]*\.cc")
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if wanted.fullmatch(rel) and rel not in pending and rel not in seen:
        seen.add(rel)
        print(rel)
PY
)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no sources found in $build/compile_commands.json" >&2
  exit 1
fi

# run-clang-tidy takes each argument as a pattern on the file's path.
patterns=()
for f in "${files[@]}"; do patterns+=("^$root/${f//./\\.}\$"); done
log="$build/tidy.log"
status=0
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "${patterns[@]}" >"$log" 2>&1 || status=$?
# Its colours and its per-file chatter out; the findings stay.
sed -e 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -Ev '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|Suppressed [0-9]+ warnings|Use -header-filter|Error while processing)' >"$log.findings" || true
echo "tidy: ${#files[@]} files"
if [ "$status" -ne 0 ]; then
  cat "$log.findings" >&2
  echo "tidy: findings above (full output in $log)" >&2
  exit 1
fi
