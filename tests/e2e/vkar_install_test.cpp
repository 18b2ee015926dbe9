// The program as `cmake --install` lays it out: into a staging directory (DESTDIR), then moved
// somewhere else as a whole, where it still finds its manual and its driver adapters.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "drivers/drivers.h"
#include "vkar_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::VkarRun;

bool Executable(const fs::path& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0111;
}

// Installs the build into destDir, with prefix when it is not empty; true when it went well.
bool Install(const std::string& destDir, const std::string& prefix, const std::string& log) {
  std::string command = "DESTDIR='" + destDir + "' '" VKAR_CMAKE_COMMAND "' --install '" VKAR_BUILD_DIR "'";
  if (!prefix.empty()) command += " --prefix '" + prefix + "'";
  command += " >'" + log + "' 2>&1";
  return std::system(command.c_str()) == 0;
}

// Every regular file under root, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

void ExpectLayout(const fs::path& root) {
  const std::set<std::string> files = FilesUnder(root);
  for (const char* file : {"bin/vkar", "share/man/man1/vkar.1", "share/doc/vkar/README.md", "share/doc/vkar/LICENSE",
                           "share/doc/vkar/vkar.cnf"})
    EXPECT_EQ(files.count(file), 1u) << file;
  EXPECT_TRUE(Executable(root / "bin/vkar"));
  for (const drivers::DriverRow& driver : drivers::kDrivers)
    EXPECT_TRUE(Executable(root / "libexec/vkar" / driver.name)) << driver.name;
  for (const std::string& file : files) {
    const bool known = file == "bin/vkar" || file.starts_with("libexec/vkar/") || file == "share/man/man1/vkar.1" ||
                       file.starts_with("share/doc/vkar/");
    EXPECT_TRUE(known) << file << " is installed in no place the manual names";
  }
}

TEST(InstallEndToEnd, TheDefaultPrefixUnderDestDir) {
  VkarRun run;
  ASSERT_TRUE(Install(run.PathOf("stage"), "", run.PathOf("install.log"))) << run.ReadFile("install.log");
  ExpectLayout(run.PathOf("stage") + VKAR_INSTALL_PREFIX);
}

TEST(InstallEndToEnd, AMovedInstallFindsItsManualAndItsAdapters) {
  VkarRun run;
  ASSERT_TRUE(Install(run.PathOf("stage"), "/opt/vkar", run.PathOf("install.log"))) << run.ReadFile("install.log");
  ExpectLayout(run.PathOf("stage/opt/vkar"));
  fs::create_directories(run.PathOf("moved"));
  fs::rename(run.PathOf("stage/opt/vkar"), run.PathOf("moved/vkar-2"));
  const std::string root = run.PathOf("moved/vkar-2");
  run.UseProgram(root + "/bin/vkar");

  {
    PtySession& help = run.Start({}, {"--help"});
    const e2e::ExitStatus status = help.WaitExit(e2e::kSlowTimeout);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    const std::string raw = help.RawOutput();
    EXPECT_NE(raw.find("Drivers: " + root + "/libexec/vkar\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("man " + root + "/share/man/man1/vkar.1)"), std::string::npos) << raw;
  }

  // A transfer's command run: the command processor sees the moved adapters' directory at the
  // end of its PATH, and the adapters there are what a DSZ on that PATH finds.
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  const std::string processor = run.BinPath() + "/processor";
  std::ofstream(processor) << "#!/bin/sh\nprintf '%s\\n' \"$PATH\" > '" << run.PathOf("path.seen")
                           << "'\ncommand -v DSZ > '" << run.PathOf("dsz.seen") << "'\n";
  chmod(processor.c_str(), 0755);
  SessionOptions options;
  options.setEnv.push_back({"COMSPEC", processor});
  PtySession& vkar = run.Start(options);
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar)) << vkar.RawOutput();
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitForText(1, 1, "TRANSFER COMPLETE", e2e::kSlowTimeout));
  std::string path = run.ReadFile("path.seen");
  ASSERT_FALSE(path.empty());
  path.pop_back();
  EXPECT_TRUE(path.ends_with(":" + root + "/libexec/vkar")) << path;
  EXPECT_EQ(run.ReadFile("dsz.seen"), root + "/libexec/vkar/DSZ\n");
  vkar.SendKeys("x");
  ASSERT_TRUE(e2e::WaitForMainScreen(vkar));
  vkar.SendKeys("r");
  EXPECT_EQ(vkar.WaitExit(e2e::kSlowTimeout).code, 0);
}

}  // namespace
