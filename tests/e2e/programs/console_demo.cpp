// A program for the end-to-end tests of the terminal: it drives the console through the real
// terminal by a script given as arguments, one step each, then ends as the program does.
//
//   text:T      WriteText T (with the fit test)      put:T     the characters of T, no fit test
//   char:N      WriteText of CharText N              endline   EndLine
//   move:R,C    MoveCursor                           clear     ClearScreen
//   colour:F,B  SetColour (either may be left out)   cursor:on / cursor:off   the cursor shown
//   lines:N     N numbered lines, each "line K" and a line end
//   keys:N      waits for N keys and writes each as [code] or [0,scan]
//   wait        waits for one key and forgets it
//   child:CMD   runs /bin/sh -c CMD as the program runs a driver
//   segv        raises SIGSEGV                        throw     lets an exception escape

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/host/command_processor.h"
#include "platform/terminal/key_esc_delay.h"
#include "platform/terminal/terminal.h"
#include "platform/time/clock.h"

namespace {

std::optional<int> Number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::atoi(std::string(text).c_str());
}

std::string ReadOneKey() {
  for (;;) {
    std::string key = vkar::ReadKey();
    if (!key.empty()) return key;
    vkar::WaitForKeyOrWake();
  }
}

void Step(std::string_view step) {
  const auto colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  const std::string_view arg = colon == std::string_view::npos ? std::string_view() : step.substr(colon + 1);
  const auto comma = arg.find(',');
  const std::string_view first = arg.substr(0, comma);
  const std::string_view second = comma == std::string_view::npos ? std::string_view() : arg.substr(comma + 1);

  if (name == "text") {
    vkar::WriteText(arg);
  } else if (name == "put") {
    vkar::PutCharacters(arg);
  } else if (name == "char") {
    vkar::WriteText(vkar::CharText(Number(arg).value_or(0)));
  } else if (name == "endline") {
    vkar::EndLine();
  } else if (name == "move") {
    vkar::MoveCursor(Number(first).value_or(1), Number(second).value_or(1));
  } else if (name == "clear") {
    vkar::ClearScreen();
  } else if (name == "colour") {
    vkar::SetColour(Number(first), Number(second));
  } else if (name == "cursor") {
    vkar::ShowCursor(arg == "on");
  } else if (name == "lines") {
    for (int k = 1; k <= Number(arg).value_or(0); ++k) {
      vkar::WriteText("line " + std::to_string(k));
      vkar::EndLine();
    }
  } else if (name == "keys") {
    for (int k = 0; k < Number(arg).value_or(0); ++k) {
      const std::string key = ReadOneKey();
      std::string shown = "[" + std::to_string(static_cast<unsigned char>(key[0]));
      if (key.size() == 2) shown += "," + std::to_string(static_cast<unsigned char>(key[1]));
      vkar::WriteText(shown + "]");
    }
  } else if (name == "wait") {
    ReadOneKey();
  } else if (name == "child") {
    platform::Terminal& terminal = platform::CurrentTerminal();
    terminal.BeginChild(vkar::Screen());
    platform::RunAndWait({"/bin/sh", "-c", std::string(arg)});
    terminal.EndChild(vkar::Screen());
  } else if (name == "segv") {
    vkar::PresentScreen();
    raise(SIGSEGV);
  } else if (name == "throw") {
    vkar::PresentScreen();
    throw std::runtime_error("escaped from the demo");
  } else {
    std::fprintf(stderr, "console_demo: unknown step %.*s\n", static_cast<int>(step.size()), step.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::ProgramStartNs();
  // A wrong ESCDELAY leaves the default: the demo has no usage errors.
  std::int64_t escDelayNs = platform::kDefaultEscDelayNs;
  std::string wrongDelay;
  platform::ReadEscDelay(std::getenv("ESCDELAY"), escDelayNs, wrongDelay);
  std::string whyNot;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenHostTerminal(vkar::Screen(), escDelayNs, std::getenv("TERM"), whyNot);
  if (!terminal) {
    std::fprintf(stderr, "console_demo: %s\n", whyNot.c_str());
    return 0;
  }
  platform::SetTerminal(terminal.get());
  platform::SetForeground(terminal.get());
  vkar::ResetConsole();
  for (int i = 1; i < argc; ++i) Step(argv[i]);
  vkar::PresentScreen();
  terminal->Close(vkar::Screen());
  platform::SetForeground(nullptr);
  platform::SetTerminal(nullptr);
  return 0;
}
