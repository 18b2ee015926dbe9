#pragma once
// A transfer on the serial line, as both Zmodem and Xmodem run it: the port taken (its UUCP lock
// file, the device opened without waiting for a carrier, its exclusive flock), the line in raw
// mode, lrzsz run on it with its progress shown and every stall bounded, the line given back as it
// was found, and, receiving, the files put in place in the current directory. Everything taken is
// given back however the driver ends: by returning, by a refusal (DriverEnd), or by a stop signal,
// which ends lrzsz and then the driver the same ways.

#include <termios.h>

#include <string>
#include <vector>

#include "drivers/arrivals/received_files.h"
#include "drivers/line/port_lock.h"
#include "drivers/line/transfer_run.h"

namespace drivers {

// The port taken: the lock file naming this driver, the device open, its flock held.
class TakenPort {
 public:
  // Takes port's device, or ends the driver saying why (someone holds it, it cannot be opened,
  // its line settings cannot be read).
  TakenPort(const std::string& me, const std::string& port, const std::string& device);
  ~TakenPort();  // GiveBack()
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;

  int Fd() const { return fd_; }
  const std::string& Device() const { return device_; }
  const termios& Found() const { return found_; }
  // The line's settings as found, the device closed (its flock with it), the lock file removed.
  void GiveBack();

 private:
  std::string me_;
  std::string device_;
  line::PortLock lock_;
  int fd_ = -1;
  termios found_{};
};

struct Transfer {
  bool receiving = false;            // into `here`; else sending
  std::string here;                  // receiving: the current directory, as CurrentDirectory names it
  // lrzsz's program, its arguments, the file named beforehand (Xmodem) and the answer time; the
  // line, the receiving directory and the parts are the transfer's to fill in.
  line::LrzszSettings lrzsz;
  std::string announce;              // said once the line is ready
  std::string ready;                 // said just before lrzsz starts
  std::string closing;               // written to the line after lrzsz has ended well
  // Receiving by Zmodem: the parts' records are kept (part_resume.h), and with goOnFromParts rz
  // (given --resume) goes on from those that belong to the file offered.
  bool keepPartRecords = false;
  bool goOnFromParts = false;
};

struct TransferResult {
  line::LrzszOutcome run;
  line::Keeping keeping;             // receiving: what was put in place
};

// Runs transfer on the taken port and gives the port back. Receiving, the files are put in place
// after that; one that cannot be ends the driver saying so, what arrived kept where it came in.
TransferResult RunTransfer(const std::string& me, TakenPort& port, const Transfer& transfer);

// The directory the files come into: PWD when it names the current directory, else the current
// directory's own name.
std::string CurrentDirectory();

}  // namespace drivers
