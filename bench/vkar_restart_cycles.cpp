// 300 restart cycles of build/vkar in one process, driven through the pseudo-terminal: a Zmodem
// receive (D, Z, Enter) whose stand-in driver exits at once, the completion notice, a key, the
// restart from vkar.cnf, the main menu again. Resident size and stack after 10 and after 300
// cycles (the resident size must stay within 1 MiB, the stack flat), open descriptors, and the
// cycle time at the start and at the end. The notes of each hymn cut off by the key stay in the
// note queue (with "NO" nothing plays them but the next notice), so from the third cycle on each
// notice waits for room in the queue before its line shows: the cycle time grows to about the
// time of the notes that have to play first. That is the program's rule, not a leak.
//
//   build/bench/vkar_restart_cycles [path/to/vkar [cycles]]

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/vkar_bench.h"

namespace {

struct Sample {
  int cycle;
  long rssKb;
  long stackKb;
  long descriptors;
};

long Descriptors(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

double Mean(const std::vector<double>& values, std::size_t from, std::size_t to) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < values.size(); ++i, ++n) sum += values[i];
  return n == 0 ? 0 : sum / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const int cycles = std::atoi(options.Argument(1, "300").c_str());
  const bench::Subject vkarSubject = bench::VkarSubject(bench::VkarPath(options));
  bench::ScratchRun run(vkarSubject, "2\r\nNO\r\n");
  e2e::PtySession* started = bench::StartAtMainMenu(run, vkarSubject);
  if (started == nullptr) return 1;
  e2e::PtySession& vkar = *started;
  const pid_t pid = vkar.Pid();
  const e2e::Milliseconds patience{60000};
  std::vector<double> seconds;
  std::vector<Sample> samples;
  const double cpuBefore = bench::CpuSeconds(pid);
  const auto begin = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const auto start = std::chrono::steady_clock::now();
    vkar.SendKeys("dz\r");
    if (!vkar.WaitForText(1, 1, bench::kNotice, patience)) {
      std::fprintf(stderr, "cycle %d: the completion notice never showed\n", cycle);
      return 1;
    }
    vkar.SendKeys("x");
    if (!vkar.WaitForText(13, 25, bench::kTitle, patience)) {
      std::fprintf(stderr, "cycle %d: the main menu never came back\n", cycle);
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (cycle == 1 || cycle == 10 || cycle == cycles)
      samples.push_back({cycle, bench::StatusKb(pid, "VmRSS"), bench::StatusKb(pid, "VmStk"), Descriptors(pid)});
    if (cycle % 25 == 0) std::fprintf(stderr, "%d cycles\n", cycle);
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double cpu = bench::CpuSeconds(pid) - cpuBefore;

  for (const Sample& s : samples)
    std::printf("after cycle %3d: VmRSS %ld kB, VmStk %ld kB, %ld open descriptors\n", s.cycle, s.rssKb, s.stackKb,
                s.descriptors);
  if (samples.size() >= 3) {
    const long growth = samples.back().rssKb - samples[1].rssKb;
    std::printf("resident size from cycle 10 to %d: %+ld kB (%s 1 MiB)\n", cycles, growth,
                growth <= 1024 && growth >= -1024 ? "within" : "BEYOND");
    std::printf("stack from cycle 10 to %d: %+ld kB\n", cycles, samples.back().stackKb - samples[1].stackKb);
  }
  std::printf("cycle time: cycle 1 %.3f s, cycle 2 %.3f s, cycles 1-10 mean %.3f s, last 10 mean %.3f s\n",
              seconds.empty() ? 0 : seconds[0], seconds.size() > 1 ? seconds[1] : 0, Mean(seconds, 0, 10),
              Mean(seconds, seconds.size() >= 10 ? seconds.size() - 10 : 0, seconds.size()));
  std::printf("%d cycles in %.1f s; CPU of build/vkar meanwhile %.2f s (%.2f %% of one core)\n", cycles, total, cpu,
              100.0 * cpu / total);
  vkar.SendKeys("r");
  vkar.WaitExit(patience);
  return 0;
}
