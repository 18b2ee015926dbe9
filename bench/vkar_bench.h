#pragma once
// What the measurements of the whole program share: where build/vkar is, a scratch directory
// with vkar.cnf and stand-in drivers, a session in a pseudo-terminal, and the figures the kernel
// keeps for a process (CPU time, wake-ups, memory).

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace bench {

// build/vkar: the first argument, or the program beside the bench/ directory this one runs from.
inline std::string VkarPath(int argc, char** argv) {
  if (argc > 1) return argv[1];
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "build/vkar";
  return (std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).parent_path().parent_path() / "vkar")
      .string();
}

// A scratch working directory: vkar.cnf, stand-in drivers on PATH that return at once, the
// speaker logged to a file there (as the end-to-end tests run it).
class ScratchRun {
 public:
  ScratchRun(std::string vkar, const std::string& configuration) : vkar_(std::move(vkar)) {
    char pattern[] = "/tmp/vkar-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directory(dir_ + "/bin");
    std::ofstream(dir_ + "/vkar.cnf", std::ios::binary) << configuration;
    for (const char* driver : {"DSZ", "MLINK", "wxterm"}) {
      const std::string path = dir_ + "/bin/" + driver;
      std::ofstream(path) << "#!/bin/sh\nexit 0\n";
      chmod(path.c_str(), 0755);
    }
  }
  ~ScratchRun() {
    session_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchRun(const ScratchRun&) = delete;
  ScratchRun& operator=(const ScratchRun&) = delete;

  bool Exists() const { return access(vkar_.c_str(), X_OK) == 0; }

  e2e::PtySession& Start() {
    e2e::SessionOptions options;
    options.argv = {vkar_};
    options.workingDirectory = dir_;
    options.setEnv.emplace_back("VKAR_SOUND", "log:" + dir_ + "/sound.log");
    const char* path = std::getenv("PATH");
    options.setEnv.emplace_back("PATH", dir_ + "/bin:" + (path ? path : "/usr/bin:/bin"));
    options.unsetEnv.push_back("COMSPEC");
    session_ = std::make_unique<e2e::PtySession>(std::move(options));
    return *session_;
  }
  e2e::PtySession& Session() { return *session_; }
  void Stop() { session_.reset(); }

 private:
  std::string vkar_;
  std::string dir_;
  std::unique_ptr<e2e::PtySession> session_;
};

inline constexpr std::string_view kTitle = "V-KAR v2.2 by Orvel Tansimoor";
inline constexpr std::string_view kNotice = "TRANSFER COMPLETE -- PRESS ANY KEY (OR ENJOY 'A MIGHTY FORTRESS')";

// Starts the program and waits for its complete main menu, and then (when `settle` is given)
// until it has written nothing for that long. Null, with the reason on stderr, when there is no
// program at the path or the menu never shows.
inline e2e::PtySession* StartAtMainMenu(ScratchRun& run, e2e::Milliseconds settle = e2e::Milliseconds{0}) {
  if (!run.Exists()) {
    std::fprintf(stderr, "no program at the given path (give build/vkar as the first argument)\n");
    return nullptr;
  }
  e2e::PtySession& vkar = run.Start();
  if (!vkar.WaitForText(13, 25, kTitle) || (settle.count() > 0 && !vkar.WaitForQuiet(settle))) {
    std::fprintf(stderr, "the main menu never showed\n");
    return nullptr;
  }
  return &vkar;
}

// User and system CPU of the whole process (every thread, those ended too), in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atoll(field.c_str());
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of the process's live threads: each is a wake-up (or a preemption).
inline long long Switches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long long total = 0;
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atoll(line.substr(line.find(':') + 1).c_str());
  }
  closedir(dir);
  return total;
}

// A field of /proc/PID/status in kB ("VmRSS", "VmStk"); -1 when missing.
inline long StatusKb(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.substr(name.size() + 1).c_str());
  return -1;
}

// The value below which the given share of the samples lie (nearest rank).
inline double Percentile(std::vector<double> samples, double share) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t rank = static_cast<std::size_t>(share * static_cast<double>(samples.size()) + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, samples.size());
  return samples[rank - 1];
}

}  // namespace bench
