#pragma once
// For tests of the speakers that write files: a path in the test's temporary directory, unique
// to this process, and the whole file read back byte for byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace platform {

inline std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "vkar_" + std::to_string(getpid()) + "_" + name;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace platform
