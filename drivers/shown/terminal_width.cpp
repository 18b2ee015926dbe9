#include "drivers/shown/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace line {

std::size_t LineColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultLineColumns;
  return size.ws_col > 1 ? size.ws_col - 1u : 1u;
}

std::string BrokenBetweenWords(const std::string& text, std::size_t columns) {
  std::string broken;
  std::size_t lineStart = 0;  // where the line being filled begins in broken
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::size_t used = broken.size() - lineStart;
    if (used == 0) {
      broken += word;
    } else if (used + 1 + word.size() <= columns) {
      broken += ' ' + word;
    } else {
      broken += '\n';
      lineStart = broken.size();
      broken += word;
    }
    at = end + 1;
  }
  // A trailing space (the question's own, before the answer) stays where the text had it.
  if (!text.empty() && text.back() == ' ') broken += ' ';
  return broken;
}

}  // namespace line
