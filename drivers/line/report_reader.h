#pragma once
// lrzsz's verbose report (what sz, rz, sx and rx write on standard error with -vv), read as it
// arrives: the file in progress, how many of its bytes have moved, its size when lrzsz announces
// it, lrzsz's own rate, and the last thing lrzsz said of its own. Records end with CR (updates
// within a line) or LF (files and messages on lines of their own). No I/O: the transfer feeds it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/shown/terminal_width.h"

namespace line {

// One file of a transfer as the report has shown it.
struct FileSeen {
  std::string name;
  long long bytes = 0;  // moved so far
  long long total = 0;  // its size as announced; 0 when none was
  long long bps = -1;   // lrzsz's own rate in bytes per second, from its last "BPS:"; -1 when none
  // On the reader's clock (SetClock): when the file began, and when its bytes last moved, which
  // is its end once it has ended. Both 0 when the clock was never set.
  double began = 0;
  double moved = 0;
  // The far end declined it: its receiver skipped it ("file exists") or refused it, and sz said
  // "PROGRAM: skipped: NAME". It was not sent, whatever bytes moved before.
  bool declined = false;
  // The first count the report gave for it (a receiver going on from a partial file gives where
  // it went on from first); -1 before any.
  long long first = -1;
  // Where it went on from, when it went on from a partial file the receiver had: its progress
  // says so, and its rate counts only the bytes moved since. 0: from its beginning.
  long long from = 0;
};

// What the whole report said, once the program has ended. A file the far end declined counts
// only in `declined`: it was not sent.
struct ReportSummary {
  long long bytes = 0;              // moved, over every file begun and not declined
  long long total = 0;              // their sizes: the announced one, else the bytes moved
  FileSeen shortFile;               // the first file that ended short of its announced size; no name: none
  FileSeen lastFile;                // the last file begun; no name when none began
  std::string said;                 // lrzsz's last message of its own; empty when none
  std::string refused;              // the file rz refused for its name ("Security Violation"); empty: none
  std::vector<FileSeen> announced;  // every file whose size was announced, in the report's order
  std::vector<FileSeen> declined;   // every file the far end declined, in the report's order
  std::vector<FileSeen> files;      // every file begun and not declined, in the report's order
};

class ReportReader {
 public:
  // name0 and total0 stand for the file and its size where lrzsz does not say them (Xmodem names
  // no file); empty and 0 otherwise.
  ReportReader(std::string name0, long long total0);

  // More of the report, as it came. Each complete record is read at once; the rest waits for
  // the bytes that end it, though a count in it shows in Current() meanwhile (lrzsz ends an
  // update only with the CR that begins the next).
  void Take(std::string_view bytes);
  // The name of the file the far end has just offered, as its offer gave it (receiving by Zmodem).
  // rz announces it as it takes it, "Receiving: NAME": a line's end inside the name is then part
  // of that record, not the end of one, so that a name cannot pass for rz's own words.
  void ExpectName(std::string name);
  // The report has ended: a record left without its end is read, and the last file ends.
  // Nothing taken or set after it counts.
  void Finish();
  // Receiving by Xmodem: the file's size on disk, which counts beyond rx's block counter (it
  // goes round at 256 blocks). Moves the file on to it when that is more than the report said.
  void SetSizeOnDisk(long long size);
  // The time now, in seconds on the caller's clock: the records taken from now on, and a size on
  // disk set, happened then (a file's began and moved).
  void SetClock(double seconds);

  bool Begun() const;                           // whether a file has begun
  const FileSeen& Current() const;              // the file begun last, as it stands now
  const std::vector<FileSeen>& Ended() const;   // the files ended so far, each as it ended, in order
  // Receiving by Xmodem: how many of rx's block counts have come, each unlike the one before (a
  // block said again is none). The file on disk grows by whole buffers of rx's (4096 bytes),
  // which a slow far end takes longer than the answer time to fill: its blocks say it still sends.
  long long BlocksHeard() const;
  ReportSummary Summary() const;                // after Finish

 private:
  void Keep(std::string_view part);
  bool WithinExpectedName(std::string_view upToEnd) const;
  void Record(std::string_view record);
  void Preview();
  void Begin(std::string name, long long size);
  void Moved(long long bytes, long long size);
  void EndFile();

  std::string name0_;
  long long total0_;
  std::string pending_;        // a record not yet ended (its first kRecordMost bytes)
  std::vector<FileSeen> ended_;
  FileSeen current_;
  bool begun_ = false;
  bool currentEnded_ = false;
  bool sizeOnDisk_ = false;    // whether SetSizeOnDisk has been called: rx's blocks count no more
  long long blocksHeard_ = 0;
  long long lastBlocks_ = -1;  // rx's last block count; -1 before any
  bool finished_ = false;
  FileSeen preview_;           // the file as the record still arriving shows it
  bool previewing_ = false;    // whether Current() is preview_
  std::string expected_;      // the name ExpectName gave, when it holds a CR or LF
  std::string said_;
  std::string refused_;
  double now_ = 0;
};

// The one-line progress of a file, as the transfer shows it: "NAME: 1000 of 4000 bytes (25%),
// 1.0 kB/s, 0:03 left" (without a size: "NAME: 1000 bytes, ..."). The rate is the bytes over
// `seconds` (since the file began) when that is more than 0, else lrzsz's own rate when it gave
// one, else none; the time left only with a size and a rate over seconds. The name is in its shown form
// (shown::ShownText), a long one cut with "..." so that the line stays within `columns` columns; where
// even "...: " and the rest do not fit, the time left goes, then the rate, then the offset, and
// last what does not fit of the count. The closing line
// of a file that has ended (`ended`) gives its rate over seconds only, its whole time, and no time
// left: lrzsz's own rate is over a part of the file, or over a clock it started late. A file that
// went on from byte N of a partial file (`from`) says so after its bytes, "from N" while it runs
// (the line is short of room) and "went on from byte N" once ended; its rate counts the bytes
// moved since.
std::string ProgressLine(const FileSeen& file, double seconds, bool ended = false,
                         std::size_t columns = shown::kDefaultLineColumns);

}  // namespace line
