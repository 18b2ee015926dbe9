#include "parsers/text_rule.h"

namespace vkar {
namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::string TextRule(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsSkipped(line[at])) ++at;
  if (at == line.size()) return {};

  if (line[at] == kQuote) {
    const std::string_view rest = line.substr(at + 1);
    return std::string(rest.substr(0, rest.find(kQuote)));  // no closing quote: the whole rest
  }
  // A double quote after the first character is an ordinary character here.
  const std::string_view rest = line.substr(at);
  return std::string(rest.substr(0, rest.find(kComma)));
}

}  // namespace vkar
