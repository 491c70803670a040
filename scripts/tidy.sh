#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy, and cmdline/.clang-tidy for the
# parser) over every .cc of app/ (and its sub-folders), cmdline/, fileutils/,
# platform/ and tests/support/: those the clang build compiles with that
# build's compile commands, and the Windows-only files (platform-win32.cc,
# path_calls-win32.cc and their test) as the Windows build compiles them,
# for the mingw-w64 target with its headers, and the fuzz targets (*/fuzz/,
# built only by scripts/fuzz.sh) with the flags they need. Exits non-zero on
# any finding outside the pending files and prints the findings.
#   scripts/tidy.sh
# The build directories are build/clang (the `clang` preset) and
# build/tidy-win32 (the Windows toolchain, configured only), configured here
# when they have no compile commands yet.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/clang"
win_build="$root/build/tidy-win32"

# Files (or folders, ending in "/"; or a file name without its ending,
# for the .h, .cc and _test.cc of that name) that another change is taking apart at
# the moment: neither tidied nor reported, also where their headers are
# included from elsewhere; tidied again once it has landed.
pending=()

if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset clang -DVACORA_TESTS=ON >/dev/null
fi
if [ ! -f "$win_build/compile_commands.json" ]; then
  cmake -S "$root" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVACORA_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

# The sources of a compile database that are ours and not pending; with
# --only, just those that match the pattern.
sources() {
  python3 - "$root" "$@" "${pending[@]}" <<'PY'
import json, os, re, sys
root, db, only, pending = sys.argv[1], sys.argv[2], sys.argv[3], tuple(sys.argv[4:])
wanted = re.compile(r"(app|cmdline|fileutils|platform|tests/support)/(?:[^/]+/)*[^/]*\.cc")
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if wanted.fullmatch(rel) and re.search(only, rel) and not rel.startswith(pending) and rel not in seen:
        seen.add(rel)
        print(rel)
PY
}
mapfile -t files < <(sources "$build/compile_commands.json" '.')
mapfile -t win_files < <(sources "$win_build/compile_commands.json" '[-_]win32(_test)?\.cc$')
if [ ${#files[@]} -eq 0 ] || [ ${#win_files[@]} -eq 0 ]; then
  echo "tidy: no sources found in $build or $win_build" >&2
  exit 1
fi

# The mingw-w64 compiler's C++ library headers: clang finds the mingw-w64
# C headers for the target itself, but not the C++ ones of Debian's
# cross g++.
mingw_args=(-extra-arg=--target=x86_64-w64-mingw32)
while read -r dir; do
  case "$dir" in */include/c++*) mingw_args+=("-extra-arg=-isystem$dir") ;; esac
done < <(x86_64-w64-mingw32-g++-posix -std=c++20 -E -v -x c++ /dev/null 2>&1 |
         sed -n '/<\.\.\.> search starts/,/End of search/p' | sed 's/^ *//')

# run-clang-tidy takes each argument as a pattern on the file's path.
patterns() { for f in "$@"; do printf '%s\n' "^$root/${f//./\\.}\$"; done; }
log="$build/tidy.log"
: >"$log"
mapfile -t native_patterns < <(patterns "${files[@]}")
mapfile -t win_patterns < <(patterns "${win_files[@]}")
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "${native_patterns[@]}" >>"$log" 2>&1 || true
run-clang-tidy -p "$win_build" -quiet -j "$(nproc)" "${mingw_args[@]}" "${win_patterns[@]}" >>"$log" 2>&1 || true
mapfile -t fuzz_files < <(git ls-files -- '*/fuzz/*.cc' 2>/dev/null || find . -path '*/fuzz/*.cc' | sed 's|^\./||')
for f in "${fuzz_files[@]}"; do
  clang-tidy -quiet "$root/$f" -- -std=c++20 -I"$root" >>"$log" 2>&1 || true
done

# The findings, each with its notes, without colours, per-file chatter and
# the findings in pending files; the same finding from two files once.
status=0
python3 - "$root" "$log" "${pending[@]}" >"$log.findings" <<'PY' || status=$?
import re, sys
root, log, pending = sys.argv[1] + "/", sys.argv[2], tuple(sys.argv[3:])
text = re.sub(r"\x1b\[[0-9;]*m", "", open(log, errors="replace").read())
chatter = re.compile(r"^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|"
                     r"Suppressed [0-9]+ warnings|Use -header-filter|Error while processing|"
                     r"[0-9]+ warnings? treated as errors?$|Running clang-tidy|Applying fixes)")
start = re.compile(r"^(\S[^:]*):\d+:\d+: (error|warning): ")
findings, current, seen = [], None, set()
for line in text.splitlines():
    if chatter.match(line):
        current = None
        continue
    m = start.match(line)
    if m:
        path = m.group(1)
        rel = path[len(root):] if path.startswith(root) else path
        current = None if rel.startswith(pending) else []
        if current is not None and line not in seen:
            seen.add(line)
            findings.append(current)
        else:
            current = None
    if current is not None:
        current.append(line)
for f in findings:
    print("\n".join(f))
sys.exit(1 if findings else 0)
PY
echo "tidy: ${#files[@]} files, ${#win_files[@]} for the mingw-w64 target, ${#fuzz_files[@]} fuzz targets (pending: ${pending[*]:-none})"
if [ "$status" -ne 0 ]; then
  cat "$log.findings" >&2
  echo "tidy: findings above (full output in $log)" >&2
  exit 1
fi
# A file that did not compile fails the run, pending or not.
if grep -q 'clang-diagnostic-error' "$log"; then
  sed -e 's/\x1b\[[0-9;]*m//g' "$log" | grep -E 'clang-diagnostic-error' >&2
  echo "tidy: clang-tidy could not read a file (full output in $log)" >&2
  exit 1
fi
