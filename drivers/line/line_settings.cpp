#include "drivers/line/line_settings.h"

#include <unistd.h>

namespace line {

std::optional<termios> SettingsOf(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return std::nullopt;
  return settings;
}

termios RawSettings(const termios& settings) {
  termios raw = settings;
  // Input: no break interrupt, no CR/NL translation, no parity marking or stripping, no XON/XOFF
  // either way.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | IMAXBEL);
#ifdef IUCLC
  raw.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  // Output as written.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Eight data bits, no parity, the receiver on, no carrier needed.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8 | CREAD | CLOCAL;
  // No line editing, signals from characters or echo.
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHONL);
#ifdef XCASE
  raw.c_lflag &= ~static_cast<tcflag_t>(XCASE);
#endif
  // A read returns at once, with what has arrived.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace line
