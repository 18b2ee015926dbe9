// The main screen: the boxed menu in the middle of a cleared screen, and its key loop.

#include <array>
#include <string_view>

#include "console/console.h"
#include "console/pc_colours.h"
#include "menus/menus.h"
#include "program/screens.h"
#include "program/working_values.h"
#include "sound/sound.h"

namespace vkar {
namespace {

constexpr int kBoxTop = 7;
constexpr int kBoxBottom = 14;
constexpr int kBoxLeft = 21;
constexpr int kBoxRight = 57;
constexpr int kBoxWidthInside = kBoxRight - kBoxLeft - 1;  // 35
constexpr int kTextColumn = 25;
constexpr int kTitleRow = 13;

constexpr int kHorizontal = 196;
constexpr int kVertical = 179;
constexpr int kTopLeft = 218;
constexpr int kTopRight = 191;
constexpr int kBottomLeft = 192;
constexpr int kBottomRight = 217;

struct MenuLine {
  int row;
  std::string_view keyLetter;
  std::string_view rest;
};
constexpr std::array<MenuLine, 4> kMenuLines{{
    {8, "W", "]xmodem (SEND & RECEIEVE)"},
    {9, "U", "]pload a File (SEND)"},
    {10, "D", "]ownload a File (RECEIEVE)"},
    {11, "R", "]eturn to TELIX Comm Program"},
}};
constexpr std::string_view kTitle = "V-KAR v2.2 by Orvel Tansimoor";

void WriteCharAndEndLine(int row, int col, int code) {
  MoveCursor(row, col);
  WriteText(CharText(code));
  EndLine();
}

// The drawing order decides the colour in force and where the cursor is left: light cyan on
// black, row 14, column 1.
void DrawMainScreen() {
  ClearScreen();
  SetColour(kLightGreen, kBlack);
  for (int row : {kBoxTop, kBoxBottom}) {
    MoveCursor(row, kBoxLeft + 1);
    for (int i = 0; i < kBoxWidthInside; ++i) WriteText(CharText(kHorizontal));
  }
  WriteCharAndEndLine(kBoxTop, kBoxLeft, kTopLeft);
  WriteCharAndEndLine(kBoxTop, kBoxRight, kTopRight);
  WriteCharAndEndLine(kBoxBottom, kBoxLeft, kBottomLeft);
  WriteCharAndEndLine(kBoxBottom, kBoxRight, kBottomRight);
  for (int col : {kBoxLeft, kBoxRight})
    for (int row = kBoxTop + 1; row < kBoxBottom; ++row) WriteCharAndEndLine(row, col, kVertical);
  for (const MenuLine& line : kMenuLines) {
    MoveCursor(line.row, kTextColumn);
    SetColour(kYellow, kBlack);
    WriteText("[");
    SetColour(kLightRed, kBlack);
    WriteText(line.keyLetter);
    SetColour(kYellow, kBlack);
    WriteText(line.rest);
    EndLine();
  }
  MoveCursor(kTitleRow, kTextColumn);
  SetColour(kLightCyan);
  WriteText(kTitle);
  EndLine();
}

}  // namespace

ScreenId MainScreen() {
  DrawMainScreen();
  std::string& choice = Values().choice;
  for (;;) {
    choice = WaitForKey();
    if (choice == "U" || choice == "u") return ScreenId::UploadScreen;
    if (choice == "D" || choice == "d") return ScreenId::DownloadScreen;
    if (choice == "R" || choice == "r") EndProgram();
    if (choice == "W" || choice == "w") return ScreenId::XmodemRun;
    Beep();
  }
}

}  // namespace vkar
