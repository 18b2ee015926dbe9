// MLINK: Megalink has no implementation on Linux; this driver says so and points to the Zmodem
// choice of the same menu.

#include <string>
#include <vector>

#include "drivers/driver_end.h"
#include "drivers/drivers.h"

namespace drivers {

std::string MlinkUsage() {
  return
    "Usage: MLINK PORT N SPEED S SM FILE...    (send)\n"
    "       MLINK PORT N SPEED S RM            (receive)\n"
    "\n"
    "There is no Megalink on Linux: this driver only says so and exits with status 1. Use Zmodem\n"
    "instead: Z in the same menu (Upload to send, Download to receive), which runs DSZ with lrzsz.\n";
}

int Mlink(const std::vector<std::string>& words) {
  const char* const kMe = NameOf(Mlink);
  // The menu that offered Megalink: SM is a send (Upload), RM a receive (Download).
  std::string menu;
  for (const std::string& word : words) {
    if (word == "SM" || word == "sm") menu = "Upload";
    if (word == "RM" || word == "rm") menu = "Download";
  }
  Say(kMe, "there is no Megalink on Linux, so this transfer cannot run.");
  if (menu.empty())
    Say(kMe, "choose Zmodem instead: Z in the same menu (Upload or Download).");
  else
    Say(kMe, "choose Zmodem instead: Z in the same " + menu + " menu.");
  return 1;
}

}  // namespace drivers
