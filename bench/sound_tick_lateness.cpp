// How late the real tick thread runs its handler: for 10 seconds the handler asks for every
// FastTick, and each run's lateness against its tick's moment on the grid is recorded.
// Prints the median, the 99th percentile and the maximum.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench/bench_options.h"
#include "platform/time/tick_grid.h"
#include "platform/time/tick_thread.h"

namespace {

constexpr std::int64_t kTicks = 5'826;  // 10 s of FastTicks

class EveryTick final : public platform::TickHandler {
 public:
  explicit EveryTick(platform::TickThread& thread) : thread_(thread) { lateness.reserve(kTicks); }

  std::int64_t RunTicks(std::int64_t tick) override {
    const std::int64_t now = thread_.NowNs();
    std::lock_guard<std::mutex> lock(mutex_);
    lateness.push_back(now - platform::FastTickDeadlineNs(asked_, thread_.OriginNs()));
    if (static_cast<std::int64_t>(lateness.size()) >= kTicks) {
      done_.notify_all();
      return -1;
    }
    asked_ = tick + 1;
    return asked_;
  }
  void Start(std::int64_t first) {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_ = first;
  }
  void WaitUntilDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return static_cast<std::int64_t>(lateness.size()) >= kTicks; });
  }

  std::vector<std::int64_t> lateness;

 private:
  platform::TickThread& thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::int64_t asked_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  platform::TickThread thread;
  EveryTick handler(thread);
  thread.Bind(&handler);
  const std::int64_t first = platform::FastTickAt(thread.NowNs(), thread.OriginNs()) + 2;
  handler.Start(first);
  thread.Schedule(first);
  handler.WaitUntilDone();
  thread.Stop();

  std::vector<std::int64_t> sorted = handler.lateness;
  std::sort(sorted.begin(), sorted.end());
  auto at = [&](double fraction) {
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
  };
  std::printf("tick thread lateness over %zu FastTicks (10 s):\n", sorted.size());
  std::printf("  median %8.1f us\n", static_cast<double>(at(0.5)) / 1000.0);
  std::printf("  p99    %8.1f us\n", static_cast<double>(at(0.99)) / 1000.0);
  std::printf("  max    %8.1f us\n", static_cast<double>(sorted.back()) / 1000.0);
  bench::Figure(options, "tick_late_median_us", static_cast<double>(at(0.5)) / 1000.0);
  bench::Figure(options, "tick_late_p99_us", static_cast<double>(at(0.99)) / 1000.0);
  bench::Figure(options, "tick_late_max_us", static_cast<double>(sorted.back()) / 1000.0);
  return 0;
}
