#pragma once
// The transfer log: what each transfer did, one line a file, kept after the screen has moved on.
// It is $XDG_STATE_HOME/vkar/transfers.log (~/.local/state/vkar/transfers.log when XDG_STATE_HOME
// is unset or not absolute; the folders missing are made, owner's only), or VKAR_LOG=PATH;
// VKAR_LOG= (empty) keeps no log. A line is, separated by tabs:
//
//   TIME  OUTCOME  PROTOCOL  DEVICE  BYTES bytes  SECONDS s  NAME  KEPT
//
// TIME is ISO 8601 in local time with its offset (2027-01-04T10:54:46+01:00); OUTCOME is
// "sent", "received" (", went on from byte N" after it when it went on from a partial file),
// "declined" or "failed: WHY" in a few words; NAME is the file as the user or the remote side
// named it, KEPT the name it is kept under here (receiving) or was offered as (sending), "-" when
// none. Both names are in their shown form (ShownText), so a tab or a line feed in them never
// breaks the line. The log is opened for appending without following a link at its last
// component and without waiting; each line is one write(), so the lines of two drivers at once
// never mix. A log that cannot be opened or written is said once on the driver's output, and
// the transfer is not affected.

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "drivers/arrivals/received_files.h"
#include "drivers/line/report_reader.h"

namespace drivers {

struct LoggedFile {
  std::string outcome;    // "sent", "received", "declined", "failed: WHY"
  long long bytes = 0;
  long long seconds = 0;
  std::string name;       // as given, its bytes as they are
  std::string kept;       // empty: none
};

struct LoggedTransfer {
  std::string protocol;   // Zmodem, Xmodem
  std::string device;     // the port's device
  std::vector<LoggedFile> files;
};

// "2027-01-04T10:54:46+01:00": local, the offset from UTC in local.tm_gmtoff.
std::string IsoLocalTime(const std::tm& local);

// The line of one file, its line feed included.
std::string LogLine(const std::tm& local, const std::string& protocol, const std::string& device,
                    const LoggedFile& file);

// Where the log is, from VKAR_LOG, XDG_STATE_HOME and HOME; empty: no log (VKAR_LOG empty, or
// no folder to put it in).
std::string LogPath();

// Appends the lines of transfer, stamped with the time now, to the log at path (empty: none),
// making the folders of path that are missing; a log that cannot be had is said once, through
// say, and the lines left out.
void AppendToLog(const std::string& path, const LoggedTransfer& transfer,
                 const std::function<void(const std::string&)>& say);

// AppendToLog at LogPath(), what cannot be written said as "ME: ..." on the driver's output.
void LogTransfer(const std::string& me, const LoggedTransfer& transfer);

// The files of a send: each named file, matched with what the report says of it (by its name or
// its last component). why is empty when the transfer ended well.
std::vector<LoggedFile> SentFiles(const std::vector<std::string>& files, const line::ReportSummary& report,
                                  long long runSeconds, const std::string& why);

// The files of a receive: each put in place, a name refused, and the file in progress when it
// failed, should nothing of it have been kept. name0 names the file where lrzsz names none
// (Xmodem). why is empty when the transfer ended well.
std::vector<LoggedFile> ReceivedFiles(const line::Keeping& keeping, const line::ReportSummary& report,
                                      long long runSeconds, const std::string& name0, const std::string& why);

}  // namespace drivers
