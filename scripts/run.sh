#!/usr/bin/env bash
# Builds V-KAR and shows it at work with real transfers and no modem (scripts/demo.sh): build/vkar
# runs in a fresh demo directory, build/demo-run/demo, whose port 2 is a loopback serial line to
# the demo's remote system, which keeps what it receives in build/demo-run/remote.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" program
# A first build makes the program alone (no test libraries needed); a build directory the tests
# have set up keeps its tests.
testing=()
[ -f "$here/build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null
cmake --build "$here/build" --target vkar -j"$(nproc)" >/dev/null

exec "$here/scripts/demo.sh" "$here/build/vkar" "$here/build/demo-run"
