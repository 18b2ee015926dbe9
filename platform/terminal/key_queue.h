#pragma once
// Keys decoded from the terminal and not yet taken: the few the program had to read from the
// tty on the way to something else (the terminal's answer to a query, the rest of a sequence
// that turned out to be keys). A small fixed ring; when it is full the rest stays in the tty's
// input queue until there is room.

#include "platform/common/ring.h"
#include "platform/terminal/key.h"

namespace platform {

using KeyQueue = Ring<Key, 32>;

}  // namespace platform
