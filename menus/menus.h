#pragma once
// The screens of the menus: the boxed main screen with its key loop, and the Upload and
// Download submenus.

#include "program/screens.h"

namespace vkar {

ScreenId MainScreen();
ScreenId UploadScreen();
ScreenId DownloadScreen();

}  // namespace vkar
