#pragma once
// Whether two names or descriptors lead to one file: the same inode on the same device. A file
// is its stat, or the st_dev and st_ino kept of one to know it again.

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

constexpr bool SameFile(dev_t dev, ino_t ino, dev_t otherDev, ino_t otherIno) {
  return dev == otherDev && ino == otherIno;
}

inline bool SameFile(const struct stat& info, dev_t dev, ino_t ino) {
  return SameFile(info.st_dev, info.st_ino, dev, ino);
}

inline bool SameFile(const struct stat& a, const struct stat& b) { return SameFile(a, b.st_dev, b.st_ino); }

}  // namespace platform
