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
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

echo "== the scripts =="
(cd "$here" && shellcheck drivers/* demo/peer scripts/*.sh)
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
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== the threads under ThreadSanitizer =="
# Every report goes to a file of its own (the programs run in pseudo-terminals, where nobody
# would read it): one file is a failure, whatever the tests said.
tsan="$here/build-tsan"
cmake -S "$here" -B "$tsan" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVKAR_SANITIZE_THREAD=ON >/dev/null
cmake --build "$tsan" -j"$jobs" --target sound_tests e2e_tests
rm -rf "$tsan/reports" && mkdir -p "$tsan/reports"
export TSAN_OPTIONS="halt_on_error=1 log_path=$tsan/reports/report"
# ThreadSanitizer's memory layout needs the addresses unrandomised on newer kernels.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
(cd "$tsan" && "${norandom[@]}" ctest -L '^(sound_tests|e2e_tests)$' --output-on-failure -j"$jobs" --timeout 300)
unset TSAN_OPTIONS
if [ -n "$(ls -A "$tsan/reports")" ]; then
  cat "$tsan/reports"/* >&2
  echo "ThreadSanitizer reported the above" >&2
  exit 1
fi

if command -v clang++ >/dev/null || command -v clang++-14 >/dev/null; then
  echo "== fuzz targets, 20 s each =="
  bash "$here/fuzz/run.sh" 20
else
  echo "== no clang: the fuzz targets are not run =="
fi
