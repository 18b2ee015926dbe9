#pragma once
// The screens of the program. Each draws, asks, and returns the screen to enter next; the loop in
// main enters them one after another, so no screen calls another and a thousand restarts use the
// same stack as one.

#include <string>

namespace vkar {

enum class ScreenId {
  StartUp,  // also the RestartPoint
  MainScreen,
  UploadScreen,
  DownloadScreen,
  MegalinkSend,
  MegalinkReceive,
  ZmodemSend,
  ZmodemReceive,
  XmodemRun,
  CompletionNotice,
  ErrorTrap,
};

ScreenId StartUp();
ScreenId MainScreen();
ScreenId UploadScreen();
ScreenId DownloadScreen();
ScreenId MegalinkSend();
ScreenId MegalinkReceive();
ScreenId ZmodemSend();
ScreenId ZmodemReceive();
ScreenId XmodemRun();
ScreenId CompletionNotice();
ScreenId ErrorTrap();

// Runs the screens from the start until the program ends.
void RunScreens();

// The key wait of the screens: waits for a key, passing a check point before each look, and
// takes it. A key typed ahead ends it at once.
std::string WaitForKey();

// The initial reset and ResetAll: every working value and state back to the start.
void ResetAll();

// The end: wait for the sound, close files, restore the display, exit code 0. Does not return
// to the caller: it throws ProgramEnd, which the screen loop catches.
struct ProgramEnd {};
[[noreturn]] void EndProgram();
// Writes the fatal report and ends.
[[noreturn]] void FatalReport();

}  // namespace vkar
