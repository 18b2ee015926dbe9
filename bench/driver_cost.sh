#!/usr/bin/env bash
# What the Zmodem driver (drivers/DSZ) costs beside bare lrzsz doing the same transfer: both
# run on the near end of an unthrottled socat pseudo-terminal pair, with lrzsz on the far end,
# the two taken in turn, round after round. The transfers:
#
#   send 1 byte, receive 1 byte          the fixed cost (driver minus bare)
#   receive 500 and 5,000 1-byte files   the cost a file: ratio bare / driver, ms a file
#   receive 64 MiB                       ratio bare / driver; the driver's own CPU beside rz's
#   receive 1 byte into a directory of 100,000 files, and a file `one` beside one, one.1 ...
#   one.99999                            beside the same receive into an empty directory
#
# Each is timed from outside by bench/process_cpu, which also reads the CPU time of the driver's
# own process apart from that of its children (rz). Prints the median of each, the ratio bare /
# driver (1.00: no cost) and the differences.
#
#   bash bench/driver_cost.sh [--runs N] [--quick] [--big MiB] [--batches "N M"] [--crowd N]
#                             [--log FILE] [--drivers DIR] [--meter PROGRAM]
#
# --runs N: rounds (default 5). --quick: 3 rounds, 8 MiB, batches of 100 and 1,000, a crowd of
# 10,000 (any option after it still counts). --big, --batches, --crowd: those sizes by
# themselves. What the programs printed goes to FILE (default: a temporary file in TMPDIR,
# removed after a run that succeeds and kept, its name printed, after one that fails). DIR: the
# drivers' directory of a build tree or an installed tree (default build/drivers of this
# checkout, made by `cmake --build --preset release`). PROGRAM: bench/process_cpu of a build
# tree (default build/bench/process_cpu). Relative names are the caller's: they are made
# absolute before the bench changes directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
big=64
batches="500 5000"
crowd=100000
log=""
drivers=$here/build/drivers
meter=$here/build/bench/process_cpu
usage="usage: bash bench/driver_cost.sh [--runs N] [--quick] [--big MiB] [--batches \"N M\"] [--crowd N] [--log FILE] [--drivers DIR] [--meter PROGRAM]"
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --quick) runs=3; big=8; batches="100 1000"; crowd=10000; shift ;;
    --big) big=$2; shift 2 ;;
    --batches) batches=$2; shift 2 ;;
    --crowd) crowd=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --drivers) drivers=$2; shift 2 ;;
    --meter) meter=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
# The transfers run in directories of their own: a name relative to the caller's directory is
# made absolute while that is still the current one.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
drivers=$(absolute "$drivers")
meter=$(absolute "$meter")
[ -z "$log" ] || log=$(absolute "$log")
[ -x "$drivers/DSZ" ] ||
  { echo "driver_cost: no built drivers in $drivers (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
[ -x "$meter" ] ||
  { echo "driver_cost: no $meter (cmake --build --preset release --target process_cpu)" >&2; exit 1; }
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

# The drivers' port locks go in a directory of the bench's own, never in another run's way, and
# their transfer log in a file of its own: written as ever, the user's own log left alone.
export VKAR_LOCK_DIR=$work/lock VKAR_LOG=$work/transfers.log
mkdir -p "$work/lock" "$work/near" "$work/batches" "$work/far" "$work/files" "$work/crowd" "$work/beside"
echo "driver_cost: making the files and the crowded directories ..." >&2
head -c $((big * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
printf x >"$work/files/one.bin"
printf x >"$work/files/one"
for count in $batches; do
  mkdir -p "$work/files/batch$count"
  for file in $(seq -f 'f%06g' 1 "$count"); do printf x >"$work/files/batch$count/$file"; done
done
(cd "$work/crowd" && seq -f 'c%06g' 1 "$crowd" | xargs -r touch)
(cd "$work/beside" && touch one && seq -f 'one.%g' 1 $((crowd - 1)) | xargs -r touch)
socat PTY,link="$work/line",raw,echo=0 PTY,link="$work/far-line",raw,echo=0 2>>"$log" &
pair=$!
for _ in $(seq 100); do [ -e "$work/line" ] && [ -e "$work/far-line" ] && break; sleep 0.05; done
line=$work/line
stty raw -echo -ixon -ixoff min 0 time 0 <"$line"

# The far end: an lrzsz program in directory $1, on the line through socat's pipes (as a modem
# would pass the bytes), in the background; the rest is its command line, for sh.
start_far() {
  local dir=$1; shift
  (cd "$dir" && exec socat FILE:"$work/far-line",raw,echo=0 SYSTEM:"exec $*") >>"$log" 2>&1 &
  far_end=$!
}

# The names in a directory, one a line, sorted bytewise.
names() { (cd "$1" && LC_ALL=C ls -A) | LC_ALL=C sort; }

# The transfers: name | way | what the far end sends (in files/) | the near directory | files
cases=(
  "send1|send|one.bin|near|1"
  "receive1|receive|one.bin|near|1"
)
# The batches arrive in a directory of their own: the thousands of files removed after each
# would slow the next file made beside them (the file system passes over inodes freed just
# before), and the 1-byte receive into near/ is the others' baseline.
for count in $batches; do cases+=("batch$count|receive|batch$count|batches|$count"); done
cases+=(
  "big|receive|big.bin|near|1"
  "crowd|receive|one.bin|crowd|1"
  "beside|receive|one|beside|1"
)

# One transfer, measured: $1 the case's line of cases, $2 bare or driver. Adds its figures to
# the arrays; the far end it started is in far_end until it has ended, for the clean-up.
declare -A wall self children
transfer() {
  local name way sent near count how=$2
  IFS='|' read -r name way sent near count <<<"$1"
  local nearDir=$work/$near figures=$work/figures
  names "$nearDir" >"$work/before"
  timeout 1 cat <"$line" >/dev/null || true  # what an earlier run left on the line
  if [ "$way" = send ]; then
    cp "$work/files/$sent" "$nearDir/"
    names "$nearDir" >"$work/before"
    start_far "$work/far" rz --binary
  elif [ -d "$work/files/$sent" ]; then
    start_far "$work/files/$sent" sz --binary 'f*'
  else
    start_far "$work/files" sz --binary "$sent"
  fi
  echo "== $name $how" >>"$log"
  : >"$figures"
  # The far end is up and waiting before the clock starts: the near end's own start is timed,
  # not hidden behind the far end's.
  sleep 0.3
  (
    cd "$nearDir"
    if [ "$how" = bare ]; then
      # The program as the driver runs it, on the line the driver opens.
      if [ "$way" = send ]; then
        "$meter" "$figures" sz --binary -vv -- "$sent" 0<>"$line" 1>&0
      else
        "$meter" "$figures" rz --binary --rename -vv 0<>"$line" 1>&0
      fi
    else
      if [ "$way" = send ]; then
        VKAR_PORT2=$line "$meter" "$figures" "$drivers/DSZ" port 2 sz "$sent" </dev/null
      else
        VKAR_PORT2=$line "$meter" "$figures" "$drivers/DSZ" port 2 rz </dev/null
      fi
    fi
  ) >>"$log" 2>&1 || { echo "driver_cost: $name $how failed (see $log)" >&2; exit 1; }
  # sz's closing "OO" can be lost as it ends; the driver says it again, and so does the bench
  # after bare sz (untimed), or the far end would wait half a minute for it.
  [ "$way.$how" = send.bare ] && printf OO >"$line"
  wait "$far_end" || true
  far_end=""
  check_arrived "$name" "$how" "$way" "$sent" "$nearDir" "$count"
  local figure
  read -r _ figure _ _ _ _ _ _ <"$figures" && wall[$name.$how]+="$figure "
  read -r _ _ _ figure _ _ _ _ <"$figures" && self[$name.$how]+="$figure "
  read -r _ _ _ _ _ figure _ _ <"$figures" && children[$name.$how]+="$figure "
}

# Whether what was sent arrived whole, and the near directory as it was before, the arrivals
# gone.
check_arrived() {
  local name=$1 how=$2 way=$3 sent=$4 nearDir=$5 count=$6
  if [ "$way" = send ]; then
    cmp -s "$work/far/$sent" "$work/files/$sent" ||
      { echo "driver_cost: $name $how: the file did not arrive whole (see $log)" >&2; exit 1; }
    rm -rf "${work:?}/far/"* "${nearDir:?}/$sent"
    return
  fi
  names "$nearDir" | LC_ALL=C comm -13 "$work/before" - >"$work/new"
  local arrived
  arrived=$(wc -l <"$work/new")
  local whole=yes
  if [ "$arrived" -ne "$count" ]; then
    whole=no
  elif [ -d "$work/files/$sent" ]; then
    [ "$(cd "$nearDir" && xargs -r -d '\n' cat -- <"$work/new" | wc -c)" -eq "$count" ] || whole=no
  else
    cmp -s "$nearDir/$(cat "$work/new")" "$work/files/$sent" || whole=no
  fi
  [ $whole = yes ] ||
    { echo "driver_cost: $name $how: $arrived new names, not the $count files whole (see $log)" >&2; exit 1; }
  (cd "$nearDir" && xargs -r -d '\n' rm -rf -- <"$work/new")
}

for round in $(seq 1 "$runs"); do
  echo "driver beside bare lrzsz: round $round of $runs ..." >&2
  for each in "${cases[@]}"; do
    # Bare first in odd rounds, the driver first in even ones.
    order="bare driver"
    [ $((round % 2)) -eq 0 ] && order="driver bare"
    for how in $order; do transfer "$each" "$how"; done
  done
done

median() {
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '
    { v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The median wall time of a case: $1 the case, $2 bare or driver.
at() { median "${wall[$1.$2]}"; }
# awk on the figures given as name=value.
calc() { local expr=$1; shift; awk "${@/#/-v}" "BEGIN { $expr }" /dev/null; }

label() {
  case $1 in
    send1) echo "send 1 byte" ;;
    receive1) echo "receive 1 byte" ;;
    batch*) echo "receive ${1#batch} 1-byte files" ;;
    big) echo "receive $big MiB" ;;
    crowd) echo "receive 1 byte among $crowd" ;;
    beside) echo "receive one beside one.$((crowd - 1))" ;;
  esac
}

echo "$drivers/DSZ beside bare lrzsz on an unthrottled socat pty pair, lrzsz $(sz --version 2>&1 | sed -n '1s/.* //p')"
echo "median of $runs runs each, the two taken in turn; load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "ratio = bare / driver (1.00: no cost)"
echo
printf '%-34s %10s %10s %7s %12s\n' "transfer" "bare s" "driver s" "ratio" "driver-bare"
for each in "${cases[@]}"; do
  IFS='|' read -r name _ _ _ _ <<<"$each"
  calc 'printf "%-34s %10.4f %10.4f %7.3f %9.2f ms\n", label, bare, driver, bare / driver, (driver - bare) * 1000' \
    label="$(label "$name")" bare="$(at "$name" bare)" driver="$(at "$name" driver)"
done
echo
echo "fixed cost of the driver (driver minus bare, 1 byte):" \
  "receive $(calc 'printf "%.2f", (d - b) * 1000' b="$(at receive1 bare)" d="$(at receive1 driver)") ms," \
  "send $(calc 'printf "%.2f", (d - b) * 1000' b="$(at send1 bare)" d="$(at send1 driver)") ms"
per_file=()
for count in $batches; do
  bare_ms=$(calc 'printf "%.3f", b / n * 1000' b="$(at "batch$count" bare)" n="$count")
  driver_ms=$(calc 'printf "%.3f", d / n * 1000' d="$(at "batch$count" driver)" n="$count")
  per_file+=("$count files: bare $bare_ms ms, driver $driver_ms ms")
done
echo "a file of a batch:"
printf '  %s\n' "${per_file[@]}"
echo "receive $big MiB, CPU seconds (median): the driver's own process $(median "${self[big.driver]}")," \
  "its rz $(median "${children[big.driver]}"); bare rz $(median "${self[big.bare]}")" \
  "(driver's own / its rz: $(calc 'printf "%.3f", (r > 0) ? s / r : 0' s="$(median "${self[big.driver]}")" r="$(median "${children[big.driver]}")"))"
for how in bare driver; do
  echo "$how, over the same receive into an empty directory:" \
    "among $crowd files $(calc 'printf "%+.2f", (c - e) * 1000' c="$(at crowd "$how")" e="$(at receive1 "$how")") ms," \
    "beside one.$((crowd - 1)) $(calc 'printf "%+.2f", (c - e) * 1000' c="$(at beside "$how")" e="$(at receive1 "$how")") ms"
done
