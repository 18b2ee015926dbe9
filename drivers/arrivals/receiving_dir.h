#pragma once
// The private directory a receive collects its files in, beside where they stay:
// .vkar-receiving.PID with in/, where lrzsz writes them, and keep/, where each is hard-linked as
// soon as it appears (lrzsz removes a partial file itself when a transfer fails: the link keeps
// it). The directory it is made in may be one other users can write, so from the moment it is
// made everything of it is reached through descriptors held since: its name there can be moved
// away or replaced by someone else's, and nothing follows the name again. lrzsz runs in in/ by
// its descriptor (fchdir); each arrival is linked into keep/ under a name of this program's own,
// its path as sent kept here: by its name as soon as rz has opened it (LinkPath, told by the
// receive relay), and by a look through all of in/ (Sweep) where nobody can tell.

#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "drivers/arrivals/directory_fd.h"

namespace line {

// A file lrzsz made under in/.
struct Arrival {
  std::string path;      // its name as sent, folders first ("sub/b.txt"), as it is in in/
  std::string keepName;  // its link's name in keep/; empty where no hard link could be made
  std::shared_ptr<const Fd> folder;  // where it is in in/, under name
  std::string name;
  dev_t dev = 0;
  ino_t ino = 0;
};

class ReceivingDir {
 public:
  // Makes it in the directory here (a descriptor the caller holds the whole receive), mode 0700
  // with in/ and keep/: named .vkar-receiving.PID after pid when that name is free, else a fresh
  // name of the same form. None when here cannot be written.
  static std::unique_ptr<ReceivingDir> Make(int here, long pid);
  // Removes what is left in it, and its name in here when that is still this directory (see
  // Problem()); a directory kept (Leave) stays whole.
  ~ReceivingDir();
  ReceivingDir(const ReceivingDir&) = delete;
  ReceivingDir& operator=(const ReceivingDir&) = delete;

  const std::string& Name() const { return name_; }  // its name in here
  int In() const { return in_->get(); }
  int Keep() const { return keep_.get(); }

  // Links the file of in/ at path (as sent, folders first) when it is there and not linked yet;
  // no link is followed on the way. Returns whether it is there.
  bool LinkPath(const std::string& path);
  // Links every file of in/ (at any depth) not linked yet.
  void Sweep();
  // A file moved out of lrzsz's way in in/ (from and to are paths as sent, in one folder).
  bool Rename(const std::string& from, const std::string& to);
  // Every file that has arrived, by the bytewise order of its path.
  std::vector<Arrival> Arrivals() const;
  // Where an arrival is to be reached: its link in keep/, or, where it has none, its place in in/.
  struct Place {
    int folder;
    const std::string& name;
  };
  Place Where(const Arrival& arrival) const;
  // Whether a file has arrived under this path (or been moved out of rz's way from it), as far
  // as the last look went.
  bool HasArrived(const std::string& path) const { return paths_.contains(path); }

  // The files could not all be put in place: the directory stays with what is left in it.
  void Leave() { leave_ = true; }
  // What was found wrong with the directory's name in here, for a line of its own: its name
  // there no longer being this directory (moved, or another put in its place). Empty: nothing.
  std::string Problem() const;

 private:
  ReceivingDir(int here, std::string name, int own, int in, int keep);
  void LinkFile(const std::shared_ptr<const Fd>& folder, const std::string& name, const std::string& path);
  void SweepFolder(const std::shared_ptr<const Fd>& folder, const std::string& prefix);
  void RemoveContents();

  int here_;
  std::string name_;
  Fd own_;
  std::shared_ptr<const Fd> in_;
  Fd keep_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<Arrival> arrivals_;
  std::unordered_set<std::string> paths_;  // every path an arrival has had
  std::unordered_map<ino_t, std::size_t> byInode_;  // an arrival's index in arrivals_ by its inode
  long nextKeep_ = 0;
  bool leave_ = false;
};

}  // namespace line
