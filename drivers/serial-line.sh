# The serial line for V-KAR's Zmodem and Xmodem adapters (DSZ, wxterm), read by them with `.`:
# which device a port is, the checks before a transfer, the line in raw mode for it, lrzsz run on
# the line with its progress shown and every stall bounded, and the received files put in place.
#
# The adapter sets `me` (its name for messages) before reading this file. Everything this file
# sets is named line_...; the adapters read line_status, line_verdict, line_seconds, line_bytes,
# line_total, line_file... after line_run, and line_kept after line_keep_received.
# shellcheck shell=sh disable=SC2034  # the line_ results are read by the adapters

line_device=""   # the port's device
line_saved=""    # the device's settings as found
line_log=""      # lrzsz's report, under TMPDIR
line_in=""       # receiving, a private directory beside the files for those coming in
line_pid=""      # lrzsz's process while it runs
line_running=""  # set while line_run runs lrzsz
line_placing=""  # set while received files are put in place: yes, or the status of a signal that came
line_ticking=""  # the process that shows its progress and bounds its stalls
line_stopped=""  # the signal that stopped the transfer (INT, QUIT, TERM, HUP)
line_limit=60    # seconds without progress that end a transfer
: "${me:=vkar}"

# The port's locks (lock_port, lock_hold, unlock_port), from the file beside this one.
# shellcheck source-path=SCRIPTDIR source=port-lock.sh
case $0 in */*) . "${0%/*}/port-lock.sh" ;; *) . ./port-lock.sh ;; esac

line_fail() {
  printf '%s: %s\n' "$me" "$1" >&2
  exit "${2:-1}"
}

# Stops lrzsz: TERM, then KILL when it has not ended after half a second (sz blocked on a line
# that takes nothing more ignores TERM).
line_stop_lrzsz() {
  [ -n "$line_pid" ] || return 0
  kill -TERM "$line_pid" 2>/dev/null || return 0
  for line_try in 1 2 3 4 5; do
    kill -0 "$line_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$line_pid" 2>/dev/null
  return 0
}

# Gives the device back as it was found, stops what still runs and removes the notes; run on
# every way out.
line_cleanup() {
  line_stop_lrzsz
  if [ -n "$line_ticking" ]; then
    kill -USR1 "$line_ticking" 2>/dev/null
    line_ticking=""
  fi
  if [ -n "$line_saved" ]; then
    stty -F "$line_device" "$line_saved" 2>/dev/null
    line_saved=""
  fi
  [ -e "$line_log" ] || line_log=""
  unlock_port
  if [ -n "$line_log$line_in$lock_leftover" ]; then
    rm -rf -- ${line_log:+"$line_log"} ${line_in:+"$line_in"} ${lock_leftover:+"$lock_leftover"}
    line_log="" line_in="" lock_leftover=""
  fi
}

# A signal from the terminal or from V-KAR: during a transfer lrzsz is stopped and the transfer
# ends as a failed one (its partial file kept); elsewhere the adapter ends at once.
line_signal() {
  # Received files being put in place are never left half placed: the end waits for them.
  if [ -n "$line_placing" ]; then
    line_placing=$2
    return 0
  fi
  line_stopped=$1
  if [ -n "$line_running" ]; then
    line_stop_lrzsz
    return 0
  fi
  exit "$2"
}

line_start() {
  trap line_cleanup EXIT
  trap 'line_signal HUP 129' HUP
  trap 'line_signal INT 130' INT
  trap 'line_signal QUIT 131' QUIT
  trap 'line_signal TERM 143' TERM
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

# Pre: line_port_device has run for port $1. Checks that the device is there, opens for reading
# and writing, is a terminal line and not the user's own terminal; then puts it in raw mode.
# The line is taken here and given back by line_cleanup.
line_open() {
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
  # A port another program holds by its lock file is refused before its settings are touched.
  lock_port "$line_device"
  # stty opens the device without waiting for a carrier.
  line_saved=$(stty -F "$line_device" -g 2>/dev/null) || {
    line_saved=""
    line_no_serial_line "$1" "is no serial line (its line settings cannot be read)"
  }
  # The flock needs the device opened by the shell, which waits for a carrier unless clocal is
  # set (0x800 in the third field of the settings: the kernel's default for serial ports) or the
  # line is a pseudo-terminal. Then it is taken before anything of the line changes; otherwise
  # once raw mode has set clocal.
  line_cflag=${line_saved#*:}
  line_cflag=${line_cflag#*:}
  line_cflag=${line_cflag%%:*}
  line_held=no
  case $line_cflag in '' | *[!0-9a-fA-F]*) line_cflag=0 ;; esac
  if [ $((0x$line_cflag & 0x800)) -ne 0 ] || case $lock_device in /dev/pts/*) true ;; *) false ;; esac; then
    lock_hold "$line_device"
    line_held=yes
  fi
  # Raw 8-bit bytes both ways, no echo, no flow control by characters, no wait for a carrier;
  # the speed stays as set.
  stty -F "$line_device" raw -echo -ixon -ixoff clocal min 0 time 0 2>/dev/null ||
    line_fail "$line_device does not take raw mode"
  [ "$line_held" = yes ] || lock_hold "$line_device"
}

# Pre: line_start has run. Makes the file for lrzsz's report under TMPDIR (a name of its own,
# made without another program when it is free) and, for a receive, line_in in the current
# directory, where the files come in (in/) and are kept (keep/) on the file system they stay on.
line_make_dir() {
  line_log=${TMPDIR:-/tmp}/vkar-line.$$
  set -C
  if ! { : >"$line_log"; } 2>/dev/null; then
    line_log=$(mktemp "${TMPDIR:-/tmp}/vkar-line.XXXXXX") || line_fail "cannot make a temporary file"
  fi
  set +C
  [ "$1" = receive ] || return 0
  # One mkdir makes the private directory (only if the name is free) and its two inside it; the
  # name is this adapter's only once it is made, so that the clean-up never removes another's.
  if mkdir -m 700 "$PWD/.vkar-receiving.$$" "$PWD/.vkar-receiving.$$/in" "$PWD/.vkar-receiving.$$/keep" 2>/dev/null
  then
    line_in=$PWD/.vkar-receiving.$$
    return 0
  fi
  line_in=$(mktemp -d "$PWD/.vkar-receiving.XXXXXX" 2>/dev/null) ||
    line_fail "cannot receive into $PWD: the directory cannot be written"
  mkdir "$line_in/in" "$line_in/keep" || line_fail "cannot receive into $PWD"
}

# Seconds since the machine started, read without another program where Linux gives them.
line_clock() {
  if [ -r /proc/uptime ]; then
    read -r line_up _ </proc/uptime
    line_now=${line_up%%.*}
  else
    line_now=$(date +%s)
  fi
}

# Reads lrzsz's verbose report (records ended by CR or LF; files and messages on lines of their
# own, updates within a line). With `now` set, from the report's
# last few kilobytes: prints the bytes of the file in progress and whether it is another file
# than `shown` (yes/no), then the progress line (file, bytes of the total, rate over `took`
# seconds, time left), then the file's name. Otherwise, from the whole report: prints each
# file's closing line to standard error and the outcome as "name value" lines, each announced
# size as "announced SIZE NAME".
# name0 and total0 name the file and its size when lrzsz does not (Xmodem).
# shellcheck disable=SC2016  # awk's program
line_awk='
# The names come in the environment: awk would read backslashes in a -v value as escapes.
BEGIN { shown = ENVIRON["line_shown"]; name0 = ENVIRON["line_name0"]; total0 = ENVIRON["line_total0"] }
function clock(s) { return int(s / 60) ":" sprintf("%02d", s % 60) }
function progress(   line, rate, room, name) {
  line = fbytes
  if (ftotal > 0) line = line " of " ftotal " bytes (" int(fbytes * 100 / ftotal) "%)"
  else line = line " bytes"
  if (took > 0) {
    rate = fbytes / took
    line = line ", " sprintf("%.1f", rate / 1000) " kB/s"
    if (ftotal > 0 && rate > 0) line = line ", " clock(int((ftotal - fbytes) / rate + 0.5)) " left"
  } else if (bps != "") line = line ", " sprintf("%.1f", bps / 1000) " kB/s"
  room = 77 - length(line)
  name = fname
  if (length(name) > room) name = substr(name, 1, room - 3) "..."
  return name ": " line
}
function finish() {
  if (files == 0 || finished) return
  finished = 1
  if (now != "") return
  printf "\r%-79s\n", progress() > "/dev/stderr"
  if (ftotal > 0) sizes = sizes "announced " ftotal " " fname "\n"
  if (ftotal > 0 && fbytes < ftotal && short == "") { short = fname; short_bytes = fbytes; short_total = ftotal }
  done += fbytes
  all += ftotal > 0 ? ftotal : fbytes
}
function begin(name, size) {
  finish()
  files++
  finished = 0
  fname = name; fbytes = 0; ftotal = size; bps = ""
}
function moved(bytes, size) {
  if (files == 0) begin(name0, total0)
  if (size > 0) ftotal = size
  if (bytes > fbytes) fbytes = bytes
}
function take(s,   n, part) {
  if (s ~ /^(Sending|Receiving): /) { begin(substr(s, index(s, ": ") + 2), 0); return }
  if (s ~ /^Sending .*, [0-9]+ blocks: /) { begin(name0, total0); return }
  if (s ~ /^rx: ready to receive /) { begin(name0, 0); return }
  if (s ~ /BPS:[0-9]/) { bps = s; sub(/.*BPS:/, "", bps); bps = int(bps) }
  if (s ~ /^Bytes (Sent|received): *[0-9]+\/ *[0-9]+/) {
    sub(/^[^:]*: */, "", s); n = split(s, part, /[\/ ]+/)
    moved(part[1] + 0, part[2] + 0); return
  }
  if (s ~ /^Bytes (Sent|received): *[0-9]+ /) {
    sub(/^[^:]*: */, "", s); n = int(s)
    moved(total0 > 0 && n > total0 ? total0 : n, 0); return
  }
  if (s ~ /^Xmodem sectors\/kbytes sent: *[0-9]+/) {
    sub(/^[^:]*: */, "", s); n = int(s) * 128
    moved(total0 > 0 && n > total0 ? total0 : n, 0); return
  }
  if (s ~ /^Blocks received: *[0-9]+/) {
    if (size == "") { sub(/^[^:]*: */, "", s); moved(int(s) * 128, 0) }
    return
  }
  if (s ~ /[a-z]/ && s !~ /^(Retry|Timeout|Transfer (in)?complete|got |rz waiting|Give your local)/ && s !~ / removed\.$/) said = s
}
# A long line of updates (one for each kilobyte sent) counts by its first and last records only.
function shorten(line,   head, tail) {
  head = substr(line, 1, 4096); sub(/\r[^\r]*$/, "", head)
  tail = substr(line, length(line) - 4095); sub(/^[^\r]*\r/, "", tail)
  return head "\r" tail
}
{
  line = length($0) > 8192 ? shorten($0) : $0
  n = split(line, records, "\r")
  for (i = 1; i <= n; i++) take(records[i])
}
END {
  if (size != "") moved(size + 0, 0)
  if (now != "") {
    if (files == 0) exit
    if (fname == "") fname = shown != "" ? shown : name0
    if (fname != shown) took = 0
    print fbytes, (fname != shown ? "yes" : "no")
    print progress()
    print fname
    exit
  }
  finish()
  print "bytes", done + 0
  print "total", all + 0
  print "short", short
  print "short_bytes", short_bytes + 0
  print "short_total", short_total + 0
  print "file", fname
  print "file_bytes", fbytes + 0
  print "file_total", ftotal + 0
  print "said", said
  printf "%s", sizes
}'

# While lrzsz ($1) runs, once a second: the progress line updated in place, and lrzsz stopped
# (TERM, then KILL a second later) when nothing has moved for line_limit seconds. Ends, when
# lrzsz has or on USR1, with the verdict: 0 none, 3 unanswered (nothing ever moved), 4 stalled
# (it stopped part-way).
# Receiving ($2), each file coming in is linked into keep/ within a fifth of a second of its
# appearing: rz removes a partial file when it fails, and the link keeps it.
line_ticker() {
  line_sleeper=""
  line_code=0
  trap 'kill "$line_sleeper" 2>/dev/null; exit "$line_code"' USR1
  line_report=$line_log
  if [ -r "/proc/$$/fd/8" ]; then
    line_report=/proc/$$/fd/8
    rm -f "$line_log"
  fi
  line_ticks=0 line_idle=0 line_began=0 line_seen=0 line_shown="" line_moved=no line_verdict=""
  line_step=1 line_steps=1
  [ "$2" = receive ] && line_step=0.2 line_steps=5
  while kill -0 "$1" 2>/dev/null; do
    line_sub=0
    while [ "$line_sub" -lt "$line_steps" ]; do
      sleep "$line_step" &
      line_sleeper=$!
      wait "$line_sleeper"
      line_sub=$((line_sub + 1))
      [ "$2" = receive ] || continue
      for line_entry in "$line_in"/in/* "$line_in"/in/.[!.]* "$line_in"/in/..?*; do
        [ -f "$line_entry" ] && ! [ -e "$line_in/keep/${line_entry##*/}" ] && ln "$line_entry" "$line_in/keep/" 2>/dev/null
      done
    done
    line_ticks=$((line_ticks + 1))
    line_idle=$((line_idle + 1))
    # An Xmodem receiver's count of blocks goes round at 256: the file's own size says more.
    line_size=""
    [ "$2" = receive ] && [ -n "$line_name0" ] && [ -f "$line_in/in/$line_name0" ] &&
      line_size=$(wc -c <"$line_in/in/$line_name0")
    line_state=$(tail -c 16384 "$line_report" | line_shown=$line_shown line_name0=$line_name0 \
      line_total0=$line_total0 awk -v now=1 -v size="$line_size" -v took=$((line_ticks - line_began)) "$line_awk")
    if [ -n "$line_state" ]; then
      line_bytes=${line_state%%
*}
      line_state=${line_state#*
}
      line_new=${line_bytes#* }
      line_bytes=${line_bytes%% *}
      line_show=${line_state%%
*}
      if [ "$line_new" = yes ]; then
        line_shown=${line_state#*
}
        line_began=$line_ticks line_seen=0 line_idle=0
      fi
      if [ "$line_bytes" -gt "$line_seen" ]; then
        line_seen=$line_bytes line_idle=0 line_moved=yes
      fi
      printf '\r%-79s' "$line_show" >&2
    fi
    if [ -z "$line_verdict" ] && [ "$line_idle" -ge "$line_limit" ]; then
      line_verdict=stalled line_code=4
      [ "$line_moved" = yes ] || line_verdict=unanswered line_code=3
      kill -TERM "$1" 2>/dev/null
    elif [ -n "$line_verdict" ]; then
      kill -KILL "$1" 2>/dev/null
    fi
  done
  exit "$line_code"
}

# Runs lrzsz ($3...) on the line: standard input and output on the line, its report in
# line_log and shown as progress. $1 is send or receive (received files arrive in
# line_in/in), $2 the file name and size (name:size) to show when the program does not say them
# (Xmodem), or empty. Sets line_status (the program's exit status), line_verdict (ended,
# unanswered: nothing moved for the answer time, stalled: the remote side stopped answering
# part-way), line_seconds, line_bytes (of the files begun), line_total (their sizes),
# line_short... (the first file that ended short of its size) and line_file... (the last file
# begun).
line_run() {
  line_direction=$1
  line_name0=${2%:*}
  line_total0=${2##*:}
  shift 2
  # What waits on the line from before the transfer would be taken for the remote side's answer:
  # the end of an earlier Zmodem session ends a new receiver at once, an Xmodem receiver's old
  # requests start a sender too early. Raw with no minimum, a read returns at once when empty.
  line_n=0
  while [ "$line_n" -lt 64 ] && IFS= read -r line_junk; do line_n=$((line_n + 1)); done <"$line_device"
  # From here on what the remote side says waits on the line for lrzsz.
  [ -z "${line_ready-}" ] || printf '%s: %s\n' "$me" "$line_ready" >&2
  line_clock
  line_began=$line_now
  # In the background, lrzsz ignores INT and QUIT, and the shell takes its traps during `wait`:
  # a Ctrl-C stops lrzsz through line_signal, and the transfer ends as a failed one.
  line_running=yes
  if [ "$line_direction" = receive ]; then
    (cd "$line_in/in" && exec "$@") 2>"$line_log" 0<>"$line_device" 1>&0 &
  else
    "$@" 2>"$line_log" 0<>"$line_device" 1>&0 &
  fi
  line_pid=$!
  # A signal taken before the line above stopped nothing.
  [ -z "$line_stopped" ] || line_stop_lrzsz
  # The report stays open here: the ticker removes its name at once, off the way of the
  # transfer, and reads it through /proc.
  exec 8<"$line_log"
  line_ticker "$line_pid" "$line_direction" &
  line_ticking=$!
  wait "$line_pid"
  line_status=$?
  while kill -0 "$line_pid" 2>/dev/null; do
    wait "$line_pid"
    line_status=$?
  done
  # A trap that ended the first wait before lrzsz was reaped: its status is taken now. When the
  # loop above has reaped it, the shell knows the process no more (127) and the status stands.
  if [ -n "$line_stopped" ]; then
    wait "$line_pid" 2>/dev/null
    line_last=$?
    [ "$line_last" -eq 127 ] || line_status=$line_last
  fi
  line_pid="" line_running=""
  # What came in is put in place before a signal may end the adapter.
  [ "$line_direction" != receive ] || line_placing=yes
  kill -USR1 "$line_ticking" 2>/dev/null
  wait "$line_ticking"
  case $? in
    3) line_verdict=unanswered ;;
    4) line_verdict=stalled ;;
    *) line_verdict=ended ;;
  esac
  line_ticking=""
  line_clock
  line_seconds=$((line_now - line_began))
  # The closing bytes (see the adapter) before the line goes back; the line's settings put back
  # while the report is read.
  [ "$line_status" -ne 0 ] || [ -z "${line_closing-}" ] || printf '%b' "$line_closing" 2>/dev/null >"$line_device"
  line_restoring=""
  if [ -n "$line_saved" ]; then
    stty -F "$line_device" "$line_saved" 2>/dev/null &
    line_restoring=$!
    line_saved=""
  fi
  line_result=$(line_shown="" line_name0=$line_name0 line_total0=$line_total0 awk "$line_awk" <&8)
  exec 8<&-
  [ -z "$line_restoring" ] || wait "$line_restoring"
  line_bytes=0 line_total=0 line_sizes=""
  line_short="" line_short_bytes=0 line_short_total=0 line_file="" line_file_bytes=0 line_file_total=0 line_said=""
  while IFS=' ' read -r line_key line_value; do
    case $line_key in
      bytes) line_bytes=$line_value ;;
      total) line_total=$line_value ;;
      short) line_short=$line_value ;;
      short_bytes) line_short_bytes=$line_value ;;
      short_total) line_short_total=$line_value ;;
      file) line_file=$line_value ;;
      file_bytes) line_file_bytes=$line_value ;;
      file_total) line_file_total=$line_value ;;
      said) line_said=$line_value ;;
      announced) line_sizes="$line_sizes$line_value
" ;;
    esac
  done <<EOF
$line_result
EOF
}

# The name a file called $1 gets in the current directory: $1 itself when free, else $1.1,
# $1.2, ...; sets line_free.
line_free_name() {
  line_free=$1
  line_n=0
  while [ -e "$line_free" ] || [ -L "$line_free" ]; do
    line_n=$((line_n + 1))
    line_free=$1.$line_n
  done
}

# Puts the file $1 (in line_in) in the current directory under the name $2, or the next free
# one (never replacing a file); sets line_kept to the name it got. A link where the file system
# has them (it cannot replace a file), else a move that replaces nothing.
line_put() {
  line_free_name "$2"
  until ln -- "$1" "$line_free" 2>/dev/null; do
    if ! [ -e "$line_free" ] && ! [ -L "$line_free" ]; then
      mv -n -- "$1" "$line_free" 2>/dev/null && ! [ -e "$1" ] || return 1
      break
    fi
    line_free_name "$2"
  done
  line_kept=$line_free
}

# Pre: line_run has run a receive. Puts each file that came in into the current directory: a
# whole one under its name (or the next free one), one that ended short of its announced size,
# or any when the transfer failed and no size was announced, as NAME.part. Data, never a
# program: each gets mode 0666 less the umask. Says what became of a partial file. Sets
# line_whole (the count of whole files), line_whole_bytes, line_parts (partial ones), and
# line_kept (the last name given).
line_keep_received() {
  [ -n "$line_placing" ] || line_placing=yes
  line_whole=0 line_whole_bytes=0 line_parts=0 line_part_bytes=0 line_kept=""
  set --
  for line_entry in "$line_in"/keep/* "$line_in"/keep/.[!.]* "$line_in"/keep/..?* \
    "$line_in"/in/* "$line_in"/in/.[!.]* "$line_in"/in/..?*; do
    [ -f "$line_entry" ] || continue
    line_name=${line_entry##*/}
    case $line_entry in
      "$line_in"/in/*) [ -e "$line_in/keep/$line_name" ] && continue ;;
    esac
    line_size=$(wc -c <"$line_entry")
    line_announced=""
    while IFS=' ' read -r line_key line_value; do
      [ "$line_value" = "$line_name" ] && line_announced=$line_key
    done <<EOF
$line_sizes
EOF
    if [ -n "$line_announced" ]; then
      [ "$line_size" -ge "$line_announced" ] && line_whole_file=yes || line_whole_file=no
    elif [ "$line_status" = 0 ] && [ "$line_verdict" = ended ] && [ -z "$line_stopped" ]; then
      line_whole_file=yes
    else
      line_whole_file=no
    fi
    if [ "$line_whole_file" = no ] && [ "$line_size" -eq 0 ]; then
      continue  # nothing arrived: nothing to keep
    elif [ "$line_whole_file" = yes ]; then
      line_put "$line_entry" "$line_name" || line_keep_failed "$line_name"
      line_whole=$((line_whole + 1))
      line_whole_bytes=$((line_whole_bytes + line_size))
    else
      line_put "$line_entry" "$line_name.part" || line_keep_failed "$line_name.part"
      line_parts=$((line_parts + 1))
      line_part_bytes=$line_size
      if [ -n "$line_announced" ]; then
        printf '%s: %s: only %s of %s bytes arrived; the partial file is kept as %s\n' \
          "$me" "$line_name" "$line_size" "$line_announced" "$line_kept" >&2
      else
        printf '%s: %s: the transfer did not end; the %s bytes that arrived are kept as %s\n' \
          "$me" "$line_name" "$line_size" "$line_kept" >&2
      fi
    fi
    set -- "$@" "$line_kept"
  done
  # Without "who", chmod leaves out the umask's bits: 0666 less the umask.
  [ $# -eq 0 ] || chmod -- "=rw" "$@"
  # A signal that came meanwhile ends the adapter now, the files in place.
  case $line_placing in yes) line_placing="" ;; *) line_status=$line_placing; line_placing=""; exit "$line_status" ;; esac
}

# A received file that cannot be put in place stays where it came in, and the message says where:
# the clean-up leaves that directory alone.
line_keep_failed() {
  line_placing=""
  line_kept_in=$line_in
  line_in=""
  line_fail "cannot put $1 in place; what arrived is kept in $line_kept_in"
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
