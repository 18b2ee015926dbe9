#include "transfer/command_file.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "errors/errors.h"
#include "parsers/number_text.h"
#include "platform/host/command_processor.h"
#include "platform/host/files.h"
#include "platform/host/install_layout.h"
#include "platform/terminal/terminal.h"
#include "program/working_values.h"
#include "transfer/failed_run.h"

extern char** environ;

namespace vkar {
namespace {

// The port as a plain number for the drivers' environment: the number text without its blanks.
std::string PlainNumber(double value) {
  std::string text = NumberText(value);
  std::erase(text, ' ');
  return text;
}

}  // namespace

std::string WriteCommandFile(const std::string& name, std::string_view line) {
  platform::OutputFile file;
  if (const int error = file.Create(name); error != 0) RaiseError(error, Position::CreateCommandFile);
  std::string bytes(line);
  bytes += "\r\n";
  if (const int error = file.Write(bytes); error != 0) RaiseError(error, Position::WriteCommandFile);
  if (const int error = file.Close(); error != 0) RaiseError(error, Position::CloseCommandFile);
  return bytes;
}

void RunCommand(const std::string& text, const std::string* written) {
  const platform::CommandPlan plan = platform::PlanCommand(text, std::getenv("COMSPEC"), written);
  if (plan.errorNumber != 0) RaiseError(plan.errorNumber, Position::RunCommand);
  const std::vector<std::string> environment =
      platform::CommandEnvironment(environ, platform::DriverDirectory(), PlainNumber(Values().comPort));
  platform::Terminal& terminal = platform::CurrentTerminal();
  // A batch file ends as its last line does.
  platform::RunOutcome last;
  for (const auto& argv : plan.runs) {
    // The child writes from the system's cursor position, in the terminal's normal mode; what it
    // leaves on the screen stays until the next screen clears it.
    terminal.BeginChild(Screen());
    last = platform::RunAndWait(argv, environment);
    // A driver missing from PATH is a failed run, as a shell reports it; a missing command
    // processor is the error it always was.
    if (last.notFound && !plan.throughComspec) last = platform::ReportNotFound(argv.front());
    terminal.EndChild(Screen());
    if (last.errorNumber != 0) RaiseError(last.errorNumber, Position::RunCommand);
  }
  // A program that failed or was stopped is no complete transfer: its own words stay readable.
  if (last.Failed()) FailedRunNotice(last);
}

}  // namespace vkar
