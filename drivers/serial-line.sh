# The serial line for V-KAR's Zmodem and Xmodem adapters (DSZ, wxterm), read by them with `.`:
# which device a port is, the checks before a transfer, the line in raw mode for it, lrzsz run on
# the line with a bound on waiting for the remote side, and the sizes for the closing line.
#
# The adapter sets `me` (its name for messages) before reading this file.
# shellcheck shell=sh disable=SC2034  # run_status, run_seconds, run_unanswered: read by the adapters

line_device=""   # the port's device
line_saved=""    # the device's settings as found
term_saved=""    # the user's terminal's settings as found
work_dir=""      # a private directory for the run's notes
: "${me:=vkar}"

# The port's locks (lock_port, unlock_port), from the file beside this one.
# shellcheck source-path=SCRIPTDIR source=port-lock.sh
case $0 in */*) . "${0%/*}/port-lock.sh" ;; *) . ./port-lock.sh ;; esac

# Gives the device and the terminal back as they were found and removes the notes; run on every
# way out.
line_cleanup() {
  if [ -n "$line_saved" ]; then
    stty "$line_saved" <"$line_device" 2>/dev/null
    line_saved=""
  fi
  if [ -n "$term_saved" ]; then
    stty "$term_saved" 2>/dev/null
    term_saved=""
  fi
  if [ -n "$work_dir" ]; then
    rm -rf "$work_dir"
    work_dir=""
  fi
  unlock_port
}

line_start() {
  trap line_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if [ -t 0 ]; then
    term_saved=$(stty -g 2>/dev/null) || term_saved=""
  fi
  work_dir=$(mktemp -d "${TMPDIR:-/tmp}/vkar-line.XXXXXX") || fail "cannot make a temporary directory"
}

fail() {
  printf '%s: %s\n' "$me" "$1" >&2
  exit "${2:-1}"
}

# lrzsz's program under its Debian name or its other usual one (lsz, lrz, lsx, lrx).
find_lrzsz() {
  if command -v "$1" >/dev/null 2>&1; then
    command -v "$1"
  elif command -v "l$1" >/dev/null 2>&1; then
    command -v "l$1"
  else
    fail "lrzsz is not installed (no $1 or l$1 on PATH); install it with: sudo apt-get install lrzsz"
  fi
}

# Pre: $1 is the port number as V-KAR wrote it. Sets line_device: VKAR_PORT<N> when set, else
# /dev/ttyS<N-1> (COM1 is ttyS0).
port_device() {
  case $1 in
    '' | *[!0-9]* | 0 | 0*)
      fail "port $1 is no serial port number (1, 2, ...); set the port in vkar.cnf" ;;
  esac
  eval "line_device=\${VKAR_PORT$1-}"
  if [ -z "$line_device" ]; then
    line_device="/dev/ttyS$(($1 - 1))"
  fi
}

# Devices that look like serial lines and answer (their settings can be read).
serial_devices() {
  for candidate in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [ -c "$candidate" ] || continue
    # shellcheck disable=SC2016  # the inner shell expands $1
    timeout 2 sh -c 'stty -g <"$1"' sh "$candidate" >/dev/null 2>&1 && printf '%s\n' "$candidate"
  done
}

# Pre: port_device has run for port $1. Fails with the reason and the serial devices there are.
no_serial_line() {
  {
    printf '%s: port %s is %s, which %s.\n' "$me" "$1" "$line_device" "$2"
    found=$(serial_devices)
    if [ -n "$found" ]; then
      printf 'Serial devices that answer here:\n'
      printf '%s\n' "$found" | sed 's/^/    /'
      first=$(printf '%s\n' "$found" | sed -n 1p)
    else
      printf 'No serial device answers on this machine.\n'
      first=/dev/ttyUSB0
    fi
    printf 'To use one as port %s, start V-KAR with it in the environment, for instance:\n' "$1"
    printf '    VKAR_PORT%s=%s\n' "$1" "$first"
  } >&2
  exit 1
}

# Pre: port_device has run for port $1. Checks that the device is there, opens for reading and
# writing, and is a terminal line; then puts it in raw mode.
open_line() {
  [ -e "$line_device" ] || no_serial_line "$1" "does not exist"
  [ -c "$line_device" ] || no_serial_line "$1" "is no serial line (not a character device)"
  if ! [ -r "$line_device" ] || ! [ -w "$line_device" ]; then
    fail "$line_device cannot be opened for reading and writing: permission denied (is your user in the group that owns it, often dialout?)"
  fi
  # A serial line without carrier can block its open: a few seconds, then a clear failure.
  # shellcheck disable=SC2016  # the inner shell expands $1
  if ! timeout 5 sh -c ': <>"$1"' sh "$line_device" 2>/dev/null; then
    fail "$line_device does not open for reading and writing (no carrier? try: stty -F $line_device clocal)"
  fi
  lock_port "$line_device"
  line_saved=$(stty -g <"$line_device" 2>/dev/null) || {
    line_saved=""
    no_serial_line "$1" "is no serial line (its line settings cannot be read)"
  }
  # Raw 8-bit bytes both ways, no echo, no flow control by characters; the speed stays as set.
  stty raw -echo -ixon -ixoff min 0 time 0 <"$line_device" 2>/dev/null ||
    fail "$line_device does not take raw mode"
}

# How long to wait for the remote side's first answer: VKAR_ANSWER_SECONDS, 60 by default.
answer_seconds() {
  case ${VKAR_ANSWER_SECONDS-} in
    '') echo 60 ;;
    *[!0-9]* | 0) fail "VKAR_ANSWER_SECONDS must be a whole number of seconds, not '$VKAR_ANSWER_SECONDS'" ;;
    *) echo "$VKAR_ANSWER_SECONDS" ;;
  esac
}

# Runs lrzsz's program ($2...) with standard input and output on the line and its report on
# standard error. $1 names a function that tells whether the remote side has answered (or is -
# when the program bounds its own wait); when it has not after answer_seconds, the program is
# stopped. Sets run_status and run_seconds; run_unanswered is yes when the wait ran out.
run_on_line() {
  answered=$1
  shift
  limit=$(answer_seconds)
  rm -f "$work_dir/pid" "$work_dir/unanswered"
  # What waits on the line from before the transfer would be taken for the remote side's answer:
  # the end of an earlier Zmodem session ends a new receiver at once, an Xmodem receiver's old
  # requests start a sender too early.
  timeout 2 cat <"$line_device" >/dev/null 2>&1
  watchdog=""
  if [ "$answered" != - ]; then
    (
      trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
      sleep "$limit" &
      sleeper=$!
      wait "$sleeper"
      if ! "$answered" && [ -s "$work_dir/pid" ]; then
        : >"$work_dir/unanswered"
        kill "$(cat "$work_dir/pid")" 2>/dev/null
      fi
    ) &
    watchdog=$!
  fi
  started=$(date +%s)
  # The program keeps the shell's process id, written where the watchdog finds it.
  sh -c 'echo "$$" >"$1"; shift; exec "$@"' sh "$work_dir/pid" "$@" 0<>"$line_device" 1>&0
  run_status=$?
  run_seconds=$(($(date +%s) - started))
  if [ -n "$watchdog" ]; then
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
  fi
  run_unanswered=no
  [ -e "$work_dir/unanswered" ] && run_unanswered=yes
  return 0
}

# The total size in bytes of the files named by the arguments.
bytes_of() {
  total=0
  for file in "$@"; do
    size=$(wc -c <"$file")
    total=$((total + size))
  done
  echo "$total"
}

# "1 file" or "2 files".
count_of() {
  if [ "$1" -eq 1 ]; then echo "1 file"; else echo "$1 files"; fi
}
