#pragma once
// The screens of the start: the start-up, which every run and every restart begins with, and the
// error trap that a raised error leads to.

#include "program/screens.h"

namespace vkar {

ScreenId StartUp();  // where every restart begins too
ScreenId ErrorTrap();

}  // namespace vkar
