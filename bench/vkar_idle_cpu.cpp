// What build/vkar costs while it waits: CPU time and wake-ups over 10 s at the main menu, 10 s
// in the line editor (the Upload submenu's "Choice -->"), and 30 s at the completion notice
// while the hymn plays and is refilled piece by piece. The targets: no CPU at all while
// waiting for a key (0.00 s), under 1 % of one core for the notice with its hymn.
//
//   build/bench/vkar_idle_cpu [path/to/vkar]

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/vkar_bench.h"

namespace {

struct Phase {
  double cpu;
  long long switches;
  double seconds;
};

Phase Measure(pid_t pid, int seconds) {
  const double cpuBefore = bench::CpuSeconds(pid);
  const long long switchesBefore = bench::Switches(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {bench::CpuSeconds(pid) - cpuBefore, bench::Switches(pid) - switchesBefore, elapsed};
}

void Print(const char* what, const Phase& phase) {
  std::printf("%-40s CPU %.2f s over %.1f s (%.3f %% of one core), %lld context switches (%.1f/s)\n", what,
              phase.cpu, phase.seconds, 100.0 * phase.cpu / phase.seconds, phase.switches,
              static_cast<double>(phase.switches) / phase.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchRun run(bench::VkarPath(argc, argv), "2\r\nNO\r\n");
  const e2e::Milliseconds settle{300};
  e2e::PtySession* started = bench::StartAtMainMenu(run, settle);
  if (started == nullptr) return 1;
  e2e::PtySession& vkar = *started;
  std::printf("CPU time is counted in the kernel's clock ticks (%ld per second)\n", sysconf(_SC_CLK_TCK));
  Print("main menu, waiting for a key", Measure(vkar.Pid(), 10));

  vkar.SendKeys("u");
  if (!vkar.WaitForText(5, 1, "Choice -->") || !vkar.WaitForQuiet(settle)) {
    std::fprintf(stderr, "the Upload submenu never showed\n");
    return 1;
  }
  Print("line editor, waiting for a key", Measure(vkar.Pid(), 10));

  vkar.SendKeys("q\r");
  if (!vkar.WaitForText(13, 25, bench::kTitle)) return 1;
  vkar.SendKeys("dz\r");
  if (!vkar.WaitForText(1, 1, bench::kNotice)) {
    std::fprintf(stderr, "the completion notice never showed\n");
    return 1;
  }
  Print("completion notice with the hymn", Measure(vkar.Pid(), 30));
  return 0;
}
