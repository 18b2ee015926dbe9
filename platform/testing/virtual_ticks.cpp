#include "platform/testing/virtual_ticks.h"

#include <stdexcept>

#include "platform/time/tick_grid.h"

namespace platform {

VirtualTicks::VirtualTicks(bool tickByTick, std::int64_t startNs, std::int64_t lateTicks)
    : tickByTick_(tickByTick), lateTicks_(tickByTick ? 0 : lateTicks), nowNs_(startNs) {}

std::int64_t VirtualTicks::NextRunNs() const {
  return due_ < 0 ? -1 : FastTickDeadlineNs(due_ + lateTicks_, 0);
}

std::int64_t VirtualTicks::Tick() const { return FastTickAt(nowNs_, 0); }

void VirtualTicks::AdvanceTo(std::int64_t ns) {
  while (due_ >= 0 && handler_ != nullptr) {
    const std::int64_t runAt = FastTickDeadlineNs(due_ + lateTicks_, 0);
    if (runAt > ns) break;
    if (runAt > nowNs_) nowNs_ = runAt;
    // Late, it catches up every tick up to the present, as the real thread does.
    const std::int64_t tick = due_ + lateTicks_;
    const std::int64_t next = handler_->RunTicks(tick);
    if (next >= 0 && next <= tick) throw std::logic_error("the tick handler asked for a tick already run");
    // Tick by tick, every following tick runs too for as long as the handler wants any.
    due_ = (next < 0 || !tickByTick_) ? next : tick + 1;
  }
  if (ns > nowNs_) nowNs_ = ns;
}

void VirtualTicks::AdvanceToTick(std::int64_t tick) { AdvanceTo(FastTickDeadlineNs(tick, 0)); }

void VirtualForeground::Wait(bool, std::int64_t deadlineNs) {
  ++waits;
  while (!woken_) {
    const std::int64_t next = ticks_.NextRunNs();
    if (deadlineNs >= 0 && (next < 0 || next > deadlineNs)) {
      ticks_.AdvanceTo(deadlineNs);
      return;
    }
    if (next < 0) throw std::logic_error("the foreground would wait forever: nothing is scheduled");
    ticks_.AdvanceTo(next);
  }
  woken_ = false;
}

}  // namespace platform
