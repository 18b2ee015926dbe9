/*
 * Maps a port number to a device, tests that device and, when it is no usable serial line, ends
 * the driver with a list of lines that could serve. PortDevice gives the name and CheckPortDevice
 * tests what it names. NoSerialLine words the refusal and probes the machine through
 * SerialDevices, afresh each time.
 */
#include "drivers/serial_port.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "drivers/driver_end.h"
#include "drivers/shown/shown_text.h"
#include "platform/common/ascii.h"
#include "platform/common/same_file.h"

namespace drivers {
namespace {

// The order carries over to the list, whose first entry NoSerialLine uses as its example. One USB
// adapter may show twice, by its by-id link and its ttyUSB name.
constexpr const char* kSerialPatterns[] = {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*"};

// The decimal number one less than digits (digits a whole number above 0, without a leading zero).
std::string OneLess(std::string digits) {
  // Borrows as on paper: "100" becomes "199", then "099", then "99"; "1" becomes "0" and keeps its
  // only digit. Working on text, it has no number to overflow.
  std::size_t at = digits.size();
  while (at > 0 && digits[at - 1] == '0') digits[--at] = '9';
  --digits[at - 1];
  if (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  return digits;
}

}  // namespace

std::string PortDevice(const std::string& me, const std::string& port) {
  // Refusing "0" and "01" here keeps OneLess's condition: there is a digit above 0 to borrow from.
  bool number = !port.empty() && port[0] != '0';
  for (char c : port) number = number && platform::IsAsciiDigit(c);
  if (!number) Fail(me, "port " + line::ShownText(port) + " is no serial port number (1, 2, ...); set the port in vkar.cnf");
  const char* named = std::getenv(("VKAR_PORT" + port).c_str());
  if (named != nullptr && *named != '\0') return named;
  return "/dev/ttyS" + OneLess(port);
}

void CheckPortDevice(const std::string& me, const std::string& port, const std::string& device) {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) NoSerialLine(me, port, device, "does not exist");
  if (!S_ISCHR(info.st_mode)) NoSerialLine(me, port, device, "is no serial line (not a character device)");
  struct stat own {};
  bool ownTerminal = stat("/dev/tty", &own) == 0 && platform::SameFile(info, own);
  // stat on /dev/tty describes that node, not the terminal behind it; the standard descriptors
  // show the real device, such as /dev/ttyS0 on a serial console.
  for (int fd = 0; fd <= 2; ++fd) ownTerminal = ownTerminal || (fstat(fd, &own) == 0 && platform::SameFile(info, own));
  if (ownTerminal) NoSerialLine(me, port, device, "is no serial line (it is your own terminal)");
  if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
    Fail(me, line::ShownText(device) + " cannot be opened for reading and writing: permission denied (is your user in the group that "
                      "owns it, often dialout?)");
}

void NoSerialLine(const std::string& me, const std::string& port, const std::string& device,
                  const std::string& reason) {
  std::string text = me + ": port " + port + " is " + line::ShownText(device) + ", which " + reason + ".\n";
  const std::vector<std::string> found = SerialDevices();
  if (found.empty()) {
    text += "No serial device answers on this machine.\n";
  } else {
    text += "Serial devices that answer here:\n";
    for (const std::string& each : found) text += "    " + line::ShownText(each) + "\n";
  }
  text += "To use one as port " + port + ", start V-KAR with it in the environment, for instance:\n";
  text += "    VKAR_PORT" + port + "=" + (found.empty() ? std::string("/dev/ttyUSB0") : line::ShownText(found.front())) + "\n";
  Write(text);
  throw DriverEnd{1};
}

std::vector<std::string> SerialDevices() {
  std::vector<std::string> devices;
  for (const char* pattern : kSerialPatterns) {
    glob_t found{};
    if (glob(pattern, 0, nullptr, &found) == 0) {
      for (std::size_t i = 0; i < found.gl_pathc; ++i) {
        struct stat info {};
        if (stat(found.gl_pathv[i], &info) != 0 || !S_ISCHR(info.st_mode)) continue;
        // Opened without waiting for a carrier and without becoming anyone's terminal.
        const int fd = open(found.gl_pathv[i], O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        termios settings{};
        // A /dev/ttyS node can open with no hardware behind it; reading its settings then fails,
        // which keeps it off the list.
        if (tcgetattr(fd, &settings) == 0) devices.emplace_back(found.gl_pathv[i]);
        close(fd);
      }
    }
    globfree(&found);
  }
  return devices;
}

}  // namespace drivers
