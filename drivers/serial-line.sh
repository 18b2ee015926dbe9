# The serial line for V-KAR's Zmodem and Xmodem adapters (DSZ, wxterm), read by them with `.`:
# which device a port is and the checks before a transfer; the transfer itself is run by vkar-line,
# the program beside this file (the port's locks, the line in raw mode and given back, lrzsz run
# with its progress shown and every stall bounded, the received files put in place), so that a
# transfer starts few programs.
#
# The adapter sets `me` (its name for messages) before reading this file. Everything this file
# sets is named line_...; the adapters read line_status, line_verdict, line_seconds, line_bytes,
# line_total, line_short..., line_file..., line_said, line_declined... and, receiving, line_whole, line_whole_bytes,
# line_parts, line_part_bytes and line_kept after line_run.
# shellcheck shell=sh disable=SC2034  # the line_ results are read by the adapters

line_device=""     # the port's device
line_port=""       # its number
line_pid=""        # vkar-line's process while it runs
line_running=""    # set while line_run runs it
line_results=""    # the file vkar-line writes the outcome to, until it has removed its name
line_lock_file=""  # the port's lock file, which names this adapter while it holds the port
line_stopped=""    # the signal that stopped the transfer (INT, QUIT, TERM, HUP)
line_limit=60      # seconds without progress that end a transfer
: "${me:=vkar}"

# The program that runs the transfer, beside this file (found without PATH, which may be empty).
case $0 in */*) line_helper=${0%/*}/vkar-line ;; *) line_helper=./vkar-line ;; esac

line_fail() {
  printf '%s: %s\n' "$me" "$1" >&2
  exit "${2:-1}"
}

# Removes the port's lock file while it names this adapter (vkar-line removes it itself when a
# transfer ends; this is for the other ways out).
line_unlock() {
  [ -n "$line_lock_file" ] && [ -e "$line_lock_file" ] || return 0
  line_holder=""
  read -r line_holder <"$line_lock_file" 2>/dev/null
  [ "$line_holder" != $$ ] || rm -f -- "$line_lock_file"
  line_lock_file=""
}

# Run on every way out: a transfer still running is stopped (vkar-line ends lrzsz and gives the
# line back within a second), and what this adapter made is removed.
line_cleanup() {
  if [ -n "$line_pid" ]; then
    kill -TERM "$line_pid" 2>/dev/null
    wait "$line_pid" 2>/dev/null
    line_pid=""
  fi
  [ -z "$line_results" ] || ! [ -e "$line_results" ] || rm -f -- "$line_results"
  line_unlock
}

# A signal from the terminal or from V-KAR: during a transfer vkar-line is told to stop it, and
# the transfer ends as a failed one (its partial file kept); elsewhere the adapter ends at once.
line_signal() {
  line_stopped=$1
  if [ -n "$line_running" ]; then
    [ -z "$line_pid" ] || kill -TERM "$line_pid" 2>/dev/null
    return 0
  fi
  line_failed_status
  exit
}

line_start() {
  trap line_cleanup EXIT
  trap 'line_signal HUP' HUP
  trap 'line_signal INT' INT
  trap 'line_signal QUIT' QUIT
  trap 'line_signal TERM' TERM
}

# VKAR_ANSWER_SECONDS: a whole number of seconds from 1 to 86400, 60 by default. Checked before
# anything starts.
line_answer_seconds() {
  line_limit=${VKAR_ANSWER_SECONDS-60}
  case $line_limit in
    '' | *[!0-9]* | 0*) line_limit=bad ;;
    ??????*) line_limit=bad ;;
  esac
  if [ "$line_limit" = bad ] || [ "$line_limit" -gt 86400 ]; then
    line_fail "VKAR_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not '${VKAR_ANSWER_SECONDS-}'"
  fi
}

# lrzsz's program under its Debian name or its other usual one (lsz, lrz, lsx, lrx); sets
# line_program.
line_find_lrzsz() {
  if command -v "$1" >/dev/null 2>&1; then
    line_program=$1
  elif command -v "l$1" >/dev/null 2>&1; then
    line_program=l$1
  else
    line_fail "lrzsz is not installed (no $1 or l$1 on PATH); install it with: sudo apt-get install lrzsz"
  fi
}

# A file named to be sent: there, a plain file, readable.
line_check_sendable() {
  [ -e "$1" ] || line_fail "$1: no such file to send"
  [ -f "$1" ] || line_fail "$1: is not a plain file"
  [ -r "$1" ] || line_fail "$1: cannot be read (permission denied)"
}

# Pre: $1 is the port number as V-KAR wrote it. Sets line_device: VKAR_PORT<N> when set, else
# /dev/ttyS<N-1> (COM1 is ttyS0).
line_port_device() {
  case $1 in
    '' | *[!0-9]* | 0*)
      line_fail "port $1 is no serial port number (1, 2, ...); set the port in vkar.cnf" ;;
  esac
  eval "line_device=\${VKAR_PORT$1-}"
  if [ -z "$line_device" ]; then
    line_device="/dev/ttyS$(($1 - 1))"
  fi
}

# Devices that look like serial lines and answer (their settings can be read).
line_serial_devices() {
  for line_candidate in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [ -c "$line_candidate" ] || continue
    timeout 2 stty -F "$line_candidate" -g >/dev/null 2>&1 && printf '%s\n' "$line_candidate"
  done
}

# Pre: line_port_device has run for port $1. Fails with the reason and the serial devices there
# are.
line_no_serial_line() {
  {
    printf '%s: port %s is %s, which %s.\n' "$me" "$1" "$line_device" "$2"
    line_found=$(line_serial_devices)
    if [ -n "$line_found" ]; then
      printf 'Serial devices that answer here:\n'
      printf '%s\n' "$line_found" | sed 's/^/    /'
      line_first=${line_found%%
*}
    else
      printf 'No serial device answers on this machine.\n'
      line_first=/dev/ttyUSB0
    fi
    printf 'To use one as port %s, start V-KAR with it in the environment, for instance:\n' "$1"
    printf '    VKAR_PORT%s=%s\n' "$1" "$line_first"
  } >&2
  exit 1
}

# Pre: line_port_device has run for port $1. Checks that the device is there, is a character
# device and not the user's own terminal, and opens for reading and writing; vkar-line checks the
# rest when it takes the port.
line_open() {
  line_port=$1
  [ -e "$line_device" ] || line_no_serial_line "$1" "does not exist"
  [ -c "$line_device" ] || line_no_serial_line "$1" "is no serial line (not a character device)"
  # shellcheck disable=SC3013  # -ef: the test of every sh this runs on (dash, bash, busybox)
  if [ "$line_device" -ef /dev/tty ] || [ "$line_device" -ef /proc/self/fd/0 ] ||
    [ "$line_device" -ef /proc/self/fd/1 ] || [ "$line_device" -ef /proc/self/fd/2 ]; then
    line_no_serial_line "$1" "is no serial line (it is your own terminal)"
  fi
  if ! [ -r "$line_device" ] || ! [ -w "$line_device" ]; then
    line_fail "$line_device cannot be opened for reading and writing: permission denied (is your user in the group that owns it, often dialout?)"
  fi
  [ -x "$line_helper" ] ||
    line_fail "$line_helper is missing: the adapters run from an installed V-KAR or from a build tree's drivers/"
}

# What vkar-line said of a port it would not take: its exit status $1.
line_refused() {
  case $1 in
    4) line_no_serial_line "$line_port" "is no serial line (its line settings cannot be read)" ;;
    *) exit 1 ;;
  esac
}

# Pre: line_open has run. Takes the port's lock file for the adapter until the transfer (for an
# adapter that asks questions first), or refuses the port as the transfer would.
line_take_port() {
  line_taken=$("$line_helper" check --name "$me" --owner $$ -- "$line_device")
  line_taken_status=$?
  line_lock_file=${line_taken#lock_file }
  [ "$line_lock_file" != "$line_taken" ] || line_lock_file=""
  [ "$line_taken_status" -eq 0 ] || line_refused "$line_taken_status"
}

# Makes line_results, a file of this adapter's own under TMPDIR (made without another program
# when its name is free), open for reading on descriptor 8.
line_results_file() {
  line_results=${TMPDIR:-/tmp}/vkar-line.$$
  set -C
  if ! { : >"$line_results"; } 2>/dev/null; then
    line_results=$(mktemp "${TMPDIR:-/tmp}/vkar-line.XXXXXX") || line_fail "cannot make a temporary file"
  fi
  set +C
  exec 8<"$line_results"
}

# Runs the transfer: $1 send or receive (into the current directory), $2 the file name and size
# (name:size) to show when the program does not say them (Xmodem), or empty, then lrzsz's
# program and its arguments. Says line_announce once the port is taken and line_ready just
# before lrzsz starts; writes line_closing to the line when lrzsz ended well. Sets line_status
# (lrzsz's exit status), line_verdict (ended; unanswered: nothing moved for the answer time;
# stalled: the remote side stopped answering part-way), line_seconds, line_bytes (of the files
# begun), line_total (their sizes), line_short... (the first file that ended short of its size),
# line_file... (the last file begun), line_said, line_declined (the names of the files the remote
# side declined, ", " between them; not sent), line_declined_count, line_declined_bytes and,
# receiving, what was put in place.
line_run() {
  line_direction=$1
  line_named=$2
  shift 2
  line_results_file
  # In the background, vkar-line ignores INT and QUIT, and the shell takes its traps during
  # `wait`: a Ctrl-C stops the transfer through line_signal, and it ends as a failed one.
  line_running=yes
  "$line_helper" "$line_direction" --name "$me" --owner $$ --limit "$line_limit" \
    ${line_named:+--file "$line_named"} --announce "${line_announce-}" --ready "${line_ready-}" \
    --closing "${line_closing-}" --results "$line_results" --here "$PWD" -- "$line_device" "$@" &
  line_pid=$!
  # A signal taken before the line above stopped nothing.
  [ -z "$line_stopped" ] || kill -TERM "$line_pid" 2>/dev/null
  wait "$line_pid"
  line_ran=$?
  while kill -0 "$line_pid" 2>/dev/null; do
    wait "$line_pid"
    line_ran=$?
  done
  # A trap that ended the first wait before vkar-line was reaped: its status is taken now. When
  # the loop above has reaped it, the shell knows the process no more (127) and the status stands.
  if [ -n "$line_stopped" ]; then
    wait "$line_pid" 2>/dev/null
    line_last=$?
    [ "$line_last" -eq 127 ] || line_ran=$line_last
  fi
  line_pid="" line_running="" line_results=""
  line_status=1 line_verdict=ended line_seconds=0 line_bytes=0 line_total=0
  line_short="" line_short_bytes=0 line_short_total=0 line_file="" line_file_bytes=0 line_file_total=0 line_said=""
  line_whole=0 line_whole_bytes=0 line_parts=0 line_part_bytes=0 line_kept=""
  line_declined="" line_declined_count=0 line_declined_bytes=0
  while IFS=' ' read -r line_key line_value; do
    case $line_key in
      lock_file) line_lock_file=$line_value ;;
      status) line_status=$line_value ;;
      verdict) line_verdict=$line_value ;;
      seconds) line_seconds=$line_value ;;
      stopped) [ -n "$line_stopped" ] || line_stopped=$line_value ;;
      bytes) line_bytes=$line_value ;;
      total) line_total=$line_value ;;
      short) line_short=$line_value ;;
      short_bytes) line_short_bytes=$line_value ;;
      short_total) line_short_total=$line_value ;;
      file) line_file=$line_value ;;
      file_bytes) line_file_bytes=$line_value ;;
      file_total) line_file_total=$line_value ;;
      said) line_said=$line_value ;;
      declined)
        line_declined=${line_declined:+$line_declined, }$line_value
        line_declined_count=$((line_declined_count + 1)) ;;
      declined_bytes) line_declined_bytes=$line_value ;;
      whole) line_whole=$line_value ;;
      whole_bytes) line_whole_bytes=$line_value ;;
      parts) line_parts=$line_value ;;
      part_bytes) line_part_bytes=$line_value ;;
      kept) line_kept=$line_value ;;
    esac
  done <&8
  exec 8<&-
  [ "$line_ran" -eq 0 ] || line_refused "$line_ran"
}

# Why a transfer that did not end well ended, for the closing line.
line_why() {
  case $line_stopped in
    INT) line_reason="stopped by Ctrl-C" ;;
    QUIT) line_reason="stopped by Ctrl-\\" ;;
    TERM) line_reason="stopped by SIGTERM" ;;
    HUP) line_reason="stopped: the terminal hung up" ;;
    *)
      if ! [ -e "$line_device" ]; then
        line_reason="the line $line_device disappeared"
      elif [ "$line_verdict" = unanswered ]; then
        line_reason="the remote side did not answer within $line_limit s"
      elif [ "$line_verdict" = stalled ]; then
        line_reason="the remote side stopped answering for $line_limit s"
      elif [ "$line_status" = 0 ]; then
        line_reason="a file ended short of its size (was the disk full?)"
      elif [ "$line_bytes" -eq 0 ] && [ "$line_file_bytes" -eq 0 ]; then
        line_reason="the remote side did not answer ($1 ended with status $line_status after $line_seconds s)"
      else
        line_reason="$1 ended with status $line_status after $line_seconds s"
        [ -n "$line_said" ] && line_reason="$line_reason, saying: $line_said"
      fi ;;
  esac
}

# The exit status for a transfer that did not end well: the signal's when one stopped it.
line_failed_status() {
  case $line_stopped in
    INT) return 130 ;;
    QUIT) return 131 ;;
    TERM) return 143 ;;
    HUP) return 129 ;;
  esac
  return 1
}

# The total size in bytes of the files named by the arguments; sets line_sum.
line_bytes_of() {
  line_sum=0
  for line_named do
    line_size=$(wc -c <"$line_named")
    line_sum=$((line_sum + line_size))
  done
}

# "1 file" or "2 files".
line_count_of() {
  if [ "$1" -eq 1 ]; then line_count="1 file"; else line_count="$1 files"; fi
}
