#pragma once
// What every measurement program takes on its command line, and how it hands its figures on.
//
//   PROGRAM [--figures] [--dialog] [--seconds N] [--runs N] [ARGUMENT ...]
//
// --figures: besides the text for a reader, each figure is printed once more as a line
//   "figure NAME VALUE" (NAME without blanks, VALUE a plain number), the form bench/run.sh
//   collects from repeated runs into its table.
// --dialog: the program measured is Debian's dialog showing a menu of the same four entries
//   instead of build/vkar (for the programs that drive a program in a pseudo-terminal).
// --seconds N, --runs N: how long a phase lasts, how many runs one call makes; 0 is the
//   program's own default.
// The other arguments keep their places: the first is the path of build/vkar.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Options {
  bool figures = false;
  bool dialog = false;
  int seconds = 0;
  int runs = 0;
  std::vector<std::string> arguments;

  // The argument at `index`, or `otherwise` when there are fewer.
  std::string Argument(std::size_t index, const std::string& otherwise) const {
    return index < arguments.size() ? arguments[index] : otherwise;
  }
};

inline Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--figures") {
      options.figures = true;
    } else if (arg == "--dialog") {
      options.dialog = true;
    } else if ((arg == "--seconds" || arg == "--runs") && i + 1 < argc) {
      (arg == "--seconds" ? options.seconds : options.runs) = std::max(0, std::atoi(argv[++i]));
    } else {
      options.arguments.emplace_back(arg);
    }
  }
  return options;
}

// One figure of one run in the collected form; nothing without --figures.
inline void Figure(const Options& options, std::string_view name, double value) {
  if (options.figures) std::printf("figure %.*s %.6g\n", static_cast<int>(name.size()), name.data(), value);
}

}  // namespace bench
