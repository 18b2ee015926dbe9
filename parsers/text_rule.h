#pragma once
// The value of a typed text answer.

#include <string>
#include <string_view>

namespace vkar {

// Blanks, tabs and line feeds at the start are skipped. A leading double quote gives the text up
// to the next double quote (or the end); otherwise the text up to the first comma (or the end),
// with its blanks inside and at the end kept.
std::string TextRule(std::string_view line);

}  // namespace vkar
