#pragma once
// The screen ids and the screen loop. Each screen (declared by its folder: startup/, menus/,
// transfer/, completion/) draws, asks, and returns the id of the screen to enter next; the loop
// enters them one after another, so no screen calls another and a thousand restarts use the same
// stack as one. The program's entry hands the loop the routine that enters each id.

#include <string>

namespace vkar {

enum class ScreenId {
  StartUp,  // where every restart begins too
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

// Runs the screens from the start until the program ends: enter runs the screen of an id and
// gives the id of the next.
using EnterScreen = ScreenId (*)(ScreenId);
void RunScreens(EnterScreen enter);

// The key wait of the screens: waits for a key, passing a check point before each look, and
// takes it. A key typed ahead ends it at once.
std::string WaitForKey();

// The end: waits for the sound and closes the files, then throws ProgramEnd, which the screen
// loop catches; the entry then gives the terminal back and exits with 0.
struct ProgramEnd {};
[[noreturn]] void EndProgram();
// Writes the fatal report and ends.
[[noreturn]] void FatalReport();

}  // namespace vkar
