#pragma once
// ProgramPosition: a stable number for each step of the program that can fail. The fatal report
// shows it, so the numbers never change once given; new steps get new numbers.

#include <cstdint>

namespace vkar {

enum class Position : std::uint32_t {
  // console
  MoveCursor = 110,
  SetColourForeground = 111,
  SetColourBackground = 112,
  CharText = 113,
  NumberText = 114,
  // sound
  Tone = 120,
  Pause = 121,
  PlayMusic = 140,
  // line input: storing a typed number
  StoreBaudRate = 130,
  StoreTypedComPort = 131,
  // start-up
  OpenConfiguration = 210,
  ReadFirstItem = 211,
  StoreComPort = 212,
  ReadSecondItem = 213,
  CloseConfiguration = 214,
  // transfer
  CreateCommandFile = 410,
  WriteCommandFile = 411,
  CloseCommandFile = 412,
  RunCommand = 413,
  // completion
  CompletionNotice = 510,
};

}  // namespace vkar
