// Start-up time of build/vkar with the sound option "NO" (no opening tones, no pause): from the
// start of the process in a pseudo-terminal to the complete main screen read back through the
// terminal emulator (the title is drawn last; the end is the last output that belongs to that
// screen). Beside it the bytes written up to then (the terminal's set-up included) and the time
// from the key that ends the program (R) to the end of the process. Median, fastest and slowest
// of 20 runs. With --dialog the same for dialog's menu of the same four entries (Enter ends it).
//
//   build/bench/vkar_startup_time [--dialog] [--runs N] [--figures] [path/to/vkar]

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/vkar_bench.h"

namespace {

constexpr int kRuns = 20;
// Output that follows the main screen's last-drawn piece by less than this belongs to it.
constexpr e2e::Milliseconds kSettle{200};

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void Print(const char* what, const char* unit, int decimals, const std::vector<double>& samples) {
  std::printf("%-44s median %.*f %s, fastest %.*f %s, slowest %.*f %s (%zu runs)\n", what, decimals,
              bench::Percentile(samples, 0.5), unit, decimals, bench::Percentile(samples, 0.0), unit, decimals,
              bench::Percentile(samples, 1.0), unit, samples.size());
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bench::Subject subject = bench::ChosenSubject(options);
  const int runs = options.runs > 0 ? options.runs : kRuns;
  std::vector<double> startUp;
  std::vector<double> bytes;
  std::vector<double> end;
  for (int i = 0; i < runs; ++i) {
    bench::ScratchRun run(subject, "2\r\nNO\r\n");
    if (!run.Exists()) {
      std::fprintf(stderr, "%s\n", subject.missing.c_str());
      return 1;
    }
    const auto start = Clock::now();
    e2e::PtySession& session = run.Start();
    if (!session.WaitUntil([&] { return subject.mainScreenShown(session); })) {
      std::fprintf(stderr, "%s: the main menu never showed\n", subject.name.c_str());
      return 1;
    }
    const auto shown = bench::LastOutput(session, Clock::now(), kSettle);
    startUp.push_back(Milliseconds(start, shown));
    bytes.push_back(static_cast<double>(session.OutputSize()));
    const auto quit = Clock::now();
    session.SendKeys(subject.quitKeys);
    if (!session.WaitExit().finished) return 1;
    end.push_back(Milliseconds(quit, Clock::now()));
    bench::Figure(options, "startup_ms", startUp.back());
    bench::Figure(options, "first_screen_bytes", bytes.back());
    bench::Figure(options, "quit_ms", end.back());
  }
  std::printf("%s:\n", subject.name.c_str());
  Print("start to the complete main screen", "ms", 2, startUp);
  Print("bytes written up to then", "bytes", 0, bytes);
  Print("the ending key to the end of the process", "ms", 2, end);
  return 0;
}
