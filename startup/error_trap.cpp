// The error trap: a missing vkar.cnf is explained and the port asked for; every other error
// number is shown, and a key ends the program.

#include "console/console.h"
#include "console/line_input.h"
#include "console/pc_colours.h"
#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "parsers/number_scan.h"
#include "program/screens.h"
#include "program/working_values.h"
#include "startup/startup.h"

namespace vkar {
namespace {

void WriteLine(std::string_view text) {
  WriteText(text);
  EndLine();
}

[[noreturn]] void ErrorNotice() {
  SetColour(kWhite);
  WriteLine("Uh, oh!  Looks like a stupid error just popped up!!!");
  EndLine();
  WriteText("The Error's Number is:");
  WriteNumber(Errors().errorNumber);
  EndLine();
  EndLine();
  WriteLine("Please report this error to Orvel Tansimoor!!!!!");
  EndLine();
  // Any key ends the wait, an extended one too.
  Values().choice = WaitForKey();
  EndProgram();
}

ScreenId MissingConfigNotice() {
  SetColour(kWhite);
  WriteLine("You have to create a VKAR.CNF file tellin' the system what COM port");
  WriteLine("you are using.  I will  forgive you this time and ask you what your");
  WriteLine("port is, but please create  the file.   See the docs for more info.");
  EndLine();
  WriteText("What is your com port -->");
  SetColour(kLightGreen);
  // No range check: whatever is typed is the port. With inTrap still set, a further error before
  // the next restart ends the program with the fatal report.
  Values().comPort = StoreSingle(AskNumber(""), Position::StoreTypedComPort);
  return ScreenId::MainScreen;
}

}  // namespace

ScreenId ErrorTrap() {
  if (Errors().errorNumber == kFileNotFound) return MissingConfigNotice();
  ErrorNotice();
}

}  // namespace vkar
