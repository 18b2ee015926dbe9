#pragma once
// The tests' own Zmodem sender (tests/e2e/programs/zmodem_far_end.cpp) run on the far end of a
// loopback line, as LoopbackLine::RunRemote runs lrzsz's programs there, and a near-end
// program (plain rz) run on the line's local end.

#include <fcntl.h>
#include <spawn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/pty_session.h"
#include "loopback_line.h"

namespace e2e {

inline std::string FarEndToolPath() { return BuiltProgram(VKAR_BUILD_DIR, "tests/zmodem_far_end"); }

// A word as the shell takes it literally.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs zmodem_far_end with args on the far end of line, in dir, what it says on its standard
// error appended to log. Its arguments may hold any bytes but NUL: they go through a script of
// their own (scriptPath, a path without blanks or commas), not through socat's command line.
inline LoopbackLine::Remote RunFarEndTool(const LoopbackLine& line, const std::vector<std::string>& args,
                                          const std::string& dir, const std::string& log,
                                          const std::string& scriptPath) {
  {
    std::ofstream script(scriptPath, std::ios::binary);
    script << "#!/bin/sh\nexec " << ShellQuoted(FarEndToolPath());
    for (const std::string& arg : args) script << " " << ShellQuoted(arg);
    script << "\n";
  }
  std::filesystem::permissions(scriptPath, std::filesystem::perms::owner_all);
  return line.RunRemote({scriptPath}, dir, log);
}

// A program (argv) run on the line's local end as its standard input and output, in dir, what
// it says appended to log.
inline Child RunOnLocalEnd(const LoopbackLine& line, const std::vector<std::string>& argv, const std::string& dir,
                           const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, line.Local().c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  Child child(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

}  // namespace e2e
