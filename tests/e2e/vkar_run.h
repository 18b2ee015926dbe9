#pragma once
// One run of build/vkar for end-to-end tests: a fresh working directory with its own vkar.cnf,
// recording stand-ins for the drivers and the command processor on PATH, the speaker logged to
// a file, and the program in a pseudo-terminal read by a terminal emulator.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace e2e {

struct SpeakerChange {
  long tick;
  int divisor;  // 0: off
};

class VkarRun {
 public:
  VkarRun() {
    char pattern[] = "/tmp/vkar-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directory(dir_ + "/bin");
  }
  ~VkarRun() {
    session_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  VkarRun(const VkarRun&) = delete;
  VkarRun& operator=(const VkarRun&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  std::string SoundLogPath() const { return dir_ + "/sound.log"; }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

  // A program on the run's PATH that records its arguments, one per line, in <name>.args
  // (appending, so several runs show in order), then does `then` (shell text).
  void AddRecordingProgram(const std::string& name, const std::string& then = "") const {
    const std::string path = dir_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << dir_
                        << "/" << name << ".args'\n" << then << "\n";
    chmod(path.c_str(), 0755);
  }
  std::string BinPath() const { return dir_ + "/bin"; }

  // Starts build/vkar in the run's directory with VKAR_SOUND=log and the stand-ins first on PATH.
  PtySession& Start(SessionOptions options = {}) {
    options.argv = {BuiltProgram(VKAR_BUILD_DIR, "vkar")};
    options.workingDirectory = dir_;
    options.setEnv.emplace_back("VKAR_SOUND", "log:" + SoundLogPath());
    const char* path = std::getenv("PATH");
    options.setEnv.emplace_back("PATH", BinPath() + ":" + (path ? path : "/usr/bin:/bin"));
    bool comspecGiven = false;
    for (const auto& [name, value] : options.setEnv) comspecGiven |= name == "COMSPEC";
    if (!comspecGiven) options.unsetEnv.push_back("COMSPEC");
    session_ = std::make_unique<PtySession>(std::move(options));
    return *session_;
  }
  PtySession& Session() { return *session_; }

  std::vector<SpeakerChange> SoundLog() const {
    std::vector<SpeakerChange> changes;
    std::ifstream in(SoundLogPath());
    long tick;
    std::string what;
    while (in >> tick >> what) changes.push_back({tick, what == "off" ? 0 : std::stoi(what)});
    return changes;
  }

 private:
  std::string dir_;
  std::unique_ptr<PtySession> session_;
};

}  // namespace e2e
