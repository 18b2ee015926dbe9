#pragma once
// A loopback serial line for end-to-end tests of real transfers: a socat pseudo-terminal pair
// whose two ends are links in a directory, and lrzsz's programs run on the far end as the remote
// side would run them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "directory_wait.h"

extern char** environ;

namespace e2e {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A child process, waited for with a deadline; stopped and reaped when dropped.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }

  bool Started() const { return pid_ > 0; }

  // The exit code, or -1 when it did not end in time (it is then stopped) or ended by a signal.
  int Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const pid_t pid = pid_;
    auto ended = std::async(std::launch::async, [pid] {
      int status = 0;
      return waitpid(pid, &status, 0) == pid ? status : -1;
    });
    if (ended.wait_for(timeout) != std::future_status::ready) kill(pid, SIGKILL);
    const int status = ended.get();
    pid_ = -1;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

class LoopbackLine {
 public:
  // The two ends are dir/local (the port V-KAR's drivers use) and dir/far (the remote side's).
  explicit LoopbackLine(const std::string& dir) : dir_(dir), local_(dir + "/local"), far_(dir + "/far") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/socat.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    socat_ = Child({"socat", "PTY,link=" + local_ + ",raw,echo=0", "PTY,link=" + far_ + ",raw,echo=0"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ready_ = socat_.Started() && WaitForChange(dir_, [this] {
               return std::filesystem::exists(local_) && std::filesystem::exists(far_);
             }, std::chrono::milliseconds(20000));
  }

  bool Ready() const { return ready_; }
  const std::string& Local() const { return local_; }
  // What socat said, to tell why the line is not ready.
  std::string Log() const { return ReadWholeFile(dir_ + "/socat.log"); }

  // An lrzsz program run on the far end as the remote side.
  class Remote {
   public:
    Remote(Child relay, std::string statusFile, std::string pidFile)
        : relay_(std::move(relay)), statusFile_(std::move(statusFile)), pidFile_(std::move(pidFile)) {}
    // The program's exit code, or -1 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout) {
      // socat's own status says nothing of the program's: it fails when bytes arrive for a
      // program that has ended.
      if (relay_.Wait(timeout) < 0) return -1;
      const std::string status = ReadWholeFile(statusFile_);
      return status.empty() ? -1 : std::stoi(status);
    }
    // The remote side dies at once, as a machine switched off would: the program and the
    // relays of its line (its own session) are killed.
    void Kill() {
      const std::string pid = ReadWholeFile(pidFile_);
      if (!pid.empty()) kill(-std::stoi(pid), SIGKILL);
      relay_.Wait(std::chrono::milliseconds(5000));
    }

   private:
    Child relay_;
    std::string statusFile_;
    std::string pidFile_;
  };

  // Runs an lrzsz program (argv, words without blanks or commas) on the far end in dir, its
  // report appended to log; with bytesPerSecond, the far end takes and gives no more than that
  // (pv on both ways), as a slow line would. Once the program has ended, the pv that feeds it is
  // stopped, and the one after it passes on the program's last bytes before it ends: they are its
  // last answer (the ACK of an Xmodem end, a Zmodem "OO"), which a pv stopped with the program
  // would lose while it holds them back to its rate. socat relays between the line and the
  // program's standard input and output, which are no terminal: lrzsz empties a terminal's output
  // queue as it ends, and that last answer would be lost on the way to V-KAR's side too.
  Remote RunRemote(const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
                   long bytesPerSecond = 0) const {
    const std::string runner = dir_ + "/run-remote";
    const std::string statusFile = dir_ + "/remote.status";
    const std::string pidFile = dir_ + "/remote.pid";
    const std::string feederFile = dir_ + "/remote-feeder.pid";
    std::filesystem::remove(statusFile);
    std::filesystem::remove(pidFile);
    std::filesystem::remove(feederFile);
    if (!std::filesystem::exists(runner)) {
      std::ofstream(runner) << "#!/bin/sh\necho $$ >'" << pidFile << "'\nrate=$1\nshift\n"
                            << "if [ \"$rate\" = 0 ]; then \"$@\"; echo $? >'" << statusFile << "'\n"
                            << "else sh -c 'echo $$ >\"$0\"; exec pv -qL \"$1\"' '" << feederFile << "' \"$rate\" | "
                            << "{ \"$@\"; echo $? >'" << statusFile << "'; kill -TERM \"$(cat '" << feederFile
                            << "')\"; } | pv -qL \"$rate\"; fi\n";
      std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    }
    // What waits on the far end's side was sent to an earlier far end: the cancel rz sends as it
    // is stopped after that far end died, say. On a remote machine the shell that starts the next
    // program reads it first; here it would reach the program, and on a loaded machine it ended
    // the next session at once (sz and rz with status 128).
    const int far = open(far_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (far >= 0) {
      tcflush(far, TCIFLUSH);
      close(far);
    }
    std::string command = "EXEC:" + runner + " " + std::to_string(bytesPerSecond);
    for (const std::string& word : argv) command += " " + word;
    command += ",setsid";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Child relay({"socat", "FILE:" + far_ + ",raw,echo=0", command}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The pid file is there before the program starts.
    WaitForChange(dir_, [&] { return !ReadWholeFile(pidFile).empty(); }, std::chrono::milliseconds(10000));
    return Remote(std::move(relay), statusFile, pidFile);
  }

 private:
  std::string dir_;
  std::string local_;
  std::string far_;
  Child socat_;
  bool ready_ = false;
};

// The layout of a transfer test's run directory: a loopback line in runDir/line, and
// runDir/remote, the far end's own directory.
inline std::unique_ptr<LoopbackLine> LineWithRemoteDir(const std::string& runDir) {
  std::filesystem::create_directory(runDir + "/line");
  std::filesystem::create_directory(runDir + "/remote");
  return std::make_unique<LoopbackLine>(runDir + "/line");
}

// Whether another open of the device can take an exclusive flock on it now, as picocom tries.
inline bool Flockable(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return taken;
}

}  // namespace e2e
