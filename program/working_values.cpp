#include "program/working_values.h"

namespace vkar {

WorkingValues& Values() {
  static WorkingValues values;
  return values;
}

bool SoundIsOff() { return Values().soundOption == "NO"; }

}  // namespace vkar
