# The port's locks for V-KAR's adapters, read by serial-line.sh with `.`: the locks Linux terminal
# programs (minicom, picocom, cu) take on a serial line, so that they and V-KAR never use it at
# the same time.
#
#   - The UUCP lock file LCK..NAME, NAME the device's base name (/dev/ttyS1: LCK..ttyS1), in
#     VKAR_LOCK_DIR when set, else the first of /run/lock and /var/lock that exists. It holds the
#     PID of its holder as ten ASCII digits, right-aligned, and a line feed.
#   - An exclusive flock on the device, held on file descriptor 9 for the whole transfer (lrzsz
#     inherits it), as picocom and minicom take one.
#
# A port another live process holds is refused, naming it. A lock file whose process is gone is
# removed and taken. A lock held by one of the adapter's ancestors (the terminal program that
# started V-KAR) lets the transfer go ahead without touching that lock. A lock directory that
# cannot be written is said once; the flock alone then guards the port.
#
# Few programs are started here: the adapter's fixed cost counts.
# shellcheck shell=sh disable=SC2034  # lock_leftover: read by serial-line.sh

: "${me:=vkar}"   # the adapter's name for messages
lock_file=""      # the lock file this adapter made, to remove at the end
lock_flocked=no   # whether descriptor 9 holds the device's flock

# Pre: $1 is a PID. Its program's name, or "?" when it cannot be read.
lock_program_of() {
  lock_name="?"
  read -r lock_name <"/proc/$1/comm" 2>/dev/null
  printf '%s' "$lock_name"
}

# Whether process $1 is this adapter or one of the processes it was started by.
lock_is_ancestor() {
  lock_walk=$$
  while [ "$lock_walk" -gt 1 ]; do
    [ "$lock_walk" = "$1" ] && return 0
    lock_stat=""
    read -r lock_stat <"/proc/$lock_walk/stat" 2>/dev/null || return 1
    # "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses, the rest cannot.
    lock_stat=${lock_stat##*) }
    lock_stat=${lock_stat#* }
    lock_walk=${lock_stat%% *}
    case $lock_walk in '' | *[!0-9]*) return 1 ;; esac
  done
  return 1
}

# Sets lock_key to device $1 as the kernel lists its locks: the device of its file system as
# major:minor in hex, and its inode number.
lock_key_of() {
  set -- "$(stat -L -c '%d %i' "$1" 2>/dev/null)"
  lock_dev=${1% *}
  lock_key=$(printf '%02x:%02x:%s' $(((lock_dev >> 8) & 0xfff)) \
    $(((lock_dev & 0xff) | ((lock_dev >> 12) & 0xfff00))) "${1#* }")
}

# The PID that took the flock of lock_key, from /proc/locks, or nothing when none is listed.
# A flock taken by a process that has ended since (util-linux flock on a descriptor, as here)
# lists that process, so the PID may be gone.
lock_flock_taker() {
  while read -r _ lock_kind _ _ lock_pid lock_at _; do
    if [ "$lock_kind" = FLOCK ] && [ "$lock_at" = "$lock_key" ]; then
      printf '%s' "$lock_pid"
      return 0
    fi
  done </proc/locks
}

# The processes that hold the flock of lock_key now, through a descriptor of theirs (its
# fdinfo lists the lock), as "PID (NAME)", comma-separated.
lock_flock_holders() {
  lock_users=""
  lock_pids=$(grep -l -e "FLOCK .* $lock_key " /proc/[0-9]*/fdinfo/* 2>/dev/null | cut -d/ -f3 | sort -un)
  for lock_pid in $lock_pids; do
    [ "$lock_pid" = $$ ] && continue
    lock_users="$lock_users${lock_users:+, }$lock_pid ($(lock_program_of "$lock_pid"))"
  done
  printf '%s' "$lock_users"
}

# Pre: lock_key is set for the device. Fails naming the program that holds its flock, unless
# that is one of the adapter's ancestors or $1 is yes (its lock file is an ancestor's).
lock_refuse_flock() {
  lock_holder=$(lock_flock_taker)
  if [ -n "$lock_holder" ] && [ -d "/proc/$lock_holder" ]; then
    lock_is_ancestor "$lock_holder" && return 0
    line_fail "$lock_named is in use: process $lock_holder ($(lock_program_of "$lock_holder")) holds its lock (flock); end that program or choose another port"
  fi
  [ "$1" = yes ] && return 0
  lock_holder=$(lock_flock_holders)
  line_fail "$lock_named is in use: another program holds its lock (flock)${lock_holder:+: $lock_holder}; end that program or choose another port"
}

# Pre: $1 is the device, whose open cannot wait for a carrier (clocal is set, or it is a
# pseudo-terminal). Takes the flock on descriptor 9, or fails naming the program that holds it.
lock_hold() {
  if ! command -v flock >/dev/null 2>&1; then
    printf '%s: flock (util-linux) is not installed: %s is not flocked for the transfer\n' "$me" "$1" >&2
    return 0
  fi
  { command exec 9<>"$1"; } 2>/dev/null || line_fail "$1 cannot be opened to lock it"
  if flock -n 9; then
    lock_flocked=yes
    return 0
  fi
  exec 9>&-
  lock_key_of "$lock_device"
  lock_refuse_flock "$lock_ancestor"
}

# Pre: $1 is the port's device, checked to open. Takes the port's lock file, or fails before the
# line is touched when another program holds it; lock_hold then takes the flock.
lock_port() {
  lock_named=$1
  lock_device=$1
  # A link such as /dev/serial/by-id/... is locked under the name of the device it points to,
  # the name other programs lock it by.
  [ -L "$lock_device" ] && lock_device=$(readlink -f "$lock_device")
  if [ -n "${VKAR_LOCK_DIR-}" ]; then
    lock_dir=$VKAR_LOCK_DIR
  elif [ -d /run/lock ]; then
    lock_dir=/run/lock
  else
    lock_dir=/var/lock
  fi
  lock_path=$lock_dir/LCK..${lock_device##*/}
  lock_ancestor=no
  lock_tries=0
  while [ "$lock_tries" -lt 3 ]; do
    lock_tries=$((lock_tries + 1))
    if [ -e "$lock_path" ]; then
      lock_pid=""
      read -r lock_pid <"$lock_path" 2>/dev/null
      case $lock_pid in
        '' | *[!0-9]*)
          line_fail "$1 is locked by $lock_path, which names no process; remove it if no program uses the port" ;;
      esac
      while :; do case $lock_pid in 0?*) lock_pid=${lock_pid#0} ;; *) break ;; esac; done
      if [ "$lock_pid" != $$ ] && [ -d "/proc/$lock_pid" ]; then
        if lock_is_ancestor "$lock_pid"; then
          lock_ancestor=yes
          break
        fi
        line_fail "$1 is in use: process $lock_pid ($(lock_program_of "$lock_pid")) holds its lock file $lock_path; end that program or choose another port"
      fi
      printf '%s: removing the stale lock file %s (process %s has ended)\n' "$me" "$lock_path" "$lock_pid" >&2
      rm -f "$lock_path"
    fi
    # Made only if it is not there (noclobber opens it exclusively): of two adapters starting
    # at once, one makes it and the other finds it and looks again.
    set -C
    if printf '%10d\n' $$ 2>/dev/null >"$lock_path"; then
      set +C
      lock_file=$lock_path
      break
    fi
    set +C
    [ -e "$lock_path" ] && continue
    printf '%s: the lock directory %s cannot be written: %s is locked with flock alone, without %s\n' \
      "$me" "$lock_dir" "$1" "${lock_path##*/}" >&2
    break
  done
}

# Gives the port's locks back; run on every way out. The lock file, while it is still this
# adapter's, is named in lock_leftover for the caller to remove with its own files, in one go.
unlock_port() {
  lock_leftover=""
  if [ "$lock_flocked" = yes ]; then
    exec 9>&-
    lock_flocked=no
  fi
  if [ -n "$lock_file" ]; then
    lock_pid=""
    read -r lock_pid <"$lock_file" 2>/dev/null
    [ "$lock_pid" = $$ ] && lock_leftover=$lock_file
    lock_file=""
  fi
}
