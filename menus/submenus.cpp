// The Upload and Download submenus: two click tones, three choices, the typed answer.

#include <string_view>

#include "console/console.h"
#include "console/line_input.h"
#include "console/pc_colours.h"
#include "menus/menus.h"
#include "program/screens.h"
#include "program/working_values.h"
#include "sound/sound.h"

namespace vkar {
namespace {

struct Submenu {
  int firstClickHz;
  int secondClickHz;
  std::string_view quitLine;
  ScreenId megalink;
  ScreenId zmodem;
};
constexpr double kFirstClickTicks = 5;
constexpr double kSecondClickTicks = 4;

constexpr Submenu kUpload{310, 300, "Q]uit Upload", ScreenId::MegalinkSend, ScreenId::ZmodemSend};
constexpr Submenu kDownload{400, 500, "Q]uit Download", ScreenId::MegalinkReceive,
                            ScreenId::ZmodemReceive};

ScreenId RunSubmenu(const Submenu& menu) {
  if (!SoundIsOff()) {
    Tone(menu.firstClickHz, kFirstClickTicks);
    Tone(menu.secondClickHz, kSecondClickTicks);
  }
  std::string& choice = Values().choice;
  for (;;) {
    ClearScreen();
    SetColour(kLightGreen);
    WriteText("M]egalink");
    EndLine();
    WriteText("Z]modem");
    EndLine();
    WriteText(menu.quitLine);
    EndLine();
    SetColour(kWhite);
    EndLine();
    WriteText("Choice -->");
    choice = AskText("");
    if (choice == "M" || choice == "m") return menu.megalink;
    if (choice == "Z" || choice == "z") return menu.zmodem;
    if (choice == "Q" || choice == "q") return ScreenId::MainScreen;
    // Any other answer: a beep, and the same question again, so a typing slip costs nothing.
    Beep();
  }
}

}  // namespace

ScreenId UploadScreen() { return RunSubmenu(kUpload); }
ScreenId DownloadScreen() { return RunSubmenu(kDownload); }

}  // namespace vkar
