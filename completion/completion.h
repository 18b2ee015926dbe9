#pragma once
// The end of a transfer: the completion notice while the hymn plays, and the reset that sends the
// program back to its start.

#include "program/screens.h"

namespace vkar {

ScreenId CompletionNotice();

// The initial reset and ResetAll: every working value and state back to the start.
void ResetAll();

}  // namespace vkar
