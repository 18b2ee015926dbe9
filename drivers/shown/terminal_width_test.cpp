// The columns a driver's line may take, and text broken between words to them.

#include "drivers/shown/terminal_width.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace line {
namespace {

// A pseudo-terminal's two ends, its size set: what a window of that size is to a driver.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
      slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int Resized(unsigned short cols) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = cols;
    ioctl(master_, TIOCSWINSZ, &size);
    return slave_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(LineColumns, AreOneLessThanTheTerminalsWidthAskedEachTime) {
  Pty pty;
  EXPECT_EQ(LineColumns(pty.Resized(40)), 39u);
  EXPECT_EQ(LineColumns(pty.Resized(132)), 131u);
  EXPECT_EQ(LineColumns(pty.Resized(1)), 1u);
  EXPECT_EQ(LineColumns(pty.Resized(0)), 79u);  // a terminal that tells no width
}

TEST(LineColumns, Are79OffATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(LineColumns(fds[1]), 79u);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(LineColumns(-1), 79u);
}

TEST(BrokenBetweenWords, BreaksOnlyAtSpaces) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string broken;
  };
  const std::string question = "Send or receive a file? [s/r, Enter goes back] ";
  const Case cases[] = {
      {question, 79, question},
      {question, 46, question},
      {question, 45, "Send or receive a file? [s/r, Enter goes\nback] "},
      {question, 23, "Send or receive a file?\n[s/r, Enter goes back] "},
      {question, 10, "Send or\nreceive a\nfile?\n[s/r,\nEnter goes\nback] "},
      {"a verylongword b", 4, "a\nverylongword\nb"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BrokenBetweenWords(c.text, c.columns), c.broken) << c.columns;
}

}  // namespace
}  // namespace line
