// The system calls build/vkar makes for one typed key, as strace counts them: strace -c -f over
// a run that types KEYS keys into the Upload submenu's line editor (a and Backspace in turn,
// each once the screen has answered the one before and gone quiet), less a run that types none,
// divided by KEYS. Every system call with at least 0.01 a key, and their sum.
//
//   build/bench/vkar_key_syscalls [--runs KEYS] [--figures] [path/to/vkar]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/vkar_bench.h"

namespace {

constexpr int kKeys = 1000;
constexpr e2e::Milliseconds kQuiet{5};

using Counts = std::map<std::string, long>;

// strace -c's table: "% time, seconds, usecs/call, calls, [errors,] syscall"; the calls are the
// fourth column whether or not the errors column is filled.
Counts ReadSummary(const std::string& path) {
  Counts counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() < 5 || words.back() == "total" || words.back() == "syscall") continue;
    if (words[3].find_first_not_of("0123456789") != std::string::npos) continue;
    counts[words.back()] += std::stol(words[3]);
  }
  return counts;
}

// One traced run of the program typing `keys` keys; false when a screen never answered.
bool TracedRun(const std::string& strace, const std::string& vkar, int keys, Counts& counts) {
  char pattern[] = "/tmp/vkar-bench-strace-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return false;
  close(fd);
  const std::string summary = pattern;
  bench::ScratchRun run({strace, "-f", "-c", "-o", summary, vkar}, "2\r\nNO\r\n");
  const bench::Subject subject = bench::VkarSubject(vkar);
  e2e::PtySession* started = bench::StartAtMainMenu(run, subject, kQuiet);
  if (started == nullptr) return false;
  e2e::PtySession& session = *started;
  session.SendKeys("u");
  if (!session.WaitForText(5, 1, "Choice -->") || !session.WaitForQuiet(kQuiet)) return false;
  for (int i = 0; i < keys; ++i) {
    const bool typed = i % 2 == 0;
    session.SendKeys(typed ? "a" : "\x7f");
    if (!session.WaitUntil([&] { return session.Text(5, 11, 1) == (typed ? "a" : " "); })) return false;
    if (!session.WaitForQuiet(kQuiet)) return false;
  }
  // The line empty again, back to the main menu, and R: the program ends and strace writes.
  if (keys % 2 == 1) session.SendKeys("\x7f");
  session.SendKeys("q\r");
  if (!session.WaitUntil([&] { return subject.mainScreenShown(session); })) return false;
  session.SendKeys(subject.quitKeys);
  if (!session.WaitExit(e2e::Milliseconds{10000}).finished) return false;
  counts = ReadSummary(summary);
  std::remove(summary.c_str());
  return !counts.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  // Absolute: the program runs in a scratch directory.
  const std::string vkar = std::filesystem::absolute(bench::VkarPath(options)).string();
  const std::string strace = bench::OnPath("strace");
  if (strace.empty()) {
    std::fprintf(stderr, "strace is not installed (apt-get install strace)\n");
    return 1;
  }
  const int keys = options.runs > 0 ? options.runs : kKeys;
  Counts none;
  Counts typed;
  if (!TracedRun(strace, vkar, 0, none) || !TracedRun(strace, vkar, keys, typed)) {
    std::fprintf(stderr, "a screen never answered under strace\n");
    return 1;
  }
  std::vector<std::pair<double, std::string>> perKey;
  double sum = 0;
  for (const auto& [name, calls] : typed) {
    const double each = static_cast<double>(calls - none[name]) / keys;
    if (each < 0.01) continue;
    perKey.emplace_back(each, name);
    sum += each;
  }
  std::sort(perKey.rbegin(), perKey.rend());
  std::printf("vkar, system calls a typed key (%d keys, strace -c -f):\n", keys);
  for (const auto& [each, name] : perKey) std::printf("  %-16s %.2f\n", name.c_str(), each);
  std::printf("  %-16s %.2f\n", "all", sum);
  bench::Figure(options, "syscalls_per_key", sum);
  return 0;
}
