#pragma once
// Keys decoded from the terminal and not yet taken: the part of the keyboard buffer the program
// has already read from the tty. A small fixed ring, like the PC's own buffer; when it is full
// the rest stays in the tty's input queue until there is room.

#include "platform/common/ring.h"
#include "platform/terminal/key.h"

namespace platform {

using KeyQueue = Ring<Key, 32>;

}  // namespace platform
