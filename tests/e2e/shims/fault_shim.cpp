// For end-to-end tests only: preloaded (LD_PRELOAD) into the program under test to make a fault
// or a signal happen at one exact place, which no test could hit from outside by timing. It is
// no part of the program. VKAR_TEST_FAULT says what happens:
//   term-in-fsync            the process sends itself SIGTERM inside fsync(): after a new file's
//                            bytes are written, before it takes its name
//   overflow-in-fsync        the calling thread runs out of stack inside fsync()
//   overflow-in-clock:NAME   the thread named NAME runs out of stack inside clock_gettime()
// Anything else, or nothing, changes nothing.

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

enum class Fault { None, TermInFsync, OverflowInFsync, OverflowInClock };

struct Plan {
  Fault fault = Fault::None;
  char thread[16] = {};
};

Plan ReadPlan() {
  Plan plan;
  const char* text = std::getenv("VKAR_TEST_FAULT");
  if (text == nullptr) return plan;
  constexpr const char kClock[] = "overflow-in-clock:";
  if (std::strcmp(text, "term-in-fsync") == 0) plan.fault = Fault::TermInFsync;
  if (std::strcmp(text, "overflow-in-fsync") == 0) plan.fault = Fault::OverflowInFsync;
  if (std::strncmp(text, kClock, sizeof kClock - 1) == 0) {
    plan.fault = Fault::OverflowInClock;
    std::strncpy(plan.thread, text + sizeof kClock - 1, sizeof plan.thread - 1);
  }
  return plan;
}

const Plan& ThePlan() {
  static const Plan plan = ReadPlan();
  return plan;
}

bool OnThread(const char* name) {
  char current[16] = {};
  prctl(PR_GET_NAME, current, 0, 0, 0);
  return std::strcmp(current, name) == 0;
}

// Calls itself with a page of stack a call until the stack is gone; the fault ends it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Overflow(volatile char* caller) {
  volatile char page[4096];
  page[0] = caller != nullptr ? static_cast<char>(caller[0] + 1) : 0;
  return Overflow(page) + page[1];
}
#pragma GCC diagnostic pop

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  if (ThePlan().fault == Fault::TermInFsync) kill(getpid(), SIGTERM);
  if (ThePlan().fault == Fault::OverflowInFsync) Overflow(nullptr);
  return next(fd);
}

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
  static const auto next = Next<int (*)(clockid_t, timespec*)>("clock_gettime");
  if (ThePlan().fault == Fault::OverflowInClock && OnThread(ThePlan().thread)) Overflow(nullptr);
  return next(clock, time);
}
