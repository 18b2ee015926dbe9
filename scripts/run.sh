#!/usr/bin/env bash
# Builds V-KAR and runs build/vkar in the current directory (where vkar.cnf is read).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" program
# A first build makes the program alone (no test libraries needed); a build directory the tests
# have set up keeps its tests.
testing=()
[ -f "$here/build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null
cmake --build "$here/build" --target vkar -j"$(nproc)" >/dev/null
exec "$here/build/vkar"
