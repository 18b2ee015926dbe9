#include "platform/audio/dc_blocker.h"

#include <cmath>
#include <numbers>

namespace platform {

DcBlocker::DcBlocker(double cornerHz, double sampleRate)
    : pole_(std::exp(-2.0 * std::numbers::pi * cornerHz / sampleRate)) {}

}  // namespace platform
