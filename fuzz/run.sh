#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for N seconds (default 20):
#   bash fuzz/run.sh [seconds]
# Everything lives in build-fuzz/ of the checkout: the build, and each target's working corpus
# in build-fuzz/corpus/<target>, so later runs go on from what earlier ones found. Each run also
# reads the seeds kept in fuzz/corpus/<target>. A crash, a leak or a hang (one input running
# past 10 s) leaves its input in build-fuzz/ and fails the run.
set -euo pipefail
seconds=${1:-20}
here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build-fuzz"
if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed for libFuzzer (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

# The build is the preset "fuzz" of fuzz/CMakePresets.json, which builds by itself as well:
#   cd fuzz && cmake --preset fuzz && cmake --build --preset fuzz -j
mkdir -p "$build"
build=$(cd "$build" && pwd)
(cd "$here" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$(nproc)")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
# The targets are those the build defines, one name a line.
mapfile -t targets <"$build/build/fuzz_targets.txt"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$target-")
  # A music text plays the queue dry twice, once tick by tick: long texts only slow it down.
  [ "$target" = fuzz_play_music ] && options+=(-max_len=512)
  echo "== $target, ${seconds} s =="
  if ! "$build/build/$target" "${options[@]}" "$corpus" "$here/corpus/$target" 2>&1 | tail -n 25; then
    status=1
  fi
done
exit $status
