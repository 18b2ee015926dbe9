// lrzsz's report reader over any bytes, cut into pieces at any places: a file's bytes never go
// down while it is in progress (its records ended), the files that ended stay as they ended, the pieces read the
// same as the whole report at once, a size on disk is never lost, the summary adds up, and the
// progress lines keep within their width whatever the numbers and never hold a byte that acts on
// the terminal.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/line/report_reader.h"
#include "drivers/shown/shown_text.h"
#include "platform/testing/terminal_bytes.h"

namespace {

using platform::CouldAct;

void Check(bool holds) {
  if (!holds) std::abort();
}

bool Same(const line::FileSeen& a, const line::FileSeen& b) {
  return a.name == b.name && a.bytes == b.bytes && a.total == b.total && a.bps == b.bps && a.declined == b.declined;
}

bool Same(const std::vector<line::FileSeen>& a, const std::vector<line::FileSeen>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    if (!Same(a[at], b[at])) return false;
  }
  return true;
}

long long Sum(long long a, long long b) { return b > 0 && a > LLONG_MAX - b ? LLONG_MAX : a + b; }

// A line wider than the default line's columns only when even the name's "..." does not fit; the
// name shown, never obeyed, whatever bytes the report gave it.
void CheckProgress(const line::FileSeen& file, long long seconds) {
  for (const bool ended : {false, true}) {
    const std::string progress = line::ProgressLine(file, static_cast<double>(seconds), ended);
    Check(line::ShownColumns(progress) <= line::kDefaultLineColumns || progress.substr(0, 5) == "...: ");
    Check(!CouldAct(progress));
  }
}

void CheckSummary(const line::ReportReader& reader, const std::string& report) {
  const std::vector<line::FileSeen>& ended = reader.Ended();
  const line::ReportSummary summary = reader.Summary();
  long long bytes = 0;
  long long total = 0;
  std::size_t announced = 0;
  std::size_t declined = 0;
  for (const line::FileSeen& file : ended) {
    Check(file.bytes >= 0 && file.total >= 0 && file.bps >= -1);
    // A file declined counts only as declined.
    if (file.declined) {
      Check(Same(summary.declined.at(declined), file));
      ++declined;
      continue;
    }
    bytes = Sum(bytes, file.bytes);
    total = Sum(total, file.total > 0 ? file.total : file.bytes);
    if (file.total > 0) {
      Check(Same(summary.announced.at(announced), file));
      ++announced;
    }
  }
  Check(summary.announced.size() == announced && summary.declined.size() == declined);
  Check(summary.bytes == bytes && summary.total == total);
  if (!summary.shortFile.name.empty()) Check(summary.shortFile.bytes < summary.shortFile.total);
  Check(reader.Begun() == !ended.empty());
  if (reader.Begun()) Check(Same(summary.lastFile, ended.back()) && Same(reader.Current(), ended.back()));
  // What lrzsz said is one of its records.
  Check(summary.said.find_first_of("\r\n") == std::string::npos);
  Check(report.find(summary.said) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name0 = input.ConsumeBool() ? "x.bin" : "";
  const long long total0 = input.ConsumeIntegralInRange<long long>(0, 1 << 20);
  const long long seconds = input.ConsumeIntegralInRange<long long>(0, 100000);

  // The name of a file the far end offered, any bytes, a line's end among them or not.
  const std::string offered = input.ConsumeBool() ? input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 24)) : "";

  line::ReportReader pieces(name0, total0);
  line::ReportReader measured(name0, total0);  // the same with a size on disk now and then
  pieces.ExpectName(offered);
  measured.ExpectName(offered);
  std::string all;
  long long onDisk = 0;
  struct {
    bool begun;
    std::size_t ended;
    std::string name;
    long long bytes;
  } settled{false, 0, "", 0};
  while (input.remaining_bytes() > 0) {
    const std::string piece = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    const std::vector<line::FileSeen> endedBefore = pieces.Ended();
    pieces.Take(piece);
    const std::vector<line::FileSeen>& ended = pieces.Ended();
    Check(ended.size() >= endedBefore.size());
    Check(Same(std::vector<line::FileSeen>(ended.begin(), ended.begin() + static_cast<long>(endedBefore.size())),
               endedBefore));
    // With every record ended (nothing shown from one still arriving), the file in progress
    // has never gone down.
    if (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) {
      if (settled.begun && ended.size() == settled.ended) {
        Check(pieces.Current().name == settled.name && pieces.Current().bytes >= settled.bytes);
      }
      settled = {pieces.Begun(), ended.size(), pieces.Current().name, pieces.Current().bytes};
    }
    if (pieces.Begun()) CheckProgress(pieces.Current(), seconds);

    measured.Take(piece);
    if (input.ConsumeBool()) {
      onDisk += input.ConsumeIntegralInRange<long long>(0, 4096);
      measured.SetSizeOnDisk(onDisk);
    }
    if (measured.Begun() && measured.Ended().empty()) Check(measured.Current().bytes >= onDisk);
    all += piece;
  }
  pieces.Finish();
  measured.Finish();
  CheckSummary(pieces, all);
  CheckSummary(measured, all);

  line::ReportReader atOnce(name0, total0);
  atOnce.ExpectName(offered);
  atOnce.Take(all);
  atOnce.Finish();
  Check(Same(atOnce.Ended(), pieces.Ended()));
  const line::ReportSummary a = atOnce.Summary();
  const line::ReportSummary b = pieces.Summary();
  Check(a.bytes == b.bytes && a.total == b.total && Same(a.shortFile, b.shortFile) && Same(a.lastFile, b.lastFile) &&
        a.said == b.said && a.refused == b.refused && Same(a.announced, b.announced) &&
        Same(a.declined, b.declined));
  Check(!CouldAct(line::ShownText(a.said)) && !CouldAct(line::ShownText(a.refused)));

  for (const line::FileSeen& file : pieces.Ended()) CheckProgress(file, seconds);
  // Numbers no report gives: the line is still made, and fits as well as it can.
  line::FileSeen odd;
  odd.name = all.substr(0, 200);
  odd.bytes = static_cast<long long>(size) * 1000003 - 3000000;
  odd.total = total0 - 5000;
  odd.bps = total0 - 1;
  CheckProgress(odd, seconds);
  odd.bytes = LLONG_MAX - seconds;
  odd.total = total0 > 0 ? LLONG_MAX : LLONG_MIN + total0;
  CheckProgress(odd, seconds % 3);
  return 0;
}
