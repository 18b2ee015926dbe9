#include "platform/host/install_layout.h"

#include <filesystem>
#include <system_error>

#include "platform/host/program_path.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The install rules' places, as the build gives them: absolute directories of the configured
// prefix. Only where each stands relative to the program's directory counts, which stays the
// same wherever the tree is installed or moved.
const fs::path kProgramDirectory = VKAR_INSTALL_PROGRAM_DIR;
const fs::path kInstalledDrivers = fs::path(VKAR_INSTALL_DRIVER_DIR).lexically_relative(kProgramDirectory);
const fs::path kInstalledManual = fs::path(VKAR_INSTALL_MANUAL).lexically_relative(kProgramDirectory);

// The build tree's, for the program built in build/ of the checkout: its drivers/ holds the
// driver program built there under its three names. The manual is the checkout's.
const fs::path kCheckoutDrivers = "drivers";
const fs::path kCheckoutManual = "../vkar.1";

using PlaceTest = bool (*)(const fs::path&, std::error_code&);
bool IsDirectory(const fs::path& path, std::error_code& failed) { return fs::is_directory(path, failed); }
bool IsFile(const fs::path& path, std::error_code& failed) { return fs::is_regular_file(path, failed); }

// The installed place beside the program at exePath when it passes the test, else the checkout's
// when that does, else empty; without a trailing slash.
std::string FirstBeside(const std::string& exePath, const fs::path& installed, const fs::path& checkout,
                        PlaceTest is) {
  const fs::path programDirectory = fs::path(exePath).parent_path();
  for (const fs::path& relative : {installed, checkout}) {
    const fs::path candidate = (programDirectory / relative).lexically_normal();
    std::error_code failed;
    if (!is(candidate, failed)) continue;
    std::string text = candidate.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }
  return {};
}

}  // namespace

std::string DriverDirectoryFor(const std::string& exePath) {
  std::string directory = FirstBeside(exePath, kInstalledDrivers, kCheckoutDrivers, IsDirectory);
  // A colon would split the directory into two entries of PATH: such a place cannot be named.
  if (directory.find(':') != std::string::npos) return {};
  return directory;
}

std::string DriverDirectory() {
  const std::string self = ProgramPath();
  if (self.empty()) return {};
  return DriverDirectoryFor(self);
}

std::string ManualPathFor(const std::string& exePath) {
  return FirstBeside(exePath, kInstalledManual, kCheckoutManual, IsFile);
}

std::string ManualPath() {
  const std::string self = ProgramPath();
  if (self.empty()) return {};
  return ManualPathFor(self);
}

}  // namespace platform
