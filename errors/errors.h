#pragma once
// Numbered errors. A failing step calls RaiseError, which never returns: it throws, the step is
// abandoned by the unwinding, and the screen loop in main decides between the armed handler and
// the fatal report.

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
  int errorNumber = 0;           // ErrorNumber
  Position programPosition{};    // ProgramPosition; 0 before any error
  bool trapArmed = false;        // the ErrorTrap is the handler
  bool inTrap = false;           // InTrap
};
ErrorState& Errors();

// Makes the ErrorTrap the handler that later errors go to.
void ArmErrorTrap();

// Called by the screen loop with what RaiseError threw: records it and answers whether the armed
// handler takes it (setting InTrap) or the fatal report must be written.
bool HandOverError(const RaisedError& error);

}  // namespace vkar
