#include "platform/audio/dc_blocker.h"

#include <cmath>

namespace platform {

DcBlocker::DcBlocker(double cornerHz, double sampleRate)
    : pole_(std::exp(-2.0 * 3.14159265358979323846 * cornerHz / sampleRate)) {}

}  // namespace platform
