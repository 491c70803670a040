#!/usr/bin/env bash
# Installs, with apt-get, whatever of the given package groups is missing.
#   build: what the POSIX build needs
#   test:  the Windows cross build, Wine, and the fuzz and sanitizer tools
set -euo pipefail

build_pkgs=(cmake ninja-build g++ googletest python3)
test_pkgs=(g++-mingw-w64-x86-64 wine64 clang libclang-rt-14-dev util-linux)

want=()
for group in "$@"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    test) want+=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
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
