// What build/vkar costs while it waits: CPU time and wake-ups over 10 s at the main menu, 10 s
// in the line editor (the Upload submenu's "Choice -->"), and 30 s at the completion notice
// while the hymn plays and is refilled piece by piece; and the memory the process holds for
// itself (its private pages) at the main menu and during the hymn. The targets: no CPU at all
// while waiting for a key (0.00 s), under 1 % of one core for the notice with its hymn.
// With --dialog: the main menu phase for dialog's menu of the same four entries.
// --seconds N makes the waiting phases N s long and the hymn's 3 N s.
//
//   build/bench/vkar_idle_cpu [--dialog] [--seconds N] [--figures] [path/to/vkar]

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/vkar_bench.h"

namespace {

struct Phase {
  double cpu;
  long long switches;
  double seconds;
  long privateKb;  // at the end of the phase
};

Phase Measure(pid_t pid, int seconds) {
  const double cpuBefore = bench::CpuSeconds(pid);
  const long long switchesBefore = bench::Switches(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {bench::CpuSeconds(pid) - cpuBefore, bench::Switches(pid) - switchesBefore, elapsed, bench::PrivateKb(pid)};
}

void Report(const bench::Options& options, const char* what, const std::string& name, const Phase& phase) {
  std::printf("%-40s CPU %.4f s over %.1f s (%.3f %% of one core), %lld context switches (%.1f/s), "
              "private memory %ld kB\n",
              what, phase.cpu, phase.seconds, 100.0 * phase.cpu / phase.seconds, phase.switches,
              static_cast<double>(phase.switches) / phase.seconds, phase.privateKb);
  bench::Figure(options, name + "_cpu_percent", 100.0 * phase.cpu / phase.seconds);
  bench::Figure(options, name + "_wakeups_per_s", static_cast<double>(phase.switches) / phase.seconds);
  bench::Figure(options, name + "_private_kb", static_cast<double>(phase.privateKb));
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bench::Subject subject = bench::ChosenSubject(options);
  const int seconds = options.seconds > 0 ? options.seconds : 10;
  bench::ScratchRun run(subject, "2\r\nNO\r\n");
  const e2e::Milliseconds settle{300};
  e2e::PtySession* started = bench::StartAtMainMenu(run, subject, settle);
  if (started == nullptr) return 1;
  e2e::PtySession& session = *started;
  std::printf("%s:\n", subject.name.c_str());
  Report(options, "main menu, waiting for a key", "menu", Measure(session.Pid(), seconds));
  if (options.dialog) return 0;

  session.SendKeys("u");
  if (!session.WaitForText(5, 1, "Choice -->") || !session.WaitForQuiet(settle)) {
    std::fprintf(stderr, "the Upload submenu never showed\n");
    return 1;
  }
  Report(options, "line editor, waiting for a key", "line", Measure(session.Pid(), seconds));

  session.SendKeys("q\r");
  if (!session.WaitUntil([&] { return subject.mainScreenShown(session); })) return 1;
  session.SendKeys("dz\r");
  if (!session.WaitForText(1, 1, bench::kNotice)) {
    std::fprintf(stderr, "the completion notice never showed\n");
    return 1;
  }
  Report(options, "completion notice with the hymn", "hymn", Measure(session.Pid(), 3 * seconds));
  return 0;
}
