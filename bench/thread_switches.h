#pragma once
// The context switches (voluntary and involuntary) of this process's thread of a given name, as
// /proc counts them: how often that thread has woken up, and been put off the processor.

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// -1 when no thread has that name.
inline long long ThreadSwitches(const std::string& name) {
  long long switches = -1;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return switches;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(task + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name) continue;
    switches = 0;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
    break;
  }
  closedir(dir);
  return switches;
}

}  // namespace bench
