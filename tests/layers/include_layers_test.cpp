#include "tests/layers/include_layers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_dir_fixture.h"

namespace layers {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Described(const std::vector<Violation>& violations) {
  std::vector<std::string> lines;
  for (const Violation& violation : violations) lines.push_back(Describe(violation));
  return lines;
}

// The tree itself: every include of every source is one its layer allows.
TEST(Layers, EveryIncludeOfTheTreeIsOneTheTableAllows) {
  const std::vector<Violation> violations = CheckIncludes(VKAR_SOURCE_DIR, LayerTable());
  for (const std::string& line : Described(violations)) ADD_FAILURE() << line;
  EXPECT_TRUE(violations.empty());
}

class LayersFixture : public platform::TempDirTest {
 protected:
  LayersFixture() : TempDirTest("vkar-layers-") {}

  void Plant(const std::string& path, const std::string& text) {
    fs::create_directories((fs::path(directory_) / path).parent_path());
    std::ofstream(fs::path(directory_) / path) << text;
  }
};

struct File {
  const char* path;
  const char* text;
};

struct Case {
  const char* what;
  std::vector<File> files;
  std::vector<std::string> found;
};

// Small trees, each with the include the check must name or must let pass.
TEST_F(LayersFixture, NamesTheFileAndLineOfEachIncludeTheTableDoesNotAllow) {
  const Case cases[] = {
      {"a lower folder including from a higher one",
       {{"console/console.h", "\n"}, {"sound/tone.cpp", "#include <vector>\n#include \"console/console.h\"\n"}},
       {"sound/tone.cpp:2: includes \"console/console.h\": sound/ may not include from console/console.h"}},
      {"a screen including another screen",
       {{"transfer/transfer.h", "\n"}, {"menus/menus.cpp", "  #  include \"transfer/transfer.h\"\n"}},
       {"menus/menus.cpp:1: includes \"transfer/transfer.h\": menus/ may not include from transfer/transfer.h"}},
      {"a screen including the program and what is below it",
       {{"program/screens.h", "\n"}, {"platform/terminal/terminal.h", "\n"}, {"transfer/transfer.h", "\n"},
        {"transfer/launchers.cpp",
         "#include \"program/screens.h\"\n#include \"platform/terminal/terminal.h\"\n#include \"transfer/transfer.h\"\n"}},
       {}},
      {"the host including the error numbers, and nothing else of the errors",
       {{"errors/error_numbers.h", "\n"}, {"errors/errors.h", "\n"},
        {"platform/host/files.cpp", "#include \"errors/error_numbers.h\"\n#include \"errors/errors.h\"\n"}},
       {"platform/host/files.cpp:2: includes \"errors/errors.h\": platform/host/ may not include from errors/errors.h"}},
      {"the fakes, for a test's own files only",
       {{"platform/testing/fake_terminal.h", "\n"},
        {"console/console_test.cpp", "#include \"platform/testing/fake_terminal.h\"\n"},
        {"sound/virtual_sound_fixture.h", "#include \"platform/testing/fake_terminal.h\"\n"},
        {"console/console.cpp", "\n#include \"platform/testing/fake_terminal.h\"\n"}},
       {"console/console.cpp:2: includes \"platform/testing/fake_terminal.h\": console/ may not include from "
        "platform/testing/fake_terminal.h"}},
      {"the drivers including their own and the common part, nothing else",
       {{"drivers/line/port_lock.h", "\n"}, {"platform/common/ascii.h", "\n"}, {"platform/time/clock.h", "\n"},
        {"drivers/vkar_driver.cpp",
         "#include \"drivers/line/port_lock.h\"\n#include \"platform/common/ascii.h\"\n#include \"platform/time/clock.h\"\n"}},
       {"drivers/vkar_driver.cpp:3: includes \"platform/time/clock.h\": drivers/ may not include from "
        "platform/time/clock.h"}},
      {"the drivers' folders including those below them, never one above or beside",
       {{"drivers/zmodem/zmodem_file.h", "\n"}, {"drivers/shown/shown_text.h", "\n"},
        {"drivers/arrivals/received_files.h",
         "#include \"drivers/zmodem/zmodem_file.h\"\n#include \"drivers/shown/shown_text.h\"\n"},
        {"drivers/line/line_relay.h", "#include \"drivers/arrivals/received_files.h\"\n"},
        {"drivers/line_transfer.cpp", "#include \"drivers/line/line_relay.h\"\n"},
        {"drivers/arrivals/part_resume.cpp", "#include \"drivers/line/line_relay.h\"\n"},
        {"drivers/shown/shown_text.cpp", "#include \"drivers/zmodem/zmodem_file.h\"\n"},
        {"drivers/zmodem/zmodem_fin.cpp", "#include \"drivers/arrivals/received_files.h\"\n"}},
       {"drivers/arrivals/part_resume.cpp:1: includes \"drivers/line/line_relay.h\": drivers/arrivals/ may not "
        "include from drivers/line/line_relay.h",
        "drivers/shown/shown_text.cpp:1: includes \"drivers/zmodem/zmodem_file.h\": drivers/shown/ may not include "
        "from drivers/zmodem/zmodem_file.h",
        "drivers/zmodem/zmodem_fin.cpp:1: includes \"drivers/arrivals/received_files.h\": drivers/zmodem/ may not "
        "include from drivers/arrivals/received_files.h"}},
      {"an include found beside the file, and one found nowhere",
       {{"bench/bench_hymn.h", "\n"}, {"bench/sound_idle.cpp", "#include \"bench_hymn.h\"\n"},
        {"sound/music.cpp", "#include \"sound/gone.h\"\n"}},
       {"sound/music.cpp:1: includes \"sound/gone.h\": names no file of the tree"}},
      {"a folder the table has no row for",
       {{"gadgets/gadget.cpp", "\n"}},
       {"gadgets/gadget.cpp: no row of the layer table holds this file"}},
      {"a build tree, left out",
       {{"console/console.h", "\n"}, {"build/errors/errors.cpp", "#include \"console/console.h\"\n"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(fs::path(directory_));
    fs::create_directories(fs::path(directory_));
    for (const File& file : c.files) Plant(file.path, file.text);
    EXPECT_EQ(Described(CheckIncludes(directory_, LayerTable())), c.found);
  }
}

}  // namespace
}  // namespace layers
