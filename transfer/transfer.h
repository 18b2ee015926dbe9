#pragma once
// The screens of the transfers: one launcher for each driver and direction. Megalink and Zmodem
// ask what the driver needs, write the command file and run it; Xmodem runs wxterm as it is.

#include "program/screens.h"

namespace vkar {

ScreenId MegalinkSend();
ScreenId MegalinkReceive();
ScreenId ZmodemSend();
ScreenId ZmodemReceive();
ScreenId XmodemRun();

}  // namespace vkar
