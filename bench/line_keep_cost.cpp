// What putting received files in place costs: the private directory made, the arrivals linked
// into keep/ (a step the serial line runs five times a second while a receive goes on), the
// files put in place and the directory removed; beside it, the same link step and the same
// putting in place done by the adapters' shell (drivers/serial-line.sh, under sh), which starts
// a program for each file.
//
//   build/bench/line_keep_cost [FILES [ROUNDS]]     (3 files of 4 KiB, 200 rounds by default)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/line/received_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Median(std::vector<double> figures) {
  std::sort(figures.begin(), figures.end());
  return figures.empty() ? 0 : figures[figures.size() / 2];
}

void Arrive(const std::string& dir, int files) {
  const std::string bytes(4096, 'x');
  for (int i = 0; i < files; ++i) std::ofstream(dir + "/in/file" + std::to_string(i), std::ios::binary) << bytes;
}

void Empty(const std::string& dest) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dest)) fs::remove_all(entry.path());
}

// Runs sh with the script and its arguments; microseconds until it ended.
double RunShell(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"sh", "-c", script, "sh"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "sh", nullptr, nullptr, argv.data(), environ) != 0) return 0;
  int status = 0;
  waitpid(child, &status, 0);
  return MicrosecondsSince(start);
}

// The adapters' own steps, after serial-line.sh is read: $1 the drivers' directory, $2 the
// destination, $3 the private directory, $4 the step (none, link, keep).
constexpr char kShellSteps[] = R"(cd "$1" && . ./serial-line.sh && cd "$2" || exit 1
line_in=$3 line_sizes="" line_status=0 line_verdict=ended line_stopped=""
case $4 in
  link)
    for line_entry in "$line_in"/in/* "$line_in"/in/.[!.]* "$line_in"/in/..?*; do
      [ -f "$line_entry" ] && ! [ -e "$line_in/keep/${line_entry##*/}" ] && ln "$line_entry" "$line_in/keep/" 2>/dev/null
    done ;;
  keep) line_keep_received ;;
esac)";

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 3;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::string drivers = fs::path(__FILE__).parent_path().parent_path() / "drivers";
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vkar-keep-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string dest = pattern;

  std::vector<double> make, linkFirst, linkAgain, keep, remove;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point start = Clock::now();
    const std::string dir = line::MakeReceivingDirectory(dest, getpid());
    make.push_back(MicrosecondsSince(start));
    Arrive(dir, files);
    start = Clock::now();
    line::LinkArrivals(dir);
    linkFirst.push_back(MicrosecondsSince(start));
    start = Clock::now();
    line::LinkArrivals(dir);
    linkAgain.push_back(MicrosecondsSince(start));
    start = Clock::now();
    const line::Keeping keeping = line::KeepReceived(dir, dest, {}, true, "DSZ", nullptr);
    keep.push_back(MicrosecondsSince(start));
    start = Clock::now();
    line::RemoveReceivingDirectory(dir);
    remove.push_back(MicrosecondsSince(start));
    if (keeping.whole != files) std::printf("round %d: %d of %d files put in place\n", round, keeping.whole, files);
    Empty(dest);
  }

  const int shellRounds = std::max(1, rounds / 10);
  std::vector<double> shellNone, shellLink, shellLinkAgain, shellKeep;
  for (int round = 0; round < shellRounds; ++round) {
    const std::string dir = line::MakeReceivingDirectory(dest, getpid());
    Arrive(dir, files);
    shellNone.push_back(RunShell(kShellSteps, {drivers, dest, dir, "none"}));
    shellLink.push_back(RunShell(kShellSteps, {drivers, dest, dir, "link"}));
    shellLinkAgain.push_back(RunShell(kShellSteps, {drivers, dest, dir, "link"}));
    shellKeep.push_back(RunShell(kShellSteps, {drivers, dest, dir, "keep"}));
    line::RemoveReceivingDirectory(dir);
    Empty(dest);
  }
  fs::remove_all(dest);

  const double base = Median(shellNone);
  std::printf("%d files of 4 KiB, medians of %d rounds (the shell's of %d), in microseconds\n", files, rounds,
              shellRounds);
  std::printf("  %-44s %10s %10s\n", "step", "vkar-line", "sh");
  std::printf("  %-44s %10.1f %10s\n", "make the private directory", Median(make), "-");
  std::printf("  %-44s %10.1f %10.1f\n", "link the arrivals (all new)", Median(linkFirst), Median(shellLink) - base);
  std::printf("  %-44s %10.1f %10.1f\n", "link the arrivals (all there already)", Median(linkAgain),
              Median(shellLinkAgain) - base);
  std::printf("  %-44s %10.1f %10.1f\n", "put the files in place", Median(keep), Median(shellKeep) - base);
  std::printf("  %-44s %10.1f %10s\n", "remove the private directory", Median(remove), "-");
  std::printf("  (sh: each run less %.1f us, that of sh reading serial-line.sh and doing nothing)\n", base);
  return 0;
}
