#pragma once
// The port's locks, taken for a transfer as Linux terminal programs (minicom, picocom, cu, C-Kermit)
// take them, so that they and V-KAR never use a serial line at the same time:
//   - the UUCP lock file LCK..NAME, NAME the base name of the device the port's name leads to
//     (/dev/serial/by-id/usb-X -> /dev/ttyUSB0: LCK..ttyUSB0), in the lock directory; it holds
//     the PID of its holder as ten ASCII digits, right-aligned, and a line feed;
//   - minicom's names for it, made the same way, for minicom looks for no other: the path below
//     /dev with '/' as '_' (LCK..pts_16 for /dev/pts/16) and the base name of the port's name
//     as given (LCK..a for a link ~/line/a);
//   - an exclusive flock on the device, held for the whole transfer.
// A port another live process holds is refused, naming that process. A name that may stand for
// several devices (minicom's: two links named a, to two devices) counts only when its holder
// has this device open, or when that cannot be known (another user's process); a lock file of
// any other name in the lock directory counts when its holder has this device open. The lock
// directory is anybody's (mode 1777): a lock path is never followed as a link nor opened where
// it is no plain file, and what is there instead is refused, named. A lock file whose process
// has ended is removed and taken; one that cannot be removed is said, and the port goes without
// it. A line held by one of this process's ancestors (the terminal program that started V-KAR),
// or by a stopped job of this process's session and user (a terminal program suspended to the
// shell V-KAR runs in), is lent: the transfer goes ahead without touching that program's lock.
// A lock directory that cannot be written is said once; the flock alone then guards the port.

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace line {

// Where lock files go: VKAR_LOCK_DIR when set, else /run/lock when it is a directory, else
// /var/lock.
std::string DefaultLockDirectory();

// The lock files' names for the port named device: first the one this takes (LCK..ttyUSB0 for
// /dev/serial/by-id/usb-X), then the other names programs lock the same port by, each once.
std::vector<std::string> LockNames(const std::string& device);

struct LockFound;    // what is at a lock path
enum class Opens;    // whether a holder has the port's device open

class PortLock {
 public:
  // me: the driver's name, which begins each message ("DSZ: ..."); owner: the PID written in
  // the lock files, the driver's own (a lock file naming it is this driver's). Each message is
  // handed to say as one line without its line feed.
  PortLock(std::string me, pid_t owner, std::string lockDirectory, std::function<void(const std::string&)> say);
  ~PortLock();  // Release()
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Pre: device (as the user named it, which the messages use) exists. Takes its lock files, or
  // says why not and returns false (another live process holds the port by a lock file; a lock
  // file naming no process; something else than a plain file at a lock path), leaving none. A
  // stale lock file of the port's names is removed first and said so. A line lent by its
  // holder is said when the holder is a stopped job ("the line of minicom, process N, which is
  // stopped: lent for this transfer"); the names that are free are made all the same.
  bool TakeLockFile(const std::string& device);
  // Pre: TakeLockFile has returned true; fd is the device opened. Takes the exclusive flock on
  // fd, or says who holds it and returns false. A lender's flock, or a flock where the line is
  // lent, lets it go ahead without one.
  bool TakeFlock(int fd);
  // Removes the lock files while each is still the one made (the same file, the same text), and
  // says so of one that has been replaced; their paths are not looked at again. (The flock goes
  // with the descriptor.)
  void Release();

 private:
  void Say(const std::string& text) const;  // "ME: text"
  enum class Standing { kFree, kOwners, kLent, kElsewhere, kRefused };
  // When a live holder's lock file counts: always (the port's own name), unless the holder is
  // known not to have the device open (a name that may stand for several devices), or only when
  // it is known to have it open (a file of any other name).
  enum class Counts { kAlways, kUnlessElsewhere, kOnlyWhenOpen };
  // What a lock file says of the port, the refusal said; pid: the process it names.
  Standing Judge(const std::string& path, const LockFound& found, Counts counts, std::string& pid);
  // Whether live process pid lends its line (said when it is a stopped job, once).
  bool Borrows(const std::string& pid);
  Opens OpensOf(const std::string& pid);
  bool OtherFilesAllow(const std::vector<std::string>& names);
  enum class Taking { kDone, kRefused, kNoDirectory };
  Taking TakeName(const std::string& name, bool own);

  struct Made {
    std::string path;
    dev_t dev = 0;  // which file it is, to remove only that one
    ino_t ino = 0;
    std::string text;
  };

  std::string me_;
  pid_t owner_;
  std::string lockDirectory_;
  std::function<void(const std::string&)> say_;
  std::string device_;       // as the user named it
  bool deviceKnown_ = false;  // a character device, rdev_ its number
  dev_t rdev_ = 0;
  std::vector<Made> made_;   // the lock files made, to remove at the end
  bool lent_ = false;        // a lock file of the port is a lender's
  std::set<std::string> toldLent_;  // the lenders said
  std::vector<std::pair<std::string, Opens>> opensSeen_;  // the holders' descriptors read, by PID
};

}  // namespace line
