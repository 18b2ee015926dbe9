// Key-to-screen latency of build/vkar, as a terminal sees it: from a key written into the
// pseudo-terminal to the complete next screen read back through the terminal emulator. Over
// 200 keys each: U at the main menu until the Upload submenu's "Choice -->" shows (its last
// line), and one typed character until its echo shows in the line editor (and the Backspace
// that erases it). Median and 99th percentile; the target is a median under 1 ms.
//
//   build/bench/vkar_key_latency [path/to/vkar]

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/vkar_bench.h"

namespace {

constexpr int kKeys = 200;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* what, const std::vector<double>& samples) {
  std::printf("%-44s median %.3f ms, p99 %.3f ms, max %.3f ms (%zu keys)\n", what, bench::Percentile(samples, 0.5),
              bench::Percentile(samples, 0.99), bench::Percentile(samples, 1.0), samples.size());
}

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchRun run(bench::VkarPath(argc, argv), "2\r\nNO\r\n");
  e2e::PtySession* started = bench::StartAtMainMenu(run);
  if (started == nullptr) return 1;
  e2e::PtySession& vkar = *started;

  std::vector<double> submenu;
  for (int i = 0; i < kKeys; ++i) {
    if (!vkar.WaitForQuiet(e2e::Milliseconds{5})) return 1;
    const auto start = std::chrono::steady_clock::now();
    vkar.SendKeys("u");
    if (!vkar.WaitForText(5, 1, "Choice -->")) {
      std::fprintf(stderr, "the Upload submenu never showed\n");
      return 1;
    }
    submenu.push_back(MillisecondsSince(start));
    vkar.SendKeys("q\r");
    if (!vkar.WaitForText(13, 25, bench::kTitle)) return 1;
  }
  Print("U at the main menu to the whole submenu", submenu);

  vkar.SendKeys("u");
  if (!vkar.WaitForText(5, 1, "Choice -->")) return 1;
  std::vector<double> echo;
  std::vector<double> erase;
  for (int i = 0; i < kKeys; ++i) {
    if (!vkar.WaitForQuiet(e2e::Milliseconds{5})) return 1;
    auto start = std::chrono::steady_clock::now();
    vkar.SendKeys("a");
    if (!vkar.WaitForText(5, 11, "a")) return 1;
    echo.push_back(MillisecondsSince(start));
    if (!vkar.WaitForQuiet(e2e::Milliseconds{5})) return 1;
    start = std::chrono::steady_clock::now();
    vkar.SendKeys("\x7f");
    if (!vkar.WaitForText(5, 11, " ")) return 1;
    erase.push_back(MillisecondsSince(start));
  }
  Print("a typed character to its echo", echo);
  Print("Backspace to the character erased", erase);
  return 0;
}
