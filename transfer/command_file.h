#pragma once
// The transfer's batch file (send.bat, rec.bat): written with the driver's command line, then
// run through the command processor.

#include <string>
#include <string_view>

namespace vkar {

// Creates the command file anew and writes its one line, the pieces one after another, then
// CR LF, in one write; the file is closed before anything runs it. Returns the bytes written.
std::string WriteCommandFile(const std::string& name, std::string_view line);

// Runs the command text through the command processor and waits for it. When it ended with a
// status other than 0 or by a signal, that is shown below its output and a key awaited.
// written: the bytes of the command file the text names, as written; without COMSPEC its lines
// run from these.
void RunCommand(const std::string& text, const std::string* written = nullptr);

}  // namespace vkar
