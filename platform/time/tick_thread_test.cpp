// The real tick thread: it runs the handler at the ticks asked for, never before their time,
// with the signals from outside blocked and its own faults not.

#include "platform/time/tick_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/time/tick_grid.h"

namespace platform {
namespace {

class Recorder final : public TickHandler {
 public:
  explicit Recorder(TickThread& thread) : thread_(thread) {}

  std::int64_t RunTicks(std::int64_t tick) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Call call{tick, thread_.NowNs(), asked_, OnlyOutsideSignalsBlocked()};
    calls.push_back(call);
    asked_ = next.empty() ? -1 : next.front();
    if (!next.empty()) next.erase(next.begin());
    done_.notify_all();
    return asked_;
  }

  void Expect(std::int64_t first) {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_ = first;
  }
  void WaitForCalls(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return calls.size() >= count; });
  }
  std::size_t Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls.size();
  }

  struct Call {
    std::int64_t tick;
    std::int64_t nowNs;
    std::int64_t asked;
    bool onlyOutsideSignalsBlocked;
  };
  std::vector<Call> calls;
  std::vector<std::int64_t> next;

 private:
  // Signals from outside go to the main thread; a fault of this thread must reach the handler
  // that gives the terminal back, so it is never blocked here.
  static bool OnlyOutsideSignalsBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGUSR1, SIGALRM, SIGTSTP, SIGCONT})
      if (sigismember(&mask, sig) != 1) return false;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
      if (sigismember(&mask, sig) != 0) return false;
    return true;
  }

  TickThread& thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::int64_t asked_ = -1;
};

TEST(TickThread, RunsTheHandlerAtTheTicksAskedForAndNeverEarly) {
  TickThread thread;
  Recorder recorder(thread);
  thread.Bind(&recorder);
  const std::int64_t origin = thread.OriginNs();
  const std::int64_t t = FastTickAt(thread.NowNs(), origin);
  recorder.next = {t + 12, t + 13, t + 40};
  recorder.Expect(t + 5);
  thread.Schedule(t + 5);
  recorder.WaitForCalls(4);
  ASSERT_EQ(recorder.calls.size(), 4u);
  for (const Recorder::Call& call : recorder.calls) {
    // A late wake-up may run a later tick too (catching up), never an earlier one, and never
    // before the tick it asked for has begun.
    EXPECT_GE(call.tick, call.asked);
    EXPECT_GE(call.nowNs, FastTickDeadlineNs(call.asked, origin));
    EXPECT_GE(call.nowNs, FastTickDeadlineNs(call.tick, origin));
    EXPECT_TRUE(call.onlyOutsideSignalsBlocked);
  }
  // The handler answered -1: nothing more runs until the next schedule. What the pause bounds:
  // a stray run within 30 ms is caught; one later than that would go unseen, never a false
  // failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(recorder.Calls(), 4u);
  thread.Stop();
}

TEST(TickThread, ANewScheduleWinsOverTheOneUnderWay) {
  TickThread thread;
  Recorder recorder(thread);
  thread.Bind(&recorder);
  const std::int64_t origin = thread.OriginNs();
  const std::int64_t t = FastTickAt(thread.NowNs(), origin);
  recorder.Expect(t + 100'000);  // a minute away
  thread.Schedule(t + 100'000);
  // Most likely asleep on the far deadline by now; if not yet, the new schedule below still
  // has to win, so the pause can only make the test weaker, never fail it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::int64_t u = FastTickAt(thread.NowNs(), origin);
  recorder.Expect(u + 3);
  thread.Schedule(u + 3);  // sooner: the sleeping thread must wake for it
  recorder.WaitForCalls(1);
  EXPECT_GE(recorder.calls[0].tick, u + 3);
  EXPECT_LT(recorder.calls[0].tick, t + 100'000);
  thread.Schedule(-1);
  thread.Stop();
}

}  // namespace
}  // namespace platform
