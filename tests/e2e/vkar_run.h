#pragma once
// One run of build/vkar for end-to-end tests: a fresh working directory with its own vkar.cnf,
// recording stand-ins for the drivers and the command processor on PATH, the speaker logged to
// a file, and the program in a pseudo-terminal read by a terminal emulator.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "directory_wait.h"
#include "harness/pty_session.h"

namespace e2e {

struct SpeakerChange {
  long tick;
  int divisor;  // 0: off
};

// Long enough for a start with the opening pause on a loaded machine, under the sanitizers too.
inline constexpr Milliseconds kSlowTimeout{20000};

// One entry as the speaker sounded it: its pitch and the FastTicks until the next change (-1
// when the log ends with it sounding).
struct SoundedNote {
  int divisor;
  long length;
  bool operator==(const SoundedNote&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const SoundedNote& note) {
  return out << "{" << note.divisor << ", " << note.length << "}";
}

// The pitches of a log, leaving out the silence the player starts with (36) and its stops.
// Back-to-back entries show as lengths that add up with no silence between them.
inline std::vector<SoundedNote> SoundedNotes(const std::vector<SpeakerChange>& log) {
  std::vector<SoundedNote> notes;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].divisor == 0 || log[i].divisor == 36) continue;
    notes.push_back({log[i].divisor, i + 1 < log.size() ? log[i + 1].tick - log[i].tick : -1});
  }
  return notes;
}

// The main menu's title is the last thing the main screen draws.
inline constexpr std::string_view kMainTitle = "V-KAR v2.2 by Orvel Tansimoor";
inline bool WaitForMainScreen(PtySession& session, Milliseconds timeout = kSlowTimeout) {
  return session.WaitForText(13, 25, kMainTitle, timeout);
}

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

  // Runs this program instead of build/vkar (a copy of it placed elsewhere).
  void UseProgram(std::string path) { program_ = std::move(path); }

  // Starts build/vkar (or the program given to UseProgram) with the arguments, in the run's
  // directory, with VKAR_SOUND=log (unless the options choose the speaker) and the stand-ins
  // first on PATH (PATH not at all when options.unsetEnv names it).
  PtySession& Start(SessionOptions options = {}, std::vector<std::string> arguments = {}) {
    options.argv = {program_.empty() ? BuiltProgram(VKAR_BUILD_DIR, "vkar") : program_};
    for (std::string& argument : arguments) options.argv.push_back(std::move(argument));
    options.workingDirectory = dir_;
    bool comspecGiven = false;
    bool soundGiven = false;
    for (const auto& [name, value] : options.setEnv) {
      comspecGiven |= name == "COMSPEC";
      soundGiven |= name == "VKAR_SOUND";
    }
    if (!soundGiven) options.setEnv.emplace_back("VKAR_SOUND", "log:" + SoundLogPath());
    bool pathUnset = false;
    for (const std::string& name : options.unsetEnv) pathUnset |= name == "PATH";
    const char* path = std::getenv("PATH");
    if (!pathUnset) options.setEnv.emplace_back("PATH", BinPath() + ":" + (path ? path : "/usr/bin:/bin"));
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

  // The speaker changes written so far, read while the program runs: only whole lines count,
  // so a line the player is still writing is never misread.
  std::vector<SpeakerChange> SoundLogSoFar() const {
    std::vector<SpeakerChange> changes;
    std::istringstream lines(ReadFile("sound.log"));
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof()) break;  // no line end yet
      std::istringstream fields(line);
      long tick;
      std::string what;
      if (!(fields >> tick >> what)) continue;
      if (what == "off") {
        changes.push_back({tick, 0});
      } else if (!what.empty() && what.find_first_not_of("0123456789") == std::string::npos) {
        changes.push_back({tick, std::stoi(what)});
      }
    }
    return changes;
  }

  // Waits until the sound log, read as it grows, satisfies the condition. Blocks on the run
  // directory's change notifications; never polls on a timer.
  bool WaitForSound(const std::function<bool(const std::vector<SpeakerChange>&)>& condition,
                    Milliseconds timeout = Milliseconds{10000}) const {
    return WaitForChange(dir_, [&] { return condition(SoundLogSoFar()); }, timeout);
  }

 private:
  std::string dir_;
  std::string program_;
  std::unique_ptr<PtySession> session_;
};

}  // namespace e2e
