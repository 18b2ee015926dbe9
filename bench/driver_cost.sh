#!/usr/bin/env bash
# What the Zmodem driver (drivers/DSZ) costs beside bare lrzsz doing the same transfer: both
# run on the near end of an unthrottled socat pseudo-terminal pair, with lrzsz on the far end;
# an 8 MiB file and a 1-byte file, sent and received, the two taken in turn, round after round.
# Prints the median wall time of each, the ratio bare / driver (1.00: no cost) and the fixed
# cost (driver minus bare for the 1-byte file).
#
#   bash bench/driver_cost.sh [--runs N] [--log FILE] [--drivers DIR]
#
# --runs N: rounds (default 5). What the programs printed goes to FILE (default: a temporary
# file in TMPDIR, removed after a run that succeeds and kept, its name printed, after one that
# fails). DIR: the drivers' directory of a build tree or an installed tree (default
# build/drivers of this checkout, made by `cmake --build --preset release`). Relative names are
# the caller's: they are made absolute before the bench changes directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
log=""
drivers=$here/build/drivers
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --drivers) drivers=$2; shift 2 ;;
    *) echo "usage: bash bench/driver_cost.sh [--runs N] [--log FILE] [--drivers DIR]" >&2; exit 2 ;;
  esac
done
# The transfers run in directories of their own: a name relative to the caller's directory is
# made absolute while that is still the current one.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
drivers=$(absolute "$drivers")
[ -z "$log" ] || log=$(absolute "$log")
[ -x "$drivers/DSZ" ] ||
  { echo "driver_cost: no built drivers in $drivers (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
for tool in socat sz rz; do
  command -v "$tool" >/dev/null || { echo "driver_cost: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vkar-driver-cost.XXXXXX")
# The log is kept outside the work directory, which goes at the end: a failure names it, and it
# must still be there to be read.
own_log=""
if [ -z "$log" ]; then
  log=$(mktemp "${TMPDIR:-/tmp}/vkar-driver-cost-log.XXXXXX")
  own_log=$log
fi
: >"$log"
pair=""
far_end=""
# The far end and the pair are stopped here, so their statuses are no failure of the bench. The
# bench's own log goes only after a run that succeeded.
cleanup() {
  local status=$?
  for child in $far_end $pair; do
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  done
  rm -rf "$work"
  if [ -n "$own_log" ]; then
    if [ "$status" -eq 0 ]; then
      rm -f "$own_log"
    else
      echo "driver_cost: what the programs printed is kept in $own_log" >&2
    fi
  fi
}
trap cleanup EXIT

mkdir -p "$work/near" "$work/far" "$work/files"
head -c $((8 * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
printf x >"$work/files/one.bin"
socat PTY,link="$work/line",raw,echo=0 PTY,link="$work/far-line",raw,echo=0 2>>"$log" &
pair=$!
for _ in $(seq 100); do [ -e "$work/line" ] && [ -e "$work/far-line" ] && break; sleep 0.05; done
line=$work/line
stty raw -echo -ixon -ixoff min 0 time 0 <"$line"

# The far end: an lrzsz program in its directory, on the line through socat's pipes (as a modem
# would pass the bytes), in the background.
start_far() {
  (cd "$work/far" && exec socat FILE:"$work/far-line",raw,echo=0 EXEC:"$*") >>"$log" 2>&1 &
  far_end=$!
}

# One transfer, timed: $1 send or receive, $2 bare or driver, $3 the file. Sets seconds; the far end it started is in far_end until it has ended, for the clean-up.
transfer() {
  local way=$1 how=$2 file=$3 start end
  rm -rf "$work/near/"* "$work/far/"*
  timeout 1 cat <"$line" >/dev/null || true  # what an earlier run left on the line
  if [ "$way" = send ]; then
    cp "$work/files/$file" "$work/near/"
    start_far rz --binary
  else
    cp "$work/files/$file" "$work/far/"
    start_far sz --binary "$file"
  fi
  echo "== $way $how $file" >>"$log"
  # The far end is up and waiting before the clock starts: the near end's own start is timed,
  # not hidden behind the far end's.
  sleep 0.3
  start=$EPOCHREALTIME
  (
    cd "$work/near"
    if [ "$how" = bare ]; then
      # The program as the driver runs it, on the line the driver opens.
      if [ "$way" = send ]; then
        sz --binary -vv -- "$file" 0<>"$line" 1>&0
      else
        rz --binary --rename -vv 0<>"$line" 1>&0
      fi
    else
      if [ "$way" = send ]; then
        VKAR_PORT2=$line "$drivers/DSZ" port 2 sz "$file" </dev/null
      else
        VKAR_PORT2=$line "$drivers/DSZ" port 2 rz </dev/null
      fi
    fi
  ) >>"$log" 2>&1 || { echo "driver_cost: $way $how $file failed (see $log)" >&2; exit 1; }
  end=$EPOCHREALTIME
  # sz's closing "OO" can be lost as it ends; the driver says it again, and so does the bench
  # after bare sz (untimed), or the far end would wait half a minute for it.
  [ "$way.$how" = send.bare ] && printf OO >"$line"
  wait "$far_end" || true
  far_end=""
  local arrived=$work/far/$file
  [ "$way" = receive ] && arrived=$work/near/$file
  cmp -s "$arrived" "$work/files/$file" ||
    { echo "driver_cost: $way $how $file: the file did not arrive whole (see $log)" >&2; exit 1; }
  seconds=$(awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", end - start }')
}

declare -A times
fixed=()
for round in $(seq 1 "$runs"); do
  echo "driver beside bare lrzsz: round $round of $runs ..." >&2
  for file in big.bin one.bin; do
    for way in send receive; do
      # Bare first in odd rounds, the driver first in even ones.
      order="bare driver"
      [ $((round % 2)) -eq 0 ] && order="driver bare"
      for how in $order; do
        transfer "$way" "$how" "$file"
        times[$way.$how.$file]+="$seconds "
      done
    done
  done
done

median() {
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '
    { v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "$drivers/DSZ beside bare lrzsz on an unthrottled socat pty pair, lrzsz $(sz --version 2>&1 | sed -n '1s/.* //p')"
echo "median wall time of $runs runs each, the two taken in turn; ratio = bare / driver (1.00: no cost)"
echo
printf '%-22s %12s %12s %8s\n' "transfer" "bare s" "driver s" "ratio"
for file in big.bin one.bin; do
  for way in send receive; do
    bare=$(median "${times[$way.bare.$file]}")
    driver=$(median "${times[$way.driver.$file]}")
    label="$way $([ "$file" = big.bin ] && echo "8 MiB" || echo "1 byte")"
    awk -v label="$label" -v bare="$bare" -v driver="$driver" \
      'BEGIN { printf "%-22s %12.3f %12.3f %8.2f\n", label, bare, driver, bare / driver }'
    if [ "$file" = one.bin ]; then
      fixed+=("$way $(awk -v bare="$bare" -v driver="$driver" 'BEGIN { printf "%.1f", (driver - bare) * 1000 }') ms")
    fi
  done
done
echo
echo "fixed cost of the driver (1-byte file, driver minus bare): ${fixed[0]}, ${fixed[1]}"
