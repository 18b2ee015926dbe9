#include "parsers/text_rule.h"

#include <gtest/gtest.h>

namespace vkar {
namespace {

TEST(TextRuleTest, TakesTheValueFromTheStartOfTheLine) {
  struct Case {
    const char* line;
    const char* value;
  } const cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n", ""},           // tab and line feed are skipped as blanks are
      {" m", "m"},
      {"\t\nm", "m"},
      {"m ", "m "},            // blanks at the end stay
      {"m,z", "m"},
      {"a.zip, b.zip", "a.zip"},
      {"a.zip b.zip", "a.zip b.zip"},
      {",z", ""},              // a comma first: the value is empty
      {"\"M\"", "M"},
      {" \"M\"", "M"},
      {"\"M", "M"},            // no closing quote: the rest of the line
      {"\"a, b\" and more", "a, b"},
      {"\"\"", ""},
      {"\"", ""},
      {"M\"x\"", "M\"x\""},   // a quote after the first character is ordinary
      {"a\"b,c", "a\"b"},
      {"\rx", "\rx"},          // a carriage return is no blank
  };
  for (const Case& c : cases) EXPECT_EQ(TextRule(c.line), c.value) << '"' << c.line << '"';
}

TEST(TextRuleTest, KeepsEveryCharacterOfALongValue) {
  const std::string line = "  " + std::string(255, 'x') + ",y";
  EXPECT_EQ(TextRule(line), std::string(255, 'x'));
}

}  // namespace
}  // namespace vkar
