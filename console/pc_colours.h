#pragma once
// The PC's sixteen text colours by number, as SetColour takes them. Foregrounds are 0 to 15 (16
// and up blink); backgrounds 0 to 7 (8 to 15 show as 0 to 7).

namespace vkar {

enum PcColour : int {
  kBlack = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};

}  // namespace vkar
