#include "drivers/line/report_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <utility>

#include "drivers/shown/shown_text.h"
#include "platform/common/ascii.h"

namespace line {

namespace {

// The records that matter are short: a longer one (garbage on the line, a report gone wrong) is
// read by its first bytes, so that what waits for a record's end stays small.
constexpr std::size_t kRecordMost = 4096;
// Counts beyond any transfer: a number in the report stops here, so that blocks times 128 and the
// sums over the files stay in range.
constexpr long long kCountMost = 1LL << 50;

// What lrzsz writes that is not a message of its own: its retries and timeouts, the outcome it
// prints at the end, what it got from the far end, its waiting and its prompts.
constexpr std::array<std::string_view, 7> kNoisePrefixes = {
    "Retry", "Timeout", "Transfer complete", "Transfer incomplete", "got ", "rz waiting", "Give your local",
};
// rz removing a partial file.
constexpr std::string_view kNoiseSuffix = " removed.";

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::string_view SkipSpaces(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  return text.substr(at);
}

std::size_t DigitsAt(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && platform::IsAsciiDigit(text[count])) ++count;
  return count;
}

// The number the digits at the start of text make (0 when none), at most kCountMost.
long long NumberAt(std::string_view text) {
  long long number = 0;
  for (std::size_t at = 0; at < text.size() && platform::IsAsciiDigit(text[at]); ++at) {
    number = number * 10 + (text[at] - '0');
    if (number >= kCountMost) return kCountMost;
  }
  return number;
}

// The number at the start of text, blanks first: digits only, which is
// all lrzsz writes there.
long long IntOf(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return NumberAt(text.substr(at));
}

// Whether text (what follows "Sending ") has ", N blocks: " somewhere: sx announcing a file.
bool HasBlockCount(std::string_view text) {
  constexpr std::string_view kBlocks = " blocks: ";
  for (std::size_t at = text.find(", "); at != std::string_view::npos; at = text.find(", ", at + 1)) {
    const std::string_view after = text.substr(at + 2);
    const std::size_t digits = DigitsAt(after);
    if (digits > 0 && StartsWith(after.substr(digits), kBlocks)) return true;
  }
  return false;
}

// Whether text has "BPS:" with a digit after it somewhere.
bool HasRate(std::string_view text) {
  for (std::size_t at = text.find("BPS:"); at != std::string_view::npos; at = text.find("BPS:", at + 1)) {
    if (at + 4 < text.size() && platform::IsAsciiDigit(text[at + 4])) return true;
  }
  return false;
}

bool HasLowercase(std::string_view text) {
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

bool IsNoise(std::string_view record) {
  for (const std::string_view prefix : kNoisePrefixes) {
    if (StartsWith(record, prefix)) return true;
  }
  return record.size() >= kNoiseSuffix.size() && record.substr(record.size() - kNoiseSuffix.size()) == kNoiseSuffix;
}

long long Sum(long long a, long long b) { return b > 0 && a > LLONG_MAX - b ? LLONG_MAX : a + b; }

std::string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Seconds as M:SS (minutes not padded); a negative count keeps its signs as C's / and % give
// them ("0:-5").
std::string Clock(long long seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

// bytes * 100 / total, truncated; total > 0.
long long Percent(long long bytes, long long total) {
  constexpr long long kExact = LLONG_MAX / 100;
  if (bytes >= -kExact && bytes <= kExact) return bytes * 100 / total;
  // Beyond that, a small total can make it more than a long long holds.
  const long double percent = static_cast<long double>(bytes) * 100 / static_cast<long double>(total);
  constexpr long double kMost = 9e18L;
  if (percent >= kMost) return static_cast<long long>(kMost);
  if (percent <= -kMost) return -static_cast<long long>(kMost);
  return static_cast<long long>(percent);
}


// What a record of counts says: whether it is one, and the bytes moved and the size it gives
// when it moves the file.
struct Count {
  bool isCount = false;
  bool moves = false;
  long long bytes = 0;
  long long size = 0;
  long long blocks = -1;  // rx's block count, when the record is one
};

Count CountOf(std::string_view record, long long total0, bool sizeOnDisk) {
  const auto moving = [](long long bytes, long long size) { return Count{true, true, bytes, size}; };
  // A count beyond total0 (when there is one) stops at it.
  const auto capped = [total0, &moving](long long bytes) {
    return moving(total0 > 0 && bytes > total0 ? total0 : bytes, 0);
  };
  constexpr std::string_view kSent = "Bytes Sent:";
  constexpr std::string_view kReceived = "Bytes received:";
  if (StartsWith(record, kSent) || StartsWith(record, kReceived)) {
    const std::string_view count = SkipSpaces(record.substr(record.find(':') + 1));
    const std::size_t digits = DigitsAt(count);
    if (digits > 0 && digits < count.size()) {
      // "N/ M": N of the file's M bytes.
      if (count[digits] == '/') {
        const std::string_view size = SkipSpaces(count.substr(digits + 1));
        if (DigitsAt(size) > 0) return moving(NumberAt(count), NumberAt(size));
      } else if (count[digits] == ' ') {
        // "N " alone: the bytes so far, the size told apart; sx counts its last block in full,
        // beyond the file's own size.
        return capped(NumberAt(count));
      }
    }
  }
  // Xmodem's blocks are 128 bytes.
  constexpr std::string_view kSectors = "Xmodem sectors/kbytes sent:";
  if (StartsWith(record, kSectors)) {
    const std::string_view count = SkipSpaces(record.substr(kSectors.size()));
    if (DigitsAt(count) > 0) return capped(NumberAt(count) * 128);
  }
  constexpr std::string_view kBlocks = "Blocks received:";
  if (StartsWith(record, kBlocks)) {
    const std::string_view count = SkipSpaces(record.substr(kBlocks.size()));
    if (DigitsAt(count) > 0) {
      // rx's count goes round at 256 blocks: once the file on disk has been measured it says more.
      const long long blocks = NumberAt(count);
      Count said = sizeOnDisk ? Count{true, false, 0, 0} : moving(blocks * 128, 0);
      said.blocks = blocks;
      return said;
    }
  }
  return Count{};
}

// lrzsz's rate, wherever a record says it (the last "BPS:" counts); -1 when it does not.
long long RateOf(std::string_view record) {
  if (!HasRate(record)) return -1;
  return IntOf(record.substr(record.rfind("BPS:") + 4));
}

// Whether record is sz saying that the far end declined the file `name`: "PROGRAM: skipped:
// NAME", the program's name a word (sz, lsz, or however it was called). A far end that declines
// a file part-way has it said after the count in progress, on the same record.
bool SaysDeclined(std::string_view record, const std::string& name) {
  constexpr std::string_view kSkipped = ": skipped: ";
  if (name.empty() || record.size() < kSkipped.size() + name.size() + 1) return false;
  const std::size_t at = record.size() - name.size() - kSkipped.size();
  if (record.substr(at) != std::string(kSkipped) + name) return false;
  std::string_view program = record.substr(0, at);
  if (StartsWith(program, "Bytes Sent:")) program.remove_prefix(program.find_last_of(' ') + 1);
  return !program.empty() && program.find_first_of(" :") == std::string_view::npos;
}

bool BeginsAFile(std::string_view record) {
  return StartsWith(record, "Sending: ") || StartsWith(record, "Receiving: ") ||
         (StartsWith(record, "Sending ") && HasBlockCount(record.substr(8))) ||
         StartsWith(record, "rx: ready to receive ");
}

}  // namespace

ReportReader::ReportReader(std::string name0, long long total0) : name0_(std::move(name0)), total0_(total0) {}

void ReportReader::ExpectName(std::string name) {
  expected_ = name.find_first_of("\r\n") != std::string::npos ? std::move(name) : std::string();
}

// Whether the record so far (pending_, then upToEnd and the CR or LF after it) is rz announcing
// the expected name, that end still inside it.
bool ReportReader::WithinExpectedName(std::string_view upToEnd) const {
  constexpr std::string_view kReceiving = "Receiving: ";
  if (expected_.empty()) return false;
  const std::string record = pending_ + std::string(upToEnd);
  if (!StartsWith(record, kReceiving)) return false;
  const std::string_view named = std::string_view(record).substr(kReceiving.size());
  return named.size() <= expected_.size() && StartsWith(expected_, named);
}

void ReportReader::Take(std::string_view bytes) {
  if (finished_) return;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      Keep(bytes);
      break;
    }
    if (WithinExpectedName(bytes.substr(0, end + 1))) {
      Keep(bytes.substr(0, end + 1));
      bytes.remove_prefix(end + 1);
      continue;
    }
    if (pending_.empty()) {
      Record(bytes.substr(0, std::min(end, kRecordMost)));
    } else {
      Keep(bytes.substr(0, end));
      std::string record = std::move(pending_);
      pending_.clear();
      if (record.find_first_of("\r\n") == std::string::npos || record == "Receiving: " + expected_) {
        Record(record);
      } else {
        // It began as the expected name and went another way: its ends are ends after all.
        const std::string expected = std::move(expected_);
        expected_.clear();
        Take(record + bytes[end]);
        expected_ = expected;
      }
    }
    bytes.remove_prefix(end + 1);
  }
  Preview();
}

void ReportReader::Keep(std::string_view part) {
  if (pending_.size() < kRecordMost) pending_.append(part.substr(0, kRecordMost - pending_.size()));
}

void ReportReader::Finish() {
  if (finished_) return;
  if (!pending_.empty()) Record(pending_);
  pending_.clear();
  previewing_ = false;
  EndFile();
  finished_ = true;
}

void ReportReader::SetClock(double seconds) { now_ = seconds; }

void ReportReader::SetSizeOnDisk(long long size) {
  if (finished_) return;
  sizeOnDisk_ = true;
  Moved(size, 0);
  Preview();
}

bool ReportReader::Begun() const { return begun_ || previewing_; }

long long ReportReader::BlocksHeard() const { return blocksHeard_; }

const FileSeen& ReportReader::Current() const { return previewing_ ? preview_ : current_; }

const std::vector<FileSeen>& ReportReader::Ended() const { return ended_; }

ReportSummary ReportReader::Summary() const {
  ReportSummary summary;
  const auto count = [&summary](const FileSeen& file) {
    if (file.declined) {
      summary.declined.push_back(file);
      return;
    }
    summary.files.push_back(file);
    summary.bytes = Sum(summary.bytes, file.bytes);
    summary.total = Sum(summary.total, file.total > 0 ? file.total : file.bytes);
    if (file.total <= 0) return;
    summary.announced.push_back(file);
    if (file.bytes < file.total && summary.shortFile.name.empty()) summary.shortFile = file;
  };
  for (const FileSeen& file : ended_) count(file);
  if (begun_ && !currentEnded_) count(current_);
  if (begun_) summary.lastFile = current_;
  summary.said = said_;
  summary.refused = refused_;
  return summary;
}

void ReportReader::Record(std::string_view record) {
  // A file begins: zmodem names it, sx names it with its blocks, rx is ready for the one it
  // was given.
  if (StartsWith(record, "Sending: ") || StartsWith(record, "Receiving: ")) {
    Begin(std::string(record.substr(record.find(": ") + 2)), 0);
    return;
  }
  if (StartsWith(record, "Sending ") && HasBlockCount(record.substr(8))) {
    Begin(name0_, total0_);
    return;
  }
  if (StartsWith(record, "rx: ready to receive ")) {
    Begin(name0_, 0);
    return;
  }
  // Before a file has begun there is none to take the rate (the file a count begins starts
  // without).
  const long long rate = RateOf(record);
  if (rate >= 0 && begun_) current_.bps = rate;
  const Count count = CountOf(record, total0_, sizeOnDisk_);
  if (count.moves) Moved(count.bytes, count.size);
  if (count.blocks >= 0 && count.blocks != lastBlocks_) ++blocksHeard_;
  if (count.blocks >= 0) lastBlocks_ = count.blocks;
  if (begun_ && !currentEnded_ && SaysDeclined(record, current_.name)) current_.declined = true;
  if (count.isCount) return;
  // rz refuses a name that is absolute or leads upward, and ends the session on it.
  if (begun_ && record.find("Security Violation") != std::string_view::npos) refused_ = current_.name;
  if (HasLowercase(record) && !IsNoise(record)) said_ = std::string(record);
}

void ReportReader::Preview() {
  previewing_ = false;
  // lrzsz ends an update with the CR that begins the next one: the last update stands
  // unended until then, and it counts in the meantime. A file begun waits for its whole name.
  if (pending_.empty() || BeginsAFile(pending_)) return;
  const long long rate = RateOf(pending_);
  const Count count = CountOf(pending_, total0_, sizeOnDisk_);
  if (!count.moves && !(rate >= 0 && begun_)) return;
  preview_ = begun_ ? current_ : FileSeen{name0_, 0, total0_, -1, now_, now_};
  if (rate >= 0 && begun_) preview_.bps = rate;
  if (count.moves) {
    if (count.size > 0) preview_.total = count.size;
    if (count.bytes > preview_.bytes) {
      preview_.bytes = count.bytes;
      preview_.moved = now_;
    }
  }
  previewing_ = true;
}

void ReportReader::Begin(std::string name, long long size) {
  EndFile();
  current_ = FileSeen{std::move(name), 0, size, -1, now_, now_};
  begun_ = true;
  currentEnded_ = false;
}

void ReportReader::Moved(long long bytes, long long size) {
  if (!begun_) Begin(name0_, total0_);
  if (size > 0) current_.total = size;
  if (current_.first < 0) current_.first = bytes;
  if (bytes > current_.bytes) {
    current_.bytes = bytes;
    current_.moved = now_;
  }
}

void ReportReader::EndFile() {
  if (!begun_ || currentEnded_) return;
  currentEnded_ = true;
  ended_.push_back(current_);
}

std::string ProgressLine(const FileSeen& file, double seconds, bool ended, std::size_t columns) {
  // The parts after the name, the first the most needed: a narrow line drops them from the end.
  std::vector<std::string> parts;
  std::string count = std::to_string(file.bytes);
  if (file.total > 0) {
    count += " of " + std::to_string(file.total) + " bytes (" + std::to_string(Percent(file.bytes, file.total)) + "%)";
  } else {
    count += " bytes";
  }
  parts.push_back(count);
  const long long from = file.from > 0 && file.from <= file.bytes ? file.from : 0;
  // While it runs the line is short of room: "from N" then; once ended, in full.
  if (from > 0) parts.push_back((ended ? ", went on from byte " : " from ") + std::to_string(from));
  if (seconds > 0) {
    const double rate = static_cast<double>(file.bytes - from) / seconds;
    parts.push_back(", " + OneDecimal(rate / 1000) + " kB/s");
    if (file.total > 0 && rate > 0 && !ended) {
      double left = (static_cast<double>(file.total) - static_cast<double>(file.bytes)) / rate + 0.5;
      // Far past any transfer's time, and within what a count of seconds holds.
      if (left > 1e15) left = 1e15;
      if (left < -1e15) left = -1e15;
      parts.push_back(", " + Clock(static_cast<long long>(left)) + " left");
    }
  } else if (file.bps >= 0 && !ended) {
    parts.push_back(", " + OneDecimal(static_cast<double>(file.bps) / 1000) + " kB/s");
  }
  // The name is shown, never obeyed, and gives way (cut on its shown form) so that the whole
  // line stays within the columns; with less than kNameLeast left for it, the last part goes.
  constexpr long long kNameLeast = 4;
  std::string line;
  for (const std::string& part : parts) line += part;
  while (parts.size() > 1 && static_cast<long long>(columns) - 2 - static_cast<long long>(line.size()) < kNameLeast) {
    line.resize(line.size() - parts.back().size());
    parts.pop_back();
  }
  const long long room = static_cast<long long>(columns) - 2 - static_cast<long long>(line.size());
  const std::string name = room >= 0 ? shown::ShownWithin(file.name, static_cast<std::size_t>(room)) : "...";
  if (room >= 0 && shown::ShownColumns(name) <= static_cast<std::size_t>(room)) return name + ": " + line;
  // Not even the count fits whole: what fits of it.
  return ("...: " + line).substr(0, std::max<std::size_t>(columns, 3));
}

}  // namespace line
