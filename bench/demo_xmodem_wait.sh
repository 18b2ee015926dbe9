#!/usr/bin/env bash
# How long the demo's W, r waits for its first Xmodem block: the demo's remote system
# (demo/peer) on the far end of a socat pseudo-terminal pair, rx on the near end as wxterm runs
# it, receiving the demo's welcome file, round after round. Prints the median time from rx's
# start to its report of the first block, and to its end (rx waits a second after the sender's
# end for another).
#
#   bash bench/demo_xmodem_wait.sh [--runs N]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bash bench/demo_xmodem_wait.sh [--runs N]" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vkar-demo-wait.XXXXXX")
pids=()
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/remote" "$work/in"
cp "$here/demo/remote/welcome.txt" "$work/remote/"
socat PTY,link="$work/near",raw,echo=0 PTY,link="$work/far",raw,echo=0 </dev/null >"$work/socat.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [ -e "$work/near" ] && [ -e "$work/far" ] && break; sleep 0.1; done
"$here/demo/peer" "$work/far" "$work/remote" "$work/remote/welcome.txt" </dev/null 2>"$work/peer.log" &
pids=("$!" "${pids[@]}")
stty -F "$work/near" raw -echo

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$work/first"
: >"$work/whole"
for round in $(seq "$runs"); do
  rm -f "$work/in/got.txt"
  : >"$work/rx.log"
  # The peer listens for a few seconds at a time: each round starts once it has been quiet.
  sleep 4
  start=$(now)
  (cd "$work/in" && exec rx --binary --with-crc -vv got.txt <>"$work/near" >&0 2>"$work/rx.log") &
  rx=$!
  first=""
  while kill -0 "$rx" 2>/dev/null; do
    if [ -z "$first" ] && grep -q "Blocks received: 1" "$work/rx.log"; then
      first=$(now)
    fi
    sleep 0.01
  done
  wait "$rx"
  end=$(now)
  [ -n "$first" ] || first=$end
  echo "$first - $start" | bc >>"$work/first"
  echo "$end - $start" | bc >>"$work/whole"
  echo "round $round: first block $(tail -1 "$work/first") s, all $(tail -1 "$work/whole") s" >&2
done
printf 'demo W, r (%s rounds): first Xmodem block after %s s, the whole file after %s s (medians)\n' \
  "$runs" "$(median <"$work/first")" "$(median <"$work/whole")"
