#include "tests/layers/include_layers.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>

namespace layers {
namespace {

namespace fs = std::filesystem;
using std::string_view;

// The rows, lowest first. The screens may include the program and everything below it.
constexpr std::array<string_view, 0> kNothing{};
constexpr std::array<string_view, 1> kCommon{"platform/common/"};
constexpr std::array<string_view, 2> kTime{"platform/time/", "platform/common/"};
constexpr std::array<string_view, 2> kHost{"platform/common/", "errors/error_numbers.h"};
constexpr std::array<string_view, 3> kTerminal{"platform/time/", "platform/common/", "platform/host/"};
constexpr std::array<string_view, 2> kParsers{"errors/", "platform/common/"};
constexpr std::array<string_view, 3> kConsole{"parsers/", "errors/", "platform/terminal/"};
constexpr std::array<string_view, 4> kSound{"platform/audio/", "platform/time/", "platform/common/", "errors/"};
constexpr std::array<string_view, 4> kProgram{"console/", "sound/", "errors/", "platform/host/"};
constexpr std::array<string_view, 10> kScreen{"program/",        "console/",        "sound/",
                                              "parsers/",        "errors/",         "platform/terminal/",
                                              "platform/host/",  "platform/audio/", "platform/time/",
                                              "platform/common/"};
constexpr std::array<string_view, 5> kFakes{"platform/time/", "platform/terminal/", "platform/host/",
                                            "platform/audio/", "platform/common/"};
// The drivers' folders, lowest first: each includes only those before it; drivers/ itself, all.
constexpr std::array<string_view, 3> kArrivals{"drivers/zmodem/", "drivers/shown/", "platform/common/"};
constexpr std::array<string_view, 4> kLine{"drivers/arrivals/", "drivers/zmodem/", "drivers/shown/",
                                           "platform/common/"};
constexpr std::array<string_view, 2> kDrivers{"drivers/", "platform/common/"};

constexpr std::array<Layer, 24> kLayers{{
    {"platform/common/", kNothing},
    {"errors/", kNothing},
    {"platform/time/", kCommon},
    {"platform/audio/", kTime},
    {"platform/host/", kHost},
    {"platform/terminal/", kTerminal},
    {"parsers/", kParsers},
    {"console/", kConsole},
    {"sound/", kSound},
    {"program/", kProgram},
    {"startup/", kScreen},
    {"menus/", kScreen},
    {"transfer/", kScreen},
    {"completion/", kScreen},
    {"main.cpp", kNothing, true},
    {"drivers/zmodem/", kCommon},
    {"drivers/shown/", kNothing},
    {"drivers/arrivals/", kArrivals},
    {"drivers/line/", kLine},
    {"drivers/", kDrivers},
    {"platform/testing/", kFakes},
    {"tests/", kNothing, true},
    {"bench/", kNothing, true},
    {"fuzz/", kNothing, true},
}};

bool StartsWith(string_view text, string_view start) { return text.substr(0, start.size()) == start; }

// The row of a file: the longest folder its path starts with.
const Layer* RowOf(string_view file, std::span<const Layer> table) {
  const Layer* found = nullptr;
  for (const Layer& layer : table) {
    if (StartsWith(file, layer.folder) && (found == nullptr || layer.folder.size() > found->folder.size())) {
      found = &layer;
    }
  }
  return found;
}

bool IsTestsOwn(const fs::path& file) {
  const std::string name = file.filename().string();
  auto endsWith = [&name](string_view end) {
    return name.size() >= end.size() && string_view(name).substr(name.size() - end.size()) == end;
  };
  return endsWith("_test.cpp") || endsWith("_fixture.h");
}

bool IsSource(const fs::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".cpp" || extension == ".h" || extension == ".hpp" || extension == ".cc";
}

// Build trees (build, build-tsan, ...) and hidden folders hold no source of the tree's own.
bool IsLeftOut(const fs::path& directory) {
  const std::string name = directory.filename().string();
  return StartsWith(name, "build") || StartsWith(name, ".");
}

// The name between the quotes of `#include "name"`, when the line is one.
std::optional<std::string> QuotedInclude(string_view line) {
  auto skipBlanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skipBlanks();
  if (!StartsWith(line, "#")) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!StartsWith(line, "include")) return std::nullopt;
  line.remove_prefix(7);
  skipBlanks();
  if (!StartsWith(line, "\"")) return std::nullopt;
  line.remove_prefix(1);
  const size_t end = line.find('"');
  if (end == string_view::npos) return std::nullopt;
  return std::string(line.substr(0, end));
}

// The included file's path from the top of the tree, looked for where the compiler looks.
std::optional<std::string> Resolve(const fs::path& root, const fs::path& file, const std::string& included) {
  const fs::path candidates[] = {file.parent_path() / included, fs::path(included), fs::path("tests/e2e") / included};
  for (const fs::path& candidate : candidates) {
    const fs::path normal = candidate.lexically_normal();
    if (normal.empty() || StartsWith(normal.string(), "..")) continue;
    std::error_code error;
    if (fs::is_regular_file(root / normal, error)) return normal.generic_string();
  }
  return std::nullopt;
}

bool Allows(const Layer& row, bool testsOwn, string_view target) {
  if (row.mayIncludeEverything || StartsWith(target, row.folder)) return true;
  if (testsOwn && StartsWith(target, kTestsMayInclude)) return true;
  return std::any_of(row.mayInclude.begin(), row.mayInclude.end(), [target](string_view allowed) {
    return allowed.back() == '/' ? StartsWith(target, allowed) : target == allowed;
  });
}

void CheckFile(const fs::path& root, const fs::path& file, std::span<const Layer> table,
               std::vector<Violation>& violations) {
  const std::string name = file.generic_string();
  const Layer* row = RowOf(name, table);
  if (row == nullptr) {
    violations.push_back({name, 0, "", "no row of the layer table holds this file"});
    return;
  }
  std::ifstream in(root / file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::optional<std::string> included = QuotedInclude(line);
    if (!included) continue;
    const std::optional<std::string> target = Resolve(root, file, *included);
    if (!target) {
      violations.push_back({name, number, *included, "names no file of the tree"});
    } else if (!Allows(*row, IsTestsOwn(file), *target)) {
      violations.push_back({name, number, *included,
                            std::string(row->folder) + " may not include from " + *target});
    }
  }
}

}  // namespace

std::span<const Layer> LayerTable() { return kLayers; }

std::string Describe(const Violation& violation) {
  std::string text = violation.file;
  if (violation.line > 0) text += ":" + std::to_string(violation.line) + ": includes \"" + violation.included + "\"";
  return text + ": " + violation.why;
}

std::vector<Violation> CheckIncludes(const fs::path& root, std::span<const Layer> table) {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(root, error); !error && entry != fs::recursive_directory_iterator();
       entry.increment(error)) {
    if (entry->is_directory() && IsLeftOut(entry->path())) {
      entry.disable_recursion_pending();
    } else if (entry->is_regular_file() && IsSource(entry->path())) {
      files.push_back(fs::relative(entry->path(), root));
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Violation> violations;
  if (error) violations.push_back({root.string(), 0, "", "could not be read: " + error.message()});
  for (const fs::path& file : files) CheckFile(root, file, table, violations);
  return violations;
}

}  // namespace layers
