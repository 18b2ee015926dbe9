#pragma once
// The port's locks, taken for a transfer as Linux terminal programs (minicom, picocom, cu) take
// them, so that they and V-KAR never use a serial line at the same time:
//   - the UUCP lock file LCK..NAME, NAME the base name of the device the port's name leads to
//     (/dev/serial/by-id/usb-X -> /dev/ttyUSB0: LCK..ttyUSB0), in the lock directory; it holds
//     the PID of its holder as ten ASCII digits, right-aligned, and a line feed;
//   - an exclusive flock on the device, held for the whole transfer.
// minicom names its lock file otherwise (LCK..pts_16 for /dev/pts/16, the path below /dev with
// '/' as '_'; LCK..a for a link ~/line/a, the link's own name) and takes no flock: those names
// are looked at too, never made. A port another live process holds is refused, naming that
// process. The lock directory is anybody's (mode 1777): a lock path is never followed as a link
// nor opened where it is no plain file, and what is there instead is refused, named. A lock file whose process
// has ended is removed and taken. A lock held by one of this process's ancestors (the terminal
// program that started V-KAR) lets the transfer go ahead without touching that lock. A lock
// directory that cannot be written is said once; the flock alone then guards the port.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace line {

// Where lock files go: VKAR_LOCK_DIR when set, else /run/lock when it is a directory, else
// /var/lock.
std::string DefaultLockDirectory();

// The lock files' names for the port named device: first the one this takes (LCK..ttyUSB0 for
// /dev/serial/by-id/usb-X), then the other names programs lock the same port by, each once.
std::vector<std::string> LockNames(const std::string& device);

struct LockFound;  // what is at a lock path

class PortLock {
 public:
  // me: the adapter's name, which begins each message ("DSZ: ..."); owner: the PID written in
  // the lock file, the adapter's own (a lock file naming it is this adapter's). Each message is
  // handed to say as one line without its line feed.
  PortLock(std::string me, pid_t owner, std::string lockDirectory, std::function<void(const std::string&)> say);
  ~PortLock();  // Release()
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Pre: device (as the user named it, which the messages use) exists. Takes its lock file, or
  // says why not and returns false (another live process holds one of its lock files; a lock
  // file naming no process; something else than a plain file at a lock path). A stale lock file
  // of this one's name is removed first and said so; another name's is left alone.
  bool TakeLockFile(const std::string& device);
  // Pre: TakeLockFile has returned true; fd is the device opened. Takes the exclusive flock on
  // fd, or says who holds it and returns false. An ancestor's flock, or a flock where the lock
  // file is an ancestor's, lets it go ahead without one.
  bool TakeFlock(int fd);
  // Removes the lock file while it is still the one taken (the same file, the same text), and
  // says so when it has been replaced; its path is not looked at again. (The flock goes with
  // the descriptor.)
  void Release();
  // Leaves the lock file in place, naming owner, for the adapter (or a later transfer of it,
  // which takes it as its own) to remove.
  void Keep() { lockFile_.clear(); }

  // The lock file this made; empty when it made none.
  const std::string& LockFile() const { return lockFile_; }

 private:
  void Say(const std::string& text) const;  // "ME: text"
  enum class Standing { kFree, kOwners, kAncestors, kRefused };
  // What a lock file of the port says of it, the refusal said; pid: the process it names.
  Standing Judge(const std::string& path, const LockFound& found, std::string& pid);
  bool OtherNameAllows(const std::string& path);

  std::string me_;
  pid_t owner_;
  std::string lockDirectory_;
  std::function<void(const std::string&)> say_;
  std::string device_;          // as the user named it
  std::string lockFile_;        // the lock file made, to remove at the end
  dev_t lockDev_ = 0;           // and which file it is, to remove only that one
  ino_t lockIno_ = 0;
  std::string lockText_;
  bool ancestorHolds_ = false;  // the lock file is an ancestor's
};

}  // namespace line
