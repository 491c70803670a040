#!/usr/bin/env bash
# Installs, with apt-get, whatever of the given package groups is missing.
#   run:   what scripts/run.sh needs to build the tool (cmake, ninja, g++)
#   build: what the POSIX build with its unit tests needs
#   fuzz:  clang with its libFuzzer and sanitizer runtimes
#   test:  all of the above, the Windows cross build, Wine and Unicode's data
#          (the case-fold table is checked against it), what the package
#          test needs (dpkg-dev, file) and tries the packages with (lintian,
#          zsh, fish), GNU time for the benchmark's checks, clang with
#          clang-tidy for the clang and tidy suites, clang-format for the
#          format suite, pyflakes for the py-lint suite, libfuse3 (and pkg-config)
#          for the benchmark's slow file system, git and PostgreSQL 15 for the
#          protections' tests on real repositories and a real cluster
#   bench: what the benchmark runs beside the tool (rmlint) and needs for its
#          slow file system and its checks (libfuse3, pkg-config, GNU time)
# Without apt-get (a system other than Debian or Ubuntu), or as a user who
# is neither root nor has sudo, it names what is missing and stops.
set -euo pipefail

run_pkgs=(cmake ninja-build g++)
build_pkgs=("${run_pkgs[@]}" gcc googletest python3)
fuzz_pkgs=(cmake ninja-build clang libclang-rt-14-dev)
bench_pkgs=(rmlint libfuse3-dev fuse3 pkg-config time)
test_pkgs=(g++-mingw-w64-x86-64 wine64 util-linux unicode-data mount e2fsprogs lintian zsh fish dpkg-dev file time clang
           clang-tidy clang-format pyflakes3 libfuse3-dev fuse3 pkg-config git postgresql-15)

want=()
for group in "$@"; do
  case "$group" in
    run) want+=("${run_pkgs[@]}") ;;
    build) want+=("${build_pkgs[@]}") ;;
    fuzz) want+=("${fuzz_pkgs[@]}") ;;
    bench) want+=("${build_pkgs[@]}" "${bench_pkgs[@]}") ;;
    test) want+=("${build_pkgs[@]}" "${fuzz_pkgs[@]}" "${test_pkgs[@]}") ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
if command -v dpkg-query >/dev/null; then
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
else
  missing=("${want[@]}")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "Missing: ${missing[*]} (Debian's package names)." >&2
  echo "apt-get is not there: install these with your system's package manager, then run this again." >&2
  exit 1
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing: ${missing[*]}." >&2
    echo "Installing them needs root, and sudo is not there: run, as root," >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "then run this again." >&2
    exit 1
  fi
  SUDO=sudo
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
