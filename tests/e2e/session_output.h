#pragma once
// Looking for text in what a program in a pseudo-terminal wrote, byte for byte.

#include <cstddef>
#include <string>
#include <string_view>

#include "harness/pty_session.h"

namespace e2e {

// Waits until what the session wrote so far holds text.
inline bool OutputHas(PtySession& session, std::string_view text, Milliseconds timeout) {
  return session.WaitUntil([&] { return session.RawOutput().find(text) != std::string::npos; }, timeout);
}

// How often text occurs in haystack, overlapping occurrences counted too.
inline std::size_t CountOf(const std::string& haystack, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++count;
  return count;
}

}  // namespace e2e
