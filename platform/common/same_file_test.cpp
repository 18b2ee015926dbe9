#include "platform/common/same_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace platform {
namespace {

// Two names of one file (a hard link, a descriptor) are one file; a copy with the same bytes, or
// another file that gets the removed one's name, is not.
TEST(SameFile, IsOneInodeWhateverLeadsToIt) {
  char pattern[] = "/tmp/vkar-same-file-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string first = dir + "/first";
  const std::string copy = dir + "/copy";
  const int fd = open(first.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(close(open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)), 0);
  ASSERT_EQ(link(first.c_str(), (dir + "/link").c_str()), 0);

  struct stat byName {}, byLink {}, byFd {}, ofCopy {};
  ASSERT_EQ(stat(first.c_str(), &byName), 0);
  ASSERT_EQ(stat((dir + "/link").c_str(), &byLink), 0);
  ASSERT_EQ(fstat(fd, &byFd), 0);
  ASSERT_EQ(stat(copy.c_str(), &ofCopy), 0);
  EXPECT_TRUE(SameFile(byName, byLink));
  EXPECT_TRUE(SameFile(byName, byFd));
  EXPECT_FALSE(SameFile(byName, ofCopy));
  EXPECT_TRUE(SameFile(byFd, byName.st_dev, byName.st_ino));
  EXPECT_FALSE(SameFile(ofCopy, byName.st_dev, byName.st_ino));
  // The same inode number on another device is another file.
  EXPECT_FALSE(SameFile(byName, byName.st_dev + 1, byName.st_ino));

  // The name given to another file: what was kept of the first no longer matches it.
  const dev_t keptDev = byName.st_dev;
  const ino_t keptIno = byName.st_ino;
  ASSERT_EQ(rename(copy.c_str(), first.c_str()), 0);
  struct stat now {};
  ASSERT_EQ(stat(first.c_str(), &now), 0);
  EXPECT_FALSE(SameFile(now, keptDev, keptIno));
  EXPECT_TRUE(SameFile(byFd, keptDev, keptIno));

  close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
