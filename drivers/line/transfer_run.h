#pragma once
// One run of an lrzsz program on the serial line: its standard input and output on the line, its
// report (standard error) read as it comes, the file in progress shown once a second on one line
// that updates in place, each file's closing line as it ends, and every stall bounded: no file
// data moving for the answer time ends the run (TERM, then KILL a second later), however many
// files are offered meanwhile. A stop asked for from
// outside (a signal to this program) ends lrzsz the same way, within a second. Receiving, each
// file coming in is linked into the private directory's keep/ (receiving_dir.h), because lrzsz
// removes a partial file when it fails: by Zmodem as soon as rz answers its offer, which it does
// once it has opened the file, and before the answer goes on; by Xmodem within a fifth of a
// second of its appearing. Receiving by Zmodem, rz is on a
// pseudo-terminal this program relays to the line (line_relay.h), which sees the session end.

#include <sys/types.h>

#include <string>
#include <vector>

#include "drivers/arrivals/received_files.h"
#include "drivers/arrivals/receiving_dir.h"
#include "drivers/line/report_reader.h"

namespace line {

enum class Verdict { kEnded, kUnanswered, kStalled };

struct LrzszSettings {
  std::vector<std::string> program;  // lrzsz's program as named and its arguments
  std::string programPath;           // where the program is; empty: looked up on PATH
  int lineFd = -1;                   // the serial line, already in raw mode
  ReceivingDir* receiving = nullptr; // receiving: the private directory (lrzsz runs in its in/); none: sending
  std::string name0;                 // the file and its size where lrzsz does not say them (Xmodem)
  long long total0 = 0;
  int limitSeconds = 60;             // the answer time: seconds without progress that end the run
  int errFd = 2;                     // where the progress goes
  // Receiving by Zmodem: where the parts are (part_resume.h, a directory descriptor), whose
  // records are kept from the files offered; -1: none. With goOn, rz has --resume and goes on
  // from those that belong.
  int partsDir = -1;
  bool goOn = false;
};

struct LrzszOutcome {
  int status = 0;                    // lrzsz's exit status; 128 + the signal that ended it
  Verdict verdict = Verdict::kEnded;
  long long seconds = 0;             // the run's wall time, whole seconds
  std::string stopped;               // the signal that asked for the stop (TERM, HUP, INT, ...); empty: none
  ReportSummary report;              // a file the far end declined is in report.declined (with its
                                     // size on disk when sending), and counts nowhere else: not sent
  // Why lrzsz could not be started ("/usr/bin/sz: Permission denied"), its status then 127;
  // empty: it was.
  std::string notStarted;
  // The signal that ended lrzsz when this program sent it none, its name ("SIGSEGV"); empty: none
  // did.
  std::string endedBy;
  // Receiving by Zmodem: the far end ended the session (its ZFIN) and rz answered it. rz is then
  // given the far end's last word itself, and ends within a second or two of the last file
  // instead of waiting some 30 s for a closing "OO" a pseudo-terminal on the far end loses.
  bool sessionEnded = false;
  // Receiving by Zmodem: the files offered, and those rz went on with from a part.
  PartsSeen parts;
  // The files of this receive moved out of rz's way (another came under the same name), under
  // their new names in the private directory, with their announced sizes.
  std::vector<AnnouncedSize> movedAside;
  // The parts whose file the far end's CRC showed to be another (part_resume.h).
  std::vector<std::string> differed;
};

// The signals that stop a run, every ending signal (platform/common/ending_signals.h): each
// ends lrzsz, and the run's outcome names it. Installed once, before anything is taken that must
// be given back; INT and QUIT only when they were not ignored when this program began (a
// background job of a shell leaves them to the shell). lrzsz itself ignores INT and QUIT. False,
// with errno, when the pipe the signals wake the run by cannot be made: nothing is caught then.
bool CatchStopSignals();

// Runs settings.program to its end.
LrzszOutcome RunLrzsz(const LrzszSettings& settings);

// Whether a stop has been asked for (a stop signal has come), and which: its name without SIG
// (TERM, HUP, RTMIN+2, ...); empty when none has.
std::string StopAskedFor();
// The stop signal that came first; 0 when none has.
int StopSignal();

// Pre: CatchStopSignals has run. Waits until fd has something to read (or its end, or an error)
// and returns true, or returns false as soon as a stop is asked for.
bool WaitReadableUnlessStopped(int fd);

}  // namespace line
