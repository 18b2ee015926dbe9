#pragma once
// The disk, as the program sees it: files by bare name in the current directory, opened for
// reading or created for writing, one at a time. Every failure is reported as one of the
// program's error numbers (errors/error_numbers.h); the caller raises it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Maps a host errno to the program's error number.
int ErrorNumberForErrno(int err);

// The same, for a failure on path: a "missing" whose directory part does not exist is a missing
// directory (kPathNotFound), as DOS tells "path not found" from "file not found".
int ErrorNumberForPath(int err, const std::string& path);

// Finds the configuration file: the exact name first; otherwise the one file of the directory
// whose name matches in any mix of case (the first in name order when several do). Returns the
// name to open, or the exact name when nothing matches (so that opening it fails with "missing").
std::string FindFileIgnoringCase(std::string_view name);

// What both kinds of file share: the host descriptor, and a place in the list of open files that
// CloseAllFiles walks, so that a file closed there is known closed by its owner too.
class OpenFile {
 public:
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

 protected:
  OpenFile() = default;
  virtual ~OpenFile();
  // Takes fd as this file's descriptor (closing any earlier one first).
  void Adopt(int fd);
  // Closes the descriptor; 0, or the host's errno when closing reported a failure.
  int Release();
  // CloseAllFiles is closing this file: what it has not finished is undone.
  virtual void Closed() { Release(); }

  int fd_ = -1;

 private:
  friend void CloseAllFiles();
  OpenFile* prevOpen_ = nullptr;
  OpenFile* nextOpen_ = nullptr;
};

class InputFile : public OpenFile {
 public:
  InputFile() = default;
  ~InputFile() = default;
  // 0 on success, else the error number.
  int Open(const std::string& name);
  // Reads up to size bytes; returns the count (0 at the end), or -(error number).
  long Read(std::uint8_t* buffer, std::size_t size);
  void Close();
};

// A file written anew: the bytes go to a new file of its own beside it, which takes the name
// only when everything is written and on the disk. Until then any earlier file of the name
// stands whole; a link of the name is replaced, never written through; a write that fails, or
// an owner that goes away without closing, leaves nothing behind.
class OutputFile : public OpenFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  // Starts the new file. Refused (as a read-only file is under DOS) when an earlier file of the
  // name could not be written (kAccessDenied, kWriteProtected), or is a directory, FIFO or socket
  // (kAccessDenied). 0 on success, else the error number.
  int Create(const std::string& name);
  // Writes all of data; 0 on success, else the error number (kDiskFull for a full disk or a short
  // write).
  int Write(std::string_view data);
  // The new file takes the name. 0 on success, else the error number (the earlier file stays).
  int Close();

 private:
  void Closed() override { Abandon(); }
  // Closes and removes the unfinished file.
  void Abandon();

  std::string temporary_;  // empty: no file under way
  std::string name_;
};

// Closes whatever file is open (the end of the program, the reset).
void CloseAllFiles();

// Removes the new file of an OutputFile that has not taken its name yet, if there is one. Made
// only of unlink(): an ending signal's handler calls it, so that a program ended between the
// writing and the rename leaves no half-made file behind.
void RemoveUnfinishedFile();

}  // namespace platform
