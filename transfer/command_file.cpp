#include "transfer/command_file.h"

#include <cstdlib>

#include "console/console.h"
#include "console/errors.h"
#include "platform/command_processor.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace vkar {

void WriteCommandFile(const std::string& name, std::string_view line) {
  platform::OutputFile file;
  if (const int error = file.Create(name); error != 0) RaiseError(error, Position::CreateCommandFile);
  std::string bytes(line);
  bytes += "\r\n";
  if (const int error = file.Write(bytes); error != 0) RaiseError(error, Position::WriteCommandFile);
  if (const int error = file.Close(); error != 0) RaiseError(error, Position::CloseCommandFile);
}

void RunCommand(const std::string& text) {
  const platform::CommandPlan plan = platform::PlanCommand(text, std::getenv("COMSPEC"));
  if (plan.errorNumber != 0) RaiseError(plan.errorNumber, Position::RunCommand);
  platform::Terminal& terminal = platform::CurrentTerminal();
  for (const auto& argv : plan.runs) {
    // The child writes from the system's cursor position, in the terminal's normal mode; what it
    // leaves on the screen stays until the next screen clears it.
    terminal.BeginChild(Screen());
    const int error = platform::RunAndWait(argv);
    terminal.EndChild(Screen());
    if (error != 0) RaiseError(error, Position::RunCommand);
  }
}

}  // namespace vkar
