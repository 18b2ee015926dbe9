#!/usr/bin/env bash
# Builds everything and runs every test: once as released, once under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run); checks the manual, and that the
# program builds alone, without the test libraries, as a package build makes it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

echo "== the manual =="
mandoc -Tlint -Wwarning "$here/vkar.1"
echo "== the program alone =="
cmake -S "$here" -B "$here/build-program" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$here/build-program" -j"$jobs" >/dev/null
if grep -Eq '^(GTest_DIR|VTERM_FOUND|pkgcfg_lib_VTERM)' "$here/build-program/CMakeCache.txt"; then
  echo "the program's build looked for a test library" >&2
  exit 1
fi
echo "== tests =="
run_suite "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests under ASan and UBSan =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$here/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVKAR_SANITIZE=ON
