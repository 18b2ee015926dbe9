#include "errors/errors.h"

#include <cfenv>

namespace vkar {

ErrorState& Errors() {
  static ErrorState state;
  return state;
}

void RaiseError(int number, Position position) {
  // The floating-point state is reset; the failing step's partial values go with the unwinding.
  std::feclearexcept(FE_ALL_EXCEPT);
  throw RaisedError{number, position};
}

void ArmErrorTrap() { Errors().trapArmed = true; }

bool HandOverError(const RaisedError& error) {
  ErrorState& state = Errors();
  state.errorNumber = error.number;
  state.programPosition = error.position;
  if (state.trapArmed && !state.inTrap) {
    state.inTrap = true;
    return true;
  }
  return false;
}

}  // namespace vkar
