// The far end's bytes as the relay reads them for files offered (ZFILE), and the records kept
// beside partial files: any bytes, cut into pieces at any places, give the same offers as the
// whole stream at once, each with a name and no NUL in it; any text read as a record is one
// that writing it gives back byte for byte. Watched for a late CRC answer, any bytes cut
// anywhere pass on as the whole stream at once does, never more than came, and what is taken
// out is at most one header's bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/arrivals/part_resume.h"
#include "drivers/zmodem/zmodem_file.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

bool Same(const std::vector<line::ZfileOffer>& a, const std::vector<line::ZfileOffer>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    if (a[at].name != b[at].name || a[at].size != b[at].size || a[at].mtime != b[at].mtime) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole(reinterpret_cast<const char*>(data), size);
  line::ZfileFinder once;
  const std::vector<line::ZfileOffer> all = once.Take(whole);
  for (const line::ZfileOffer& offer : all) {
    Check(!offer.name.empty());
    Check(offer.name.find('\0') == std::string::npos);
    Check(offer.size >= -1 && offer.mtime >= 0);
  }

  FuzzedDataProvider cuts(data, size);
  line::ZfileFinder inPieces;
  std::vector<line::ZfileOffer> pieces;
  std::size_t at = 0;
  while (at < whole.size()) {
    const std::size_t length = cuts.ConsumeIntegralInRange<std::size_t>(1, whole.size() - at);
    for (line::ZfileOffer& offer : inPieces.Take(std::string_view(whole).substr(at, length)))
      pieces.push_back(std::move(offer));
    at += length;
  }
  Check(Same(all, pieces));

  line::LateAnswerFilter lateWhole;
  lateWhole.Start();
  std::string passedWhole = lateWhole.Pass(whole);
  passedWhole += lateWhole.Stop();
  Check(passedWhole.size() <= whole.size() && whole.size() - passedWhole.size() <= line::LateAnswerFilter::kHeaderMost);
  FuzzedDataProvider lateCuts(data, size);
  line::LateAnswerFilter lateInPieces;
  lateInPieces.Start();
  std::string passedInPieces;
  for (std::size_t from = 0; from < whole.size();) {
    const std::size_t length = lateCuts.ConsumeIntegralInRange<std::size_t>(1, whole.size() - from);
    passedInPieces += lateInPieces.Pass(std::string_view(whole).substr(from, length));
    from += length;
  }
  passedInPieces += lateInPieces.Stop();
  Check(passedInPieces == passedWhole);

  if (const std::optional<line::PartRecord> record = line::ParseRecord(whole)) {
    Check(line::RecordText(*record) == whole);
  }
  return 0;
}
