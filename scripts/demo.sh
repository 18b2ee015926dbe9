#!/usr/bin/env bash
# The demo: PROGRAM (build/vkar) runs in RUN_DIR/demo, a fresh copy of demo/work, whose port 2 is
# one end of a loopback serial line, a socat pseudo-terminal pair. On the other end the demo's
# remote system (demo/peer) receives what V-KAR sends into RUN_DIR/remote and sends a file when
# V-KAR receives. Everything started here is stopped when V-KAR ends, however it ends.
#
# Usage: demo.sh PROGRAM RUN_DIR    (RUN_DIR is made anew)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { echo "usage: demo.sh PROGRAM RUN_DIR" >&2; exit 2; }
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rm -rf "$2"
mkdir -p "$2/line"
run=$(cd "$2" && pwd)
cp -R "$here/demo/work" "$run/demo"
cp -R "$here/demo/remote" "$run/remote"

helpers=()  # the remote system first, then the line: stopped in this order
# shellcheck disable=SC2317  # run by the EXIT trap
stop_helpers() {
  local pid
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  helpers=()
}
trap stop_helpers EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

socat PTY,link="$run/line/port2",raw,echo=0 PTY,link="$run/line/remote",raw,echo=0 \
  </dev/null >"$run/socat.log" 2>&1 &
socat_pid=$!
for _ in $(seq 100); do
  [ -e "$run/line/port2" ] && [ -e "$run/line/remote" ] && break
  kill -0 "$socat_pid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -e "$run/line/port2" ] || ! [ -e "$run/line/remote" ]; then
  kill "$socat_pid" 2>/dev/null || true
  echo "run.sh: socat did not make the loopback line; see $run/socat.log" >&2
  exit 1
fi
"$here/demo/peer" "$run/line/remote" "$run/remote" "$run/remote/welcome.txt" </dev/null 2>"$run/peer.log" &
helpers=("$!" "$socat_pid")

status=0
(cd "$run/demo" && VKAR_PORT2="$run/line/port2" "$program") || status=$?
exit "$status"
