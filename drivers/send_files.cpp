/*
 * Expands typed names against the file system, checks that a file can be sent and adds up sizes.
 * Matches and SizeOf pass over what they cannot stat; CheckSendable ends the driver instead.
 */
#include "drivers/send_files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drivers/driver_end.h"
#include "drivers/shown/shown_text.h"

namespace drivers {

bool HasWildcard(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

std::vector<std::string> Matches(const std::string& pattern) {
  std::vector<std::string> files;
  glob_t found{};
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      struct stat info {};
      // glob can list a link whose target is gone; stat follows it and fails. Directories stay in.
      if (stat(found.gl_pathv[i], &info) == 0) files.emplace_back(found.gl_pathv[i]);
    }
  }
  globfree(&found);
  return files;
}

void CheckSendable(const std::string& me, const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) Fail(me, line::ShownText(file) + ": no such file to send");
  if (!S_ISREG(info.st_mode)) Fail(me, line::ShownText(file) + ": is not a plain file");
  // AT_EACCESS asks for the effective user, the one open goes by.
  if (faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0) Fail(me, line::ShownText(file) + ": cannot be read (permission denied)");
}

long long SizeOf(const std::vector<std::string>& files) {
  long long sum = 0;
  for (const std::string& file : files) {
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) sum += info.st_size;
  }
  return sum;
}

}  // namespace drivers
