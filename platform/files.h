#pragma once
// The disk, as the program sees it: files by bare name in the current directory, opened for
// reading or created for writing, one at a time. Every failure is reported as the program's
// error number (53 missing, 76 missing directory, 67 no handle, 75 access denied, 61 disk full or
// short write, 70 read-only file system, 57 I/O error, 51 anything else); the caller raises it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Maps a host errno to the program's error number.
int ErrorNumberForErrno(int err);

// Finds the configuration file: the exact name first; otherwise the one file of the directory
// whose name matches in any mix of case (the first in name order when several do). Returns the
// name to open, or the exact name when nothing matches (so that opening it fails with "missing").
std::string FindFileIgnoringCase(std::string_view name);

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  // 0 on success, else the error number.
  int Open(const std::string& name);
  // Reads up to size bytes; returns the count (0 at the end), or -(error number).
  long Read(std::uint8_t* buffer, std::size_t size);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  // Creates or truncates; 0 on success, else the error number.
  int Create(const std::string& name);
  // Writes all of data; 0 on success, else the error number (61 for a full disk or short write).
  int Write(std::string_view data);
  // 0 on success, else the error number.
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Closes whatever file is open (the end of the program, the reset).
void CloseAllFiles();

}  // namespace platform
