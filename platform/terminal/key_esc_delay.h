#pragma once
// ESCDELAY, as the user gives it: how long a lone Esc waits for the rest of a key sequence.

#include <cstdint>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace platform {

constexpr std::int64_t kMaxEscDelayMs = 1000;

// Reads an ESCDELAY value (null when unset): whole milliseconds from 0 to kMaxEscDelayMs, in
// plain digits. Unset or empty leaves delayNs as it is (kDefaultEscDelayNs, say). False, with one line
// saying what is wrong and what is allowed, for anything else.
bool ReadEscDelay(const char* text, std::int64_t& delayNs, std::string& whatIsWrong);

}  // namespace platform
