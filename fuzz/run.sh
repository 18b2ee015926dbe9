#!/usr/bin/env bash
# Builds the fuzz targets with clang in /tmp and runs each for N seconds (default 20):
#   bash fuzz/run.sh [seconds]
# Each target keeps its corpus in /tmp/vkar-fuzz/corpus/<target>, so later runs go on from
# what earlier ones found. A crash leaves its input in /tmp/vkar-fuzz/ and fails the run.
set -euo pipefail
seconds=${1:-20}
here=$(cd "$(dirname "$0")" && pwd)
build=/tmp/vkar-fuzz
compiler=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$compiler" ]; then
  echo "clang++ is needed for libFuzzer (Debian: apt-get install clang libclang-rt-dev)" >&2
  exit 1
fi

cmake -S "$here" -B "$build/build" -DCMAKE_CXX_COMPILER="$compiler" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A few usual inputs to start from when a corpus is new.
seed() {
  local dir="$build/corpus/$1"; shift
  mkdir -p "$dir"
  [ -n "$(ls -A "$dir")" ] && return 0
  local i=0
  for input in "$@"; do printf '%b' "$input" >"$dir/seed$i"; i=$((i + 1)); done
}
seed fuzz_configuration_reader '2\r\nNO\r\n' '2,NO\r\n' '2 \t,"N,O"\n\r' '2\n\nYES\x1a'
seed fuzz_number_scan '\0002400' '\000&HFFFF' '\001 -1.5D+3x' '\000.5E-306'

status=0
for target in fuzz_number_scan fuzz_number_text fuzz_configuration_reader; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target, ${seconds} s =="
  if ! (cd "$build" && "$build/build/$target" -max_total_time="$seconds" -print_final_stats=1 \
          "$corpus" 2>&1 | tail -n 25); then
    status=1
  fi
done
exit $status
