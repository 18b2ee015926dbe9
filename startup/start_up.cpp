// The start and restart of the program: the trap armed, vkar.cnf read, the port tested, the
// opening tones, then the main screen.

#include <string>

#include "console/console.h"
#include "errors/errors.h"
#include "parsers/configuration_reader.h"
#include "parsers/number_scan.h"
#include "platform/host/files.h"
#include "program/screens.h"
#include "program/working_values.h"
#include "sound/sound.h"
#include "startup/configuration_file.h"
#include "startup/startup.h"

namespace vkar {
namespace {

constexpr const char* kConfigurationName = "vkar.cnf";

// A port the drivers cannot use ends the program with a message where the cursor stands.
bool PortSupported(float port) { return !(port > 4) && !(port < 1); }

// Reads vkar.cnf into ComPort and SoundOption, with the port test between the two items. The
// file is closed on every way out, the end of the program included.
void ReadConfiguration() {
  platform::InputFile file;
  if (const int error = file.Open(platform::FindFileIgnoringCase(kConfigurationName)); error != 0)
    RaiseError(error, Position::OpenConfiguration);
  ConfigurationFile bytes(file);

  const ItemResult first = ReadFirstItem(bytes);
  if (first.errorNumber != 0) RaiseError(first.errorNumber, Position::ReadFirstItem);
  Values().comPort = StoreSingle(NumberScan(first.text, 0).value, Position::StoreComPort);

  if (!PortSupported(Values().comPort)) {
    WriteText("COM PORTS 1-4 ARE SUPPORTED, BUT PORT ");
    WriteNumber(Values().comPort);
    WriteText(" IS NOT.");
    EndLine();
    EndProgram();
  }

  const ItemResult second = ReadSecondItem(bytes);
  if (second.errorNumber != 0) RaiseError(second.errorNumber, Position::ReadSecondItem);
  Values().soundOption = second.text;
  file.Close();
}

}  // namespace

ScreenId StartUp() {
  ArmErrorTrap();
  ReadConfiguration();
  if (!SoundIsOff()) {
    Tone(900, 7);
    Tone(750, 6);
    Pause(2);
  }
  return ScreenId::MainScreen;
}

}  // namespace vkar
