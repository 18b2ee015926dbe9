#pragma once
// What the measurements of the whole program share: where build/vkar is (or dialog, measured
// the same way beside it), a scratch directory with vkar.cnf and stand-in drivers, a session in
// a pseudo-terminal, and the figures the kernel keeps for a process (CPU time, wake-ups, memory).

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_options.h"
#include "harness/pty_session.h"

namespace bench {

// build/vkar: the first argument, or the program beside the bench/ directory this one runs from.
inline std::string VkarPath(const Options& options) {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string beside =
      n <= 0 ? std::string("build/vkar")
             : (std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).parent_path().parent_path() /
                "vkar")
                   .string();
  return options.Argument(0, beside);
}

// The program on PATH with that name; empty when there is none.
inline std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The program a measurement drives in the pseudo-terminal, and what tells that its main screen
// is complete and how it is left. build/vkar, or Debian's dialog showing a menu of the same four
// entries: for the figures that ask the same question of both, side by side.
struct Subject {
  std::string name;
  std::vector<std::string> argv;
  std::function<bool(const e2e::PtySession&)> mainScreenShown;
  std::string quitKeys;  // ends the program from its main screen
  std::string missing;   // what to say when there is no program at argv[0]
};

inline constexpr std::string_view kTitle = "V-KAR v2.2 by Orvel Tansimoor";
inline constexpr std::string_view kNotice = "TRANSFER COMPLETE -- PRESS ANY KEY (OR ENJOY 'A MIGHTY FORTRESS')";

// The main menu's four entries: key letter and the rest of the line.
inline constexpr std::pair<std::string_view, std::string_view> kMenuEntries[] = {
    {"W", "xmodem (SEND & RECEIEVE)"},
    {"U", "pload a File (SEND)"},
    {"D", "ownload a File (RECEIEVE)"},
    {"R", "eturn to TELIX Comm Program"},
};

// Where a text stands on the screen (row and column from 1); {0, 0} when it is nowhere.
inline std::pair<int, int> FindText(const e2e::PtySession& session, std::string_view text, int rows = 25) {
  for (int row = 1; row <= rows; ++row) {
    const std::string line = session.RowText(row);
    const std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    int col = 1;
    for (std::size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
    return {row, col};
  }
  return {0, 0};
}

// build/vkar: the title is the last thing its main screen draws; R ends it.
inline Subject VkarSubject(const std::string& path) {
  return {"vkar", {path},
          [](const e2e::PtySession& s) { return s.Text(13, 25, static_cast<int>(kTitle.size())) == kTitle; },
          "r", "no program at " + path + " (give build/vkar as the first argument)"};
}

// dialog --menu with the title as its text and the four entries as tag and item; Enter (OK) ends it.
// Complete when the last entry and the buttons below the list are there.
inline Subject DialogSubject() {
  std::vector<std::string> argv = {OnPath("dialog"), "--menu", std::string(kTitle), "12", "44", "4"};
  for (const auto& [key, rest] : kMenuEntries) {
    argv.emplace_back(key);
    argv.emplace_back(rest);
  }
  return {"dialog", argv,
          [](const e2e::PtySession& s) {
            return FindText(s, kMenuEntries[3].second).first > 0 && FindText(s, "<Cancel>").first > 0;
          },
          "\r", "dialog is not installed (apt-get install dialog)"};
}

inline Subject ChosenSubject(const Options& options) {
  return options.dialog ? DialogSubject() : VkarSubject(VkarPath(options));
}

// A scratch working directory: vkar.cnf, stand-in drivers on PATH that return at once, the
// speaker logged to a file there (as the end-to-end tests run it).
class ScratchRun {
 public:
  ScratchRun(std::vector<std::string> argv, const std::string& configuration) : argv_(std::move(argv)) {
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
  ScratchRun(const Subject& subject, const std::string& configuration) : ScratchRun(subject.argv, configuration) {}
  ~ScratchRun() {
    session_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchRun(const ScratchRun&) = delete;
  ScratchRun& operator=(const ScratchRun&) = delete;

  bool Exists() const { return !argv_.empty() && access(argv_[0].c_str(), X_OK) == 0; }

  e2e::PtySession& Start() {
    e2e::SessionOptions options;
    options.argv = argv_;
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
  std::vector<std::string> argv_;
  std::string dir_;
  std::unique_ptr<e2e::PtySession> session_;
};

// Waits for `settle` more and gives the moment of the last output that came meanwhile (`since`
// when none came): the end of a screen whose last-drawn piece has been seen.
inline std::chrono::steady_clock::time_point LastOutput(e2e::PtySession& session,
                                                        std::chrono::steady_clock::time_point since,
                                                        e2e::Milliseconds settle) {
  std::size_t size = session.OutputSize();
  auto last = since;
  session.WaitUntil(
      [&] {
        if (session.OutputSize() != size) {
          size = session.OutputSize();
          last = std::chrono::steady_clock::now();
        }
        return false;
      },
      settle);
  return last;
}

// Starts the program and waits for its complete main menu, and then (when `settle` is given)
// until it has written nothing for that long. Null, with the reason on stderr, when there is no
// program at the path or the menu never shows.
inline e2e::PtySession* StartAtMainMenu(ScratchRun& run, const Subject& subject,
                                        e2e::Milliseconds settle = e2e::Milliseconds{0}) {
  if (!run.Exists()) {
    std::fprintf(stderr, "%s\n", subject.missing.c_str());
    return nullptr;
  }
  e2e::PtySession& session = run.Start();
  if (!session.WaitUntil([&] { return subject.mainScreenShown(session); }) ||
      (settle.count() > 0 && !session.WaitForQuiet(settle))) {
    std::fprintf(stderr, "%s: the main menu never showed\n", subject.name.c_str());
    return nullptr;
  }
  return &session;
}

// User and system CPU of the whole process (every thread, those ended too), in seconds: from the
// process's CPU-time clock (nanoseconds), or from /proc in the kernel's clock ticks where that
// clock cannot be read.
inline double CpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec now{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &now) == 0)
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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

// Memory the process holds for itself: its private pages, clean and dirty, in kB (from
// smaps_rollup; the shared libraries' pages that other processes map too are not counted, as they
// are in the resident size). -1 when unreadable.
inline long PrivateKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = -1;
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      total = std::max(total, 0L) + std::atol(line.substr(line.find(':') + 1).c_str());
  return total;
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
