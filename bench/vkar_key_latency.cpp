// Key-to-screen latency of build/vkar, as a terminal sees it: from a key written into the
// pseudo-terminal to the complete next screen read back through the terminal emulator. Over
// 200 keys each: U at the main menu until the Upload submenu's "Choice -->" shows (its last
// line), and one typed character until its echo shows in the line editor (and the Backspace
// that erases it). Median and 99th percentile; the target is a median under 1 ms.
// With --dialog: dialog's menu of the same four entries, Down and Up at the main menu until the
// highlight stands on the next entry (what a key changes on that screen).
//
//   build/bench/vkar_key_latency [--dialog] [--runs KEYS] [--figures] [path/to/vkar]

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/vkar_bench.h"

namespace {

constexpr int kKeys = 200;
// The program has written nothing for this long: it waits for the next key.
constexpr e2e::Milliseconds kQuiet{5};

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Print(const char* what, const std::vector<double>& samples) {
  std::printf("%-46s median %.3f ms, p99 %.3f ms, max %.3f ms (%zu keys)\n", what, bench::Percentile(samples, 0.5),
              bench::Percentile(samples, 0.99), bench::Percentile(samples, 1.0), samples.size());
}

void Report(const bench::Options& options, const char* what, const std::string& name,
            const std::vector<double>& samples) {
  Print(what, samples);
  bench::Figure(options, name + "_median_ms", bench::Percentile(samples, 0.5));
  bench::Figure(options, name + "_p99_ms", bench::Percentile(samples, 0.99));
}

// A key and what shows that the screen has answered it.
struct Step {
  std::string keys;
  std::function<bool()> answered;
  bool timed;
};

// Runs the steps round after round until `keys` timed samples are taken; false when a screen
// never answered.
bool Measure(e2e::PtySession& session, const std::vector<Step>& steps, int keys, std::vector<double>& samples) {
  while (static_cast<int>(samples.size()) < keys) {
    for (const Step& step : steps) {
      if (!session.WaitForQuiet(kQuiet)) return false;
      const auto start = Clock::now();
      session.SendKeys(step.keys);
      if (!session.WaitUntil(step.answered)) return false;
      if (step.timed) samples.push_back(MillisecondsSince(start));
    }
  }
  return true;
}

int MeasureVkar(const bench::Options& options, const bench::Subject& subject, int keys) {
  bench::ScratchRun run(subject, "2\r\nNO\r\n");
  e2e::PtySession* started = bench::StartAtMainMenu(run, subject);
  if (started == nullptr) return 1;
  e2e::PtySession& vkar = *started;

  std::vector<double> submenu;
  const std::vector<Step> openAndQuit = {
      {"u", [&] { return vkar.Text(5, 1, 10) == "Choice -->"; }, true},
      {"q\r", [&] { return subject.mainScreenShown(vkar); }, false},
  };
  if (!Measure(vkar, openAndQuit, keys, submenu)) {
    std::fprintf(stderr, "the Upload submenu or the main menu never showed\n");
    return 1;
  }
  Report(options, "U at the main menu to the whole submenu", "menu_key", submenu);

  vkar.SendKeys("u");
  if (!vkar.WaitForText(5, 1, "Choice -->")) return 1;
  std::vector<double> echo;
  std::vector<double> erase;
  const std::vector<Step> type = {{"a", [&] { return vkar.Text(5, 11, 1) == "a"; }, true}};
  const std::vector<Step> backspace = {{"\x7f", [&] { return vkar.Text(5, 11, 1) == " "; }, true}};
  for (int i = 0; i < keys; ++i)
    if (!Measure(vkar, type, i + 1, echo) || !Measure(vkar, backspace, i + 1, erase)) return 1;
  Report(options, "a typed character to its echo", "echo", echo);
  Report(options, "Backspace to the character erased", "erase", erase);
  return 0;
}

int MeasureDialog(const bench::Options& options, const bench::Subject& subject, int keys) {
  bench::ScratchRun run(subject, "");
  e2e::PtySession* started = bench::StartAtMainMenu(run, subject, e2e::Milliseconds{100});
  if (started == nullptr) return 1;
  e2e::PtySession& dialog = *started;
  // The first two entries' texts, and the title's cell for the colour of an entry not chosen.
  const auto first = bench::FindText(dialog, bench::kMenuEntries[0].second);
  const auto second = bench::FindText(dialog, bench::kMenuEntries[1].second);
  const auto title = bench::FindText(dialog, bench::kTitle);
  if (first.first == 0 || second.first == 0 || title.first == 0) {
    std::fprintf(stderr, "dialog: the menu's entries are not where they were looked for\n");
    return 1;
  }
  auto chosen = [&](std::pair<int, int> at) {
    return dialog.Cell(at.first, at.second).bg != dialog.Cell(title.first, title.second).bg;
  };
  // In the application cursor mode dialog switches on, the terminal sends the arrows as SS3.
  const bool application = dialog.RawOutput().find("\x1b[?1h") != std::string::npos;
  const std::vector<Step> downAndUp = {
      {application ? "\x1bOB" : "\x1b[B", [&] { return chosen(second) && !chosen(first); }, true},
      {application ? "\x1bOA" : "\x1b[A", [&] { return chosen(first) && !chosen(second); }, true},
  };
  std::vector<double> moved;
  if (!Measure(dialog, downAndUp, keys, moved)) {
    std::fprintf(stderr, "dialog: the highlight never moved\n");
    return 1;
  }
  Report(options, "Down or Up at the menu to the highlight moved", "menu_key", moved);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bench::Subject subject = bench::ChosenSubject(options);
  const int keys = options.runs > 0 ? options.runs : kKeys;
  std::printf("%s:\n", subject.name.c_str());
  return options.dialog ? MeasureDialog(options, subject, keys) : MeasureVkar(options, subject, keys);
}
