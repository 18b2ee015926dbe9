#pragma once
// The drivers V-KAR's command lines run: one program, started under three names, that acts on
// the name it was started by. Each says everything on standard error, each line beginning with
// its name, and ends with status 0 when its transfer ended well, 128 + the signal when a signal
// stopped it, else 1 (after saying why).
//
//   DSZ port N sz FILE...  Zmodem. Sends the files with lrzsz's sz (a name holding *, ? or [
//                          stands for the files it matches): "DSZ: sent 2 files, 1234 bytes, in
//                          3 s", or "DSZ: sending failed: WHY; B of T bytes sent (FILE: B of T)".
//   DSZ port N rz          Zmodem. Receives into the current directory with rz: "DSZ: received 1
//                          file, 99 bytes, in 2 s"; "DSZ: nothing received: the remote side
//                          ended the session without a file, after S s"; "DSZ: receiving failed:
//                          WHY; N files received whole".
//   wxterm                 Xmodem, the port in VKAR_COMPORT. Clears the screen (before anything
//                          it says) and asks "send or receive a file?" below the port's line,
//                          broken to the window's width, then the file; sends one with sx or receives one
//                          with rx under the name given: "wxterm: sent F, B bytes, in S s",
//                          "wxterm: received F, B bytes (padded to whole 128-byte blocks), in S s".
//                          An empty answer goes back to V-KAR with status 0.
//   MLINK PORT N SPEED S SM FILE... | RM
//                          Megalink, which Linux has not: says so, points to Zmodem in the same
//                          menu, status 1.
//
// Port N is the device in VKAR_PORT<N>, else /dev/ttyS<N-1>; VKAR_ANSWER_SECONDS bounds every
// wait for the remote side. The transfer itself (locks, raw line, progress, stalls, placing the
// received files) is drivers/line_transfer.h's.

#include <string>
#include <string_view>
#include <vector>

namespace drivers {

// A driver: what follows its name on the command line in; the exit status out.
using Driver = int (*)(const std::vector<std::string>& words);

int Dsz(const std::vector<std::string>& words);
int Wxterm(const std::vector<std::string>& words);
int Mlink(const std::vector<std::string>& words);

// What --help prints, as the drivers' users read it.
std::string DszUsage();
std::string WxtermUsage();
std::string MlinkUsage();

// A driver as the program knows it: the name it is started by (a link of that name to the
// program), what it runs, what its --help prints.
struct DriverRow {
  const char* name;
  Driver run;
  std::string (*usage)();
};
inline constexpr DriverRow kDrivers[] = {
    {"DSZ", Dsz, DszUsage},
    {"wxterm", Wxterm, WxtermUsage},
    {"MLINK", Mlink, MlinkUsage},
};

// The name of the driver that run runs, as each says it before its words ("DSZ: ...").
inline const char* NameOf(Driver run) {
  for (const DriverRow& row : kDrivers)
    if (row.run == run) return row.name;
  return "";
}

// The driver that name (the base name the program was started by) stands for; nullptr for none.
const DriverRow* DriverNamed(std::string_view name);

// The drivers' names as a sentence: "DSZ, wxterm or MLINK".
std::string DriverNamesSaid();

}  // namespace drivers
