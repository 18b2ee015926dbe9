#!/usr/bin/env bash
# Builds V-KAR in release mode (in build-bench/ of this checkout), runs the measurements a few
# times over, and prints one table: each figure of build-bench/vkar as the median of its runs,
# and beside it, where the question is the same, the figure of Debian's dialog showing a menu of
# the same four entries, measured by the same programs in the same run (the two taken in turn).
# Then the Zmodem driver beside bare lrzsz on a socat pty pair, every transfer of
# bench/driver_cost.sh (one byte each way, batches of files, a large file with the driver's own
# CPU beside rz's, crowded directories), and how soon the demo's remote system sends its first Xmodem block (bench/demo_xmodem_wait.sh).
#
#   bash bench/run.sh [--runs N] [--seconds S] [--quick]
#
# --runs N: rounds of every measurement (default 5). --seconds S: length of each waiting phase
# (main menu, line editor; the hymn gets 3 S), default 5. --quick: 2 rounds of 2 s phases, and
# the driver's transfers at their small sizes (driver_cost.sh --quick). Everything each program printed is
# kept in build-bench/bench.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
seconds=5
quick=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --quick) runs=2; seconds=2; quick=(--quick); shift ;;
    *) echo "usage: bash bench/run.sh [--runs N] [--seconds S] [--quick]" >&2; exit 2 ;;
  esac
done

"$here/scripts/install-deps.sh"
if ! command -v dialog >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends dialog
  else
    echo "dialog is not installed, so only V-KAR is measured; to measure dialog beside it, run:" >&2
    echo "  sudo apt-get install -y dialog" >&2
  fi
fi
with_dialog=$(command -v dialog >/dev/null && echo yes || echo no)

build=$here/build-bench
programs=(vkar vkar_startup_time vkar_key_latency vkar_key_syscalls vkar_idle_cpu sound_tick_lateness sound_wav_cpu sound_alsa_wakeups process_cpu)
echo "building ${programs[*]} in $build (Release) ..."
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${programs[@]}" >/dev/null

vkar=$build/vkar
figures=$build/bench-figures
log=$build/bench.log
rm -rf "$figures"
mkdir -p "$figures"
: >"$log"

# One measurement: its text goes to the log, its figures to the subject's file.
measure() {
  local subject=$1; shift
  local out
  echo "== $subject: $*" >>"$log"
  if ! out=$("$@" --figures 2>>"$log"); then
    echo "$subject: $* failed (see $log)" >&2
    exit 1
  fi
  printf '%s\n' "$out" >>"$log"
  printf '%s\n' "$out" | awk '$1 == "figure" { print $2, $3 }' >>"$figures/$subject"
}

for round in $(seq 1 "$runs"); do
  echo "round $round of $runs ..."
  for program in vkar_startup_time vkar_key_latency; do
    extra=()
    if [ $program = vkar_startup_time ]; then extra=(--runs 10); fi
    measure vkar "$build/bench/$program" "${extra[@]}" "$vkar"
    if [ "$with_dialog" = yes ]; then measure dialog "$build/bench/$program" "${extra[@]}" --dialog; fi
  done
  measure vkar "$build/bench/vkar_idle_cpu" --seconds "$seconds" "$vkar"
  if [ "$with_dialog" = yes ]; then measure dialog "$build/bench/vkar_idle_cpu" --seconds "$seconds" --dialog; fi
  measure vkar "$build/bench/sound_tick_lateness"
  measure vkar "$build/bench/sound_wav_cpu" "$build/bench-hymn.wav"
  measure vkar "$build/bench/sound_alsa_wakeups"
done
rm -f "$build/bench-hymn.wav"
# The same count every round: once is enough.
if command -v strace >/dev/null; then measure vkar "$build/bench/vkar_key_syscalls" "$vkar"; fi

# The median, fastest and slowest of a figure's values: "median [min..max]", or "-" when none.
summary() {
  local file=$figures/$1 name=$2
  [ -f "$file" ] || { echo "-"; return; }
  awk -v name="$name" '$1 == name { print $2 }' "$file" | sort -g | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "-"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s [%s..%s]\n", fmt(m), fmt(v[1]), fmt(v[NR])
    }
    function fmt(x) { return (x == int(x)) ? sprintf("%d", x) : (x < 10 ? sprintf("%.3f", x) : sprintf("%.1f", x)) }'
}

# label | unit | figure of vkar | figure of dialog (empty: not the same question)
rows=(
  "start-up to the complete main screen|ms|startup_ms|startup_ms"
  "bytes written up to the complete main screen|bytes|first_screen_bytes|first_screen_bytes"
  "main-menu key to the screen's answer (1), median|ms|menu_key_median_ms|menu_key_median_ms"
  "main-menu key to the screen's answer (1), p99|ms|menu_key_p99_ms|menu_key_p99_ms"
  "typed character to its echo, median|ms|echo_median_ms|"
  "typed character to its echo, p99|ms|echo_p99_ms|"
  "system calls a typed key (6)|count|syscalls_per_key|"
  "ending key (2) to the end of the process|ms|quit_ms|quit_ms"
  "CPU while idle at the main menu|% core|menu_cpu_percent|menu_cpu_percent"
  "wake-ups while idle at the main menu|per s|menu_wakeups_per_s|menu_wakeups_per_s"
  "CPU while idle in the line editor|% core|line_cpu_percent|"
  "CPU while the hymn plays (completion notice)|% core|hymn_cpu_percent|"
  "wake-ups while the hymn plays|per s|hymn_wakeups_per_s|"
  "private memory at the main menu (3)|kB|menu_private_kb|menu_private_kb"
  "private memory while the hymn plays (3)|kB|hymn_private_kb|"
  "tick lateness of the sound thread, median|us|tick_late_median_us|"
  "tick lateness of the sound thread, p99|us|tick_late_p99_us|"
  "tick lateness of the sound thread, max|us|tick_late_max_us|"
  "hymn drift after one pass (4)|FastTicks|hymn_drift_ticks|"
  "hymn's last stop late at the speaker (4)|ms|hymn_stop_late_ms|"
  "CPU of the sound path alone, hymn to WAV (4)|% core|sound_hymn_cpu_percent|"
  "audio writer's context switches, hymn to WAV (4)|count|wav_writer_switches|"
  "audio writer's wake-ups, hymn to ALSA's null device (5)|per s|alsa_writer_wakeups_per_s|"
)

echo
echo "V-KAR benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build-bench/vkar (Release)$([ "$with_dialog" = yes ] && echo " beside $(dialog --version 2>&1 | sed 's/Version: /dialog /')"), $runs rounds"
echo "each figure: median [fastest..slowest] of its runs (start-up: 10 starts a round)"
echo
printf '%-48s %-9s %-26s %s\n' "figure" "unit" "vkar" "dialog --menu"
for row in "${rows[@]}"; do
  IFS='|' read -r label unit mine theirs <<<"$row"
  other="-"
  [ -n "$theirs" ] && [ "$with_dialog" = yes ] && other=$(summary dialog "$theirs")
  printf '%-48s %-9s %-26s %s\n' "$label" "$unit" "$(summary vkar "$mine")" "$other"
done
echo
echo "(1) vkar: U to the whole Upload submenu; dialog: Down or Up to the highlight on the next entry"
echo "(2) vkar: R; dialog: Enter (OK)"
echo "(3) Private_Clean + Private_Dirty of /proc/PID/smaps_rollup: not the shared libraries' shared pages"
echo "(4) the sound path of build/vkar (tick thread, player, music) run on its own into a WAV file, one pass of 29.75 s"
echo "(5) the same into the ALSA path, whose device is ALSA's file plugin in front of its null device (no sound card needed)"
echo "(6) strace -c -f over 1,000 keys in the line editor, less a run typing none; - without strace"
echo "full output: $log"

echo
bash "$here/bench/driver_cost.sh" "${quick[@]}" --runs "$runs" --log "$build/driver-cost.log" --drivers "$build/drivers" --meter "$build/bench/process_cpu"
bash "$here/bench/demo_xmodem_wait.sh" --runs "$runs"
echo "full output: $build/driver-cost.log"
