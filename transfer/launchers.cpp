// The five launchers: the questions for the driver, the command file, the run.

#include <string>

#include "console/line_input.h"
#include "parsers/number_scan.h"
#include "parsers/number_text.h"
#include "program/screens.h"
#include "program/working_values.h"
#include "transfer/command_file.h"
#include "transfer/transfer.h"

namespace vkar {
namespace {

constexpr const char* kSendFile = "send.bat";
constexpr const char* kReceiveFile = "rec.bat";

void AskBaudRate() {
  Values().baudRate = StoreSingle(AskNumber("Enter BAUD you are connected at ->"), Position::StoreBaudRate);
}

ScreenId Launch(const std::string& commandFile, const std::string& line) {
  const std::string written = WriteCommandFile(commandFile, line);
  RunCommand(commandFile, &written);
  return ScreenId::CompletionNotice;
}

}  // namespace

ScreenId MegalinkSend() {
  AskBaudRate();
  Values().sendList = AskText("Enter the files you want to send, seperated by spaces ->");
  const WorkingValues& v = Values();
  return Launch(kSendFile, "MLINK PORT" + NumberText(v.comPort) + "SPEED" + NumberText(v.baudRate) +
                               "SM " + v.sendList);
}

ScreenId MegalinkReceive() {
  AskBaudRate();
  const WorkingValues& v = Values();
  return Launch(kReceiveFile,
                "MLINK PORT" + NumberText(v.comPort) + "SPEED" + NumberText(v.baudRate) + "RM");
}

ScreenId ZmodemSend() {
  Values().sendList = AskText("Enter the file(s) you want to send, seperated by spaces ->");
  const WorkingValues& v = Values();
  return Launch(kSendFile, "DSZ port" + NumberText(v.comPort) + "sz " + v.sendList);
}

ScreenId ZmodemReceive() {
  return Launch(kReceiveFile, "DSZ port" + NumberText(Values().comPort) + "rz");
}

ScreenId XmodemRun() {
  RunCommand("wxterm");
  return ScreenId::CompletionNotice;
}

}  // namespace vkar
