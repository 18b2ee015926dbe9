#pragma once
// Asking a question and reading the typed answer as one line.

#include <string>
#include <string_view>

namespace vkar {

// Reads one typed line of up to 255 characters 32 to 126, with echo and editing, until Enter.
std::string LineEditor();

// Writes the prompt (without the fit test), reads a line, ends the screen line, and takes the
// value from the start of the line: a text by the text rule, a number by NumberScan.
std::string AskText(std::string_view prompt);
long double AskNumber(std::string_view prompt);

}  // namespace vkar
