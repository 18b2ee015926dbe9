// V-KAR: the transfer menu. The entry reads the command line and checks the environment before
// anything is shown; then it performs the initial reset, sets up the terminal and the speaker,
// and runs the screens until the program ends. Every end of the running program exits with 0;
// only a start that cannot go ahead (a usage error, an environment it cannot use, no terminal)
// exits with 2.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "completion/completion.h"
#include "console/console.h"
#include "menus/menus.h"
#include "platform/audio/speaker_choice.h"
#include "platform/host/install_layout.h"
#include "platform/terminal/key_esc_delay.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_host.h"
#include "platform/time/clock.h"
#include "program/screens.h"
#include "program/start_options.h"
#include "sound/sound.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

namespace {

constexpr int kUsageError = 2;

int Report(const std::string& text, int status) {
  const std::string line = vkar::ReportLine(text);
  std::fputs(line.c_str(), stderr);
  return status;
}

int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The screen of each id, for the screen loop.
vkar::ScreenId Enter(vkar::ScreenId screen) {
  using vkar::ScreenId;
  switch (screen) {
    case ScreenId::StartUp: return vkar::StartUp();
    case ScreenId::MainScreen: return vkar::MainScreen();
    case ScreenId::UploadScreen: return vkar::UploadScreen();
    case ScreenId::DownloadScreen: return vkar::DownloadScreen();
    case ScreenId::MegalinkSend: return vkar::MegalinkSend();
    case ScreenId::MegalinkReceive: return vkar::MegalinkReceive();
    case ScreenId::ZmodemSend: return vkar::ZmodemSend();
    case ScreenId::ZmodemReceive: return vkar::ZmodemReceive();
    case ScreenId::XmodemRun: return vkar::XmodemRun();
    case ScreenId::CompletionNotice: return vkar::CompletionNotice();
    case ScreenId::ErrorTrap: return vkar::ErrorTrap();
  }
  return ScreenId::StartUp;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ProgramStartNs();
  const vkar::StartOptions options = vkar::ReadCommandLine(argc, argv);
  switch (options.request) {
    case vkar::StartRequest::Usage:
      return Report(options.problem + "; " + std::string(vkar::UsageLine()), kUsageError);
    case vkar::StartRequest::Help:
      return Print(vkar::HelpText(platform::DriverDirectory(), platform::ManualPath()));
    case vkar::StartRequest::Version:
      return Print(vkar::VersionText());
    case vkar::StartRequest::Run:
      break;
  }

  // Everything the environment asks for is checked before a file is made or the screen touched.
  std::string whatIsWrong;
  platform::SpeakerChoice speaker;
  std::int64_t escDelayNs = platform::kDefaultEscDelayNs;
  if (!platform::ReadSpeakerChoice(std::getenv("VKAR_SOUND"), speaker, whatIsWrong) ||
      !platform::ReadEscDelay(std::getenv("ESCDELAY"), escDelayNs, whatIsWrong))
    return Report(whatIsWrong, kUsageError);
  // A terminal that cannot move its cursor would show the escape sequences as text.
  const char* term = std::getenv("TERM");
  if (!platform::CanShowScreen(term, whatIsWrong)) return Report(whatIsWrong, kUsageError);
  if (!vkar::StartSound(speaker, whatIsWrong)) return Report(whatIsWrong, kUsageError);

  std::string whyNot;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenHostTerminal(vkar::Screen(), escDelayNs, term, whyNot);
  if (!terminal) {
    vkar::CloseSound();
    return Report(whyNot, kUsageError);
  }
  platform::SetTerminal(terminal.get());
  platform::SetForeground(terminal.get());
  vkar::ResetConsole();
  vkar::ResetAll();
  try {
    vkar::RunScreens(Enter);
  } catch (...) {
    terminal->Close(vkar::Screen());
    throw;
  }
  // The last frame (a message or report written just before the end) goes out before the
  // terminal is given back.
  vkar::PresentScreen();
  terminal->Close(vkar::Screen());
  vkar::CloseSound();
  platform::SetForeground(nullptr);
  platform::SetTerminal(nullptr);
  return 0;
}
