#pragma once
// What another user can put at a path in a directory anybody may write (/tmp, the lock
// directory), for tests that the code names it, neither follows nor waits on it, and leaves it
// as it was.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {

// kLinkToAFile: a symbolic link to path + ".target", a file holding the bytes given.
enum class Plant { kFifo, kSocket, kLinkToZero, kDanglingLink, kDirectory, kLinkToAFile };

// Puts plant at path; false when it could not. A socket stays bound while socketFd is open.
inline bool PlantAt(Plant plant, const std::string& path, int& socketFd, const std::string& linkedBytes = "") {
  switch (plant) {
    case Plant::kFifo: return mkfifo(path.c_str(), 0644) == 0;
    case Plant::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      path.copy(address.sun_path, path.size());
      socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
      return socketFd >= 0 && bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    case Plant::kLinkToZero: return symlink("/dev/zero", path.c_str()) == 0;
    case Plant::kDanglingLink: return symlink((path + ".gone").c_str(), path.c_str()) == 0;
    case Plant::kDirectory: return mkdir(path.c_str(), 0755) == 0;
    case Plant::kLinkToAFile: {
      const std::string target = path + ".target";
      if (!(std::ofstream(target, std::ios::binary) << linkedBytes)) return false;
      return symlink(target.c_str(), path.c_str()) == 0;
    }
  }
  return false;
}

// What is at path: its type, its inode and, for a link, where it leads.
inline std::string WhatIsAt(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "(none)";
  std::string what = std::to_string(info.st_mode & S_IFMT) + " " + std::to_string(info.st_ino);
  if (S_ISLNK(info.st_mode)) what += " -> " + std::filesystem::read_symlink(path).string();
  return what;
}

}  // namespace platform
