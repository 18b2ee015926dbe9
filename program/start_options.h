#pragma once
// What the program is asked to do by its command line, and the one-line reports of a start that
// cannot go ahead. Nothing here touches the terminal.

#include <string>
#include <string_view>

namespace vkar {

enum class StartRequest { Run, Help, Version, Usage };

struct StartOptions {
  StartRequest request = StartRequest::Run;
  std::string problem;  // Usage: what was wrong with the command line
};

// Reads the options with getopt_long: -h/--help, -V/--version; anything else, an argument
// included, is a usage error.
StartOptions ReadCommandLine(int argc, char* argv[]);

std::string_view UsageLine();
// The help: the usage, what the program does, the environment, where the drivers and the
// manual are (empty when not found).
std::string HelpText(std::string_view driverDir, std::string_view manualPath);
std::string VersionText();

// One line for standard error: "vkar: " and the text, control characters shown as '?' (the
// text may quote the environment).
std::string ReportLine(std::string_view text);

}  // namespace vkar
