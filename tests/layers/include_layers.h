#pragma once
// The layers of the tree as the build keeps them: which folder's files may include which. A
// folder includes from its own files and from the folders its row names, never from one beside
// it or above it; doc/design.md shows the same table for people, and this one is what is checked.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

// One row: the files whose path (from the top of the tree) starts with `folder`, and the paths
// they may include, each a folder ending in '/' or one file. A row that may include everything
// is the top of the program or a test's or a measurement's own folder.
struct Layer {
  std::string_view folder;
  std::span<const std::string_view> mayInclude;
  bool mayIncludeEverything = false;
};

std::span<const Layer> LayerTable();

// What a test's own file (a *_test.cpp or a *_fixture.h) may include besides its row: the fakes.
inline constexpr std::string_view kTestsMayInclude = "platform/testing/";

// One include the table does not allow, or one the check could not follow.
struct Violation {
  std::string file;  // from the top of the tree
  int line = 0;
  std::string included;
  std::string why;
};

// "file:line: includes "x": why", the line a failing check prints.
std::string Describe(const Violation& violation);

// Every `#include "..."` of the C++ sources under root (build trees and hidden folders left out)
// checked against table. An include is looked for as the compiler does: beside the file, at the
// top of the tree, then in the end-to-end harness's folder (tests/e2e).
std::vector<Violation> CheckIncludes(const std::filesystem::path& root, std::span<const Layer> table);

}  // namespace layers
