#!/usr/bin/env bash
# Builds V-KAR and runs build/vkar in the current directory (where vkar.cnf is read).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target vkar -j"$(nproc)" >/dev/null
exec "$here/build/vkar"
