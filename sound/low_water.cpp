#include "sound/low_water.h"

namespace vkar {

void LowWaterEvent::Arm(std::int16_t n, LowWaterHandler handler) {
  // n - 1 in 16 bits: the lowest n wraps, as the PC's arithmetic would.
  Threshold = static_cast<std::int16_t>(static_cast<std::uint16_t>(n) - 1u);
  Handler = handler;
}

void LowWaterEvent::Enable() {
  if (Held) return;  // it is enabled again when its handler returns
  Enabled = true;
  Recompute();
}

void LowWaterEvent::Disable() {
  Enabled = false;
  Held = false;
  Pending = false;
  Handler = nullptr;
  Recompute();
}

bool LowWaterEvent::Test(int count) {
  if (!(Enabled || Held) || count != Threshold || Pending) return false;
  Pending = true;
  Recompute();
  return true;
}

LowWaterHandler LowWaterEvent::BeginService() {
  if (!(Pending && Enabled && Handler != nullptr)) return nullptr;
  Pending = false;
  Held = true;
  Enabled = false;
  Recompute();
  return Handler;
}

void LowWaterEvent::EndService() {
  if (!Held) return;
  Held = false;
  Enabled = true;
  Recompute();
}

}  // namespace vkar
