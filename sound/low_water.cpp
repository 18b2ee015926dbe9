#include "sound/low_water.h"

namespace vkar {

void LowWaterEvent::Arm(std::int16_t n, LowWaterHandler toRun) {
  // n - 1 in 16 bits: the lowest n wraps, as the PC's arithmetic would.
  threshold = static_cast<std::int16_t>(static_cast<std::uint16_t>(n) - 1u);
  handler = toRun;
}

void LowWaterEvent::Enable() {
  if (held) return;  // it is enabled again when its handler returns
  enabled = true;
  Recompute();
}

void LowWaterEvent::Disable() {
  enabled = false;
  held = false;
  pending = false;
  handler = nullptr;
  Recompute();
}

bool LowWaterEvent::Test(int count) {
  if (!(enabled || held) || count != threshold || pending) return false;
  pending = true;
  Recompute();
  return true;
}

LowWaterHandler LowWaterEvent::BeginService() {
  if (!(pending && enabled && handler != nullptr)) return nullptr;
  pending = false;
  held = true;
  enabled = false;
  Recompute();
  return handler;
}

void LowWaterEvent::EndService() {
  if (!held) return;
  held = false;
  enabled = true;
  Recompute();
}

}  // namespace vkar
