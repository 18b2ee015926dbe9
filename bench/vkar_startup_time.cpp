// Start-up time of build/vkar with the sound option "NO" (no opening tones, no pause): from the
// start of the process in a pseudo-terminal to the complete main screen read back through the
// terminal emulator (the title is drawn last). Median, fastest and slowest of 20 runs; the time
// from R to the end of the process beside it.
//
//   build/bench/vkar_startup_time [path/to/vkar]

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/vkar_bench.h"

namespace {

constexpr int kRuns = 20;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* what, const std::vector<double>& samples) {
  std::printf("%-40s median %.2f ms, fastest %.2f ms, slowest %.2f ms (%zu runs)\n", what,
              bench::Percentile(samples, 0.5), bench::Percentile(samples, 0.0), bench::Percentile(samples, 1.0),
              samples.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string vkar = bench::VkarPath(argc, argv);
  std::vector<double> startUp;
  std::vector<double> end;
  for (int i = 0; i < kRuns; ++i) {
    bench::ScratchRun run(vkar, "2\r\nNO\r\n");
    if (!run.Exists()) {
      std::fprintf(stderr, "no program at the given path (give build/vkar as the first argument)\n");
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    e2e::PtySession& session = run.Start();
    if (!session.WaitForText(13, 25, bench::kTitle)) {
      std::fprintf(stderr, "the main menu never showed\n");
      return 1;
    }
    startUp.push_back(MillisecondsSince(start));
    const auto quit = std::chrono::steady_clock::now();
    session.SendKeys("r");
    if (!session.WaitExit().finished) return 1;
    end.push_back(MillisecondsSince(quit));
  }
  Print("start to the complete main screen", startUp);
  Print("R to the end of the process", end);
  return 0;
}
