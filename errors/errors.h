#pragma once
// Numbered errors. A failing step calls RaiseError, which never returns: it throws, the step is
// abandoned by the unwinding, and the screen loop (program/screens.cpp) decides between the armed
// handler and the fatal report.

#include "errors/positions.h"

namespace vkar {

// What RaiseError throws; caught only by the screen loop.
struct RaisedError {
  int number;
  Position position;
};

[[noreturn]] void RaiseError(int number, Position position);

// The error state.
struct ErrorState {
  int errorNumber = 0;         // the last error raised (errors/error_numbers.h); 0 before any
  Position programPosition{};  // the step that raised it; 0 before any error
  bool trapArmed = false;      // the error trap is the handler
  bool inTrap = false;         // the trap has taken an error: a further one is fatal until the reset
};
ErrorState& Errors();

// Makes the ErrorTrap the handler that later errors go to.
void ArmErrorTrap();

// Called by the screen loop with what RaiseError threw: records it and answers whether the armed
// handler takes it (setting inTrap) or the fatal report must be written.
bool HandOverError(const RaisedError& error);

}  // namespace vkar
