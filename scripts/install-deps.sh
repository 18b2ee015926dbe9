#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; with "program", only what building
# the program itself needs (no test libraries); with "package", that and what making its Debian
# package needs. As root it runs apt-get itself; otherwise it prints the one line to run as root
# and stops.
set -euo pipefail

# The program: the compiler, CMake, the audio library and zlib (the drivers' CRC-32); lrzsz for
# the Zmodem and Xmodem drivers, socat for the run command's loopback serial line, util-linux for
# the drivers' flock on the port and libc-bin for the C.UTF-8 locale whose character widths the
# drivers count columns with (both essential in Debian, so always there).
packages=(cmake g++ make pkg-config libasound2-dev zlib1g-dev lrzsz socat util-linux libc-bin)
if [ "${1:-}" = package ]; then
  # cpack's Debian package: dpkg-shlibdeps (dpkg-dev) works out its dependencies from the
  # programs that file finds in it.
  packages+=(dpkg-dev file)
elif [ "${1:-}" != program ]; then
  # The tests: GoogleTest, libvterm for the end-to-end harness, mandoc to check the manual,
  # dpkg-dev and file for the Debian package cpack makes and lintian to judge it, clang and its
  # libFuzzer for the fuzz targets, shellcheck for the scripts, pv for a slow remote side in the
  # transfer tests, minicom, C-Kermit and picocom for the tests of V-KAR started from a terminal
  # program and of the locks they and the drivers take on a line.
  packages+=(libgtest-dev libgmock-dev libvterm-dev mandoc dpkg-dev file lintian clang libclang-rt-14-dev
             shellcheck pv minicom ckermit picocom)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "V-KAR needs these Debian packages; please run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
