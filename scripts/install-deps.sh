#!/usr/bin/env bash
# Installs, with apt-get, whatever of the given package groups is missing.
#   build: what the POSIX build needs
#   fuzz:  clang with its libFuzzer and sanitizer runtimes
#   test:  all of the above, the Windows cross build, Wine and Unicode's data
#          (the case-fold table is checked against it), what the package
#          test needs (dpkg-dev, file) and tries the packages with (lintian,
#          zsh, fish), GNU time for the benchmark's checks, and clang with
#          clang-tidy for the clang and tidy suites, libfuse3 (and pkg-config)
#          for the benchmark's slow file system
set -euo pipefail

build_pkgs=(cmake ninja-build gcc g++ googletest python3)
fuzz_pkgs=(cmake ninja-build clang libclang-rt-14-dev)
test_pkgs=(g++-mingw-w64-x86-64 wine64 util-linux unicode-data mount e2fsprogs lintian zsh fish dpkg-dev file time clang
           clang-tidy libfuse3-dev fuse3 pkg-config)

want=()
for group in "$@"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    fuzz) want+=("${fuzz_pkgs[@]}") ;;
    test) want+=("${build_pkgs[@]}" "${fuzz_pkgs[@]}" "${test_pkgs[@]}") ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
