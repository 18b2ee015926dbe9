#pragma once
// For tests: a step must raise one numbered error at one program position. A step that raises
// nothing, another number or another position fails the calling test at the caller's line.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <source_location>

#include "errors/errors.h"

namespace vkar {

inline void ExpectRaises(int number, Position position, const std::function<void()>& step,
                         std::source_location where = std::source_location::current()) {
  const auto at = [](Position p) { return static_cast<std::uint32_t>(p); };
  try {
    step();
  } catch (const RaisedError& error) {
    if (error.number != number || error.position != position)
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "raised error " << error.number << " at " << at(error.position) << ", expected error "
          << number << " at " << at(position);
    return;
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "raised nothing, expected error " << number << " at " << at(position);
}

}  // namespace vkar
