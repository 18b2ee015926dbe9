// What putting received files in place costs: the private directory made, the arrivals linked
// into keep/ by name, as the relay has it done when rz opens each, a sweep that finds nothing new
// (what the end of a receive does), the files put in place and the directory removed.
//
//   build/bench/line_keep_cost [FILES [ROUNDS]]     (3 files of 4 KiB, 200 rounds by default)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/received_files.h"
#include "drivers/arrivals/receiving_dir.h"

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

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 3;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vkar-keep-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string dest = pattern;
  const line::Fd into(open(dest.c_str(), line::kBaseOpen));

  std::vector<double> make, linkFirst, linkAgain, keep, remove;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point start = Clock::now();
    std::unique_ptr<line::ReceivingDir> dir = line::ReceivingDir::Make(into.get(), getpid());
    make.push_back(MicrosecondsSince(start));
    if (!dir) return 1;
    Arrive(dest + "/" + dir->Name(), files);
    start = Clock::now();
    for (int i = 0; i < files; ++i) dir->LinkPath("file" + std::to_string(i));
    linkFirst.push_back(MicrosecondsSince(start));
    start = Clock::now();
    dir->Sweep();
    linkAgain.push_back(MicrosecondsSince(start));
    start = Clock::now();
    const line::Keeping keeping = line::KeepReceived(*dir, into.get(), {}, true, "DSZ", nullptr);
    keep.push_back(MicrosecondsSince(start));
    start = Clock::now();
    dir.reset();
    remove.push_back(MicrosecondsSince(start));
    if (keeping.whole != files) std::printf("round %d: %d of %d files put in place\n", round, keeping.whole, files);
    Empty(dest);
  }

  fs::remove_all(dest);

  std::printf("%d files of 4 KiB, medians of %d rounds, in microseconds\n", files, rounds);
  std::printf("  %-44s %10.1f\n", "make the private directory", Median(make));
  std::printf("  %-44s %10.1f\n", "link the arrivals by name (all new)", Median(linkFirst));
  std::printf("  %-44s %10.1f\n", "sweep in/ (all linked already)", Median(linkAgain));
  std::printf("  %-44s %10.1f\n", "put the files in place", Median(keep));
  std::printf("  %-44s %10.1f\n", "remove the private directory", Median(remove));
  return 0;
}
