#include "platform/host/program_path.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.string();
}

}  // namespace platform
