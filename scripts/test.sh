#!/usr/bin/env bash
# Builds everything and runs every test: once as released, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests that exercise the threads (the sound tests and the
# end-to-end programs) once more under ThreadSanitizer; any report fails the run. Checks the
# shell scripts, the manual, and that the program builds alone, without the test libraries, as a
# package build makes it. With clang there, every fuzz target runs for about 20 s (a crash, a
# leak or a hang fails the run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
# How many builds and tests run at once: --jobs N, or VKAR_JOBS, else one per processor.
jobs=${VKAR_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=${2:-}; shift $(($# > 1 ? 2 : 1)) ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    *) echo "usage: bash scripts/test.sh [--jobs N]" >&2; exit 2 ;;
  esac
done
case $jobs in '' | *[!0-9]* | 0) echo "test.sh: the job count must be a whole number from 1, not '$jobs'" >&2; exit 2 ;; esac

# Each build is a preset of CMakePresets.json, to be run alone by its name as well:
#   cmake --preset NAME && cmake --build --preset NAME -j && ctest --preset NAME -j
run_suite() {
  local preset=$1
  (cd "$here" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$jobs" &&
    ctest --preset "$preset" -j"$jobs")
}

echo "== the scripts =="
(cd "$here" && shellcheck doc/examples/DSZ demo/peer scripts/*.sh)
echo "== the manual =="
mandoc -Tlint -Wwarning "$here/vkar.1"
echo "== the program alone =="
(cd "$here" && cmake --preset program >/dev/null && cmake --build --preset program -j"$jobs" >/dev/null)
if grep -Eq '^(GTest_DIR|VTERM_FOUND|pkgcfg_lib_VTERM)' "$here/build-program/CMakeCache.txt"; then
  echo "the program's build looked for a test library" >&2
  exit 1
fi
echo "== tests =="
run_suite release
echo "== tests under ASan and UBSan =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite sanitize
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== the threads under ThreadSanitizer =="
# Every report goes to a file of its own (the programs run in pseudo-terminals, where nobody
# would read it): one file is a failure, whatever the tests said.
tsan="$here/build-tsan"
(cd "$here" && cmake --preset tsan >/dev/null && cmake --build --preset tsan -j"$jobs")
rm -rf "$tsan/reports" && mkdir -p "$tsan/reports"
export TSAN_OPTIONS="halt_on_error=1 log_path=$tsan/reports/report"
# ThreadSanitizer's memory layout needs the addresses unrandomised on newer kernels.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
(cd "$here" && "${norandom[@]}" ctest --preset tsan -j"$jobs")
unset TSAN_OPTIONS
if [ -n "$(ls -A "$tsan/reports")" ]; then
  cat "$tsan/reports"/* >&2
  echo "ThreadSanitizer reported the above" >&2
  exit 1
fi

if command -v clang++ >/dev/null; then
  echo "== fuzz targets, 20 s each =="
  bash "$here/fuzz/run.sh" 20
else
  echo "== no clang: the fuzz targets are not run =="
fi
