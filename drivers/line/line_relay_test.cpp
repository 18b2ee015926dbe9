#include "drivers/line/line_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/zmodem/zmodem_crc.h"
#include "drivers/zmodem/zmodem_file.h"

namespace line {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// A watcher that asks for the CRC of the first 4000 bytes of every file offered.
class Asking : public OfferWatcher {
 public:
  std::optional<std::uint32_t> Offered(const ZfileOffer& offer) override {
    offers.push_back(offer.name);
    return 4000;
  }
  void Answered(std::optional<std::uint32_t> crc) override { answers.push_back(crc); }
  std::vector<std::string> offers;
  std::vector<std::optional<std::uint32_t>> answers;
};

std::string LittleEndian(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

const auto* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// A binary header with a 32-bit CRC, its bytes chosen so that none needs escaping.
std::string Binary32(std::uint8_t type, std::uint32_t fields) {
  const std::string header = std::string(1, static_cast<char>(type)) + LittleEndian(fields);
  return "*\x18" "C"s + header + LittleEndian(Crc32(Bytes(header), 5));
}

// A ZFILE offer of big.bin as lrzsz's sz sends it.
std::string Offer() {
  const std::string data = "big.bin\0" "10000 13602760400"s;
  const std::string ended = data + "k";
  return Binary32(4, 0) + data + "\x18k" + LittleEndian(Crc32(Bytes(ended), ended.size()));
}

// The relay between a line (one end of a socket pair, the other the far end's) and rz's side of
// the relay's own socket pair.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    line_ = ends[0];
    far_ = ends[1];
    fcntl(far_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(line_);
    close(far_);
  }

  // Moves the relay on, reading what reaches rz and the far end, until done() (or 30 s: a relay
  // that never gets there fails the checks after).
  template <typename Done>
  void MoveUntil(LineRelay& relay, int program, Done done) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    while (!done() && Clock::now() < until) {
      pollfd waits[2];
      relay.Want(waits);
      poll(waits, 2, 50);
      relay.Move(waits);
      char bytes[4096];
      ssize_t got;
      while ((got = read(program, bytes, sizeof bytes)) > 0) toProgram_.append(bytes, static_cast<std::size_t>(got));
      while ((got = read(far_, bytes, sizeof bytes)) > 0) toFar_.append(bytes, static_cast<std::size_t>(got));
    }
  }

  // The far end offers a file and, asked for its CRC, sends "meanwhile" and no answer: once the
  // wait is over, the offer and what came meanwhile go on to rz as they came.
  void OfferUnanswered(LineRelay& relay, int program) {
    fcntl(program, F_SETFL, O_NONBLOCK);
    const std::string offer = Offer();
    ASSERT_EQ(write(far_, offer.data(), offer.size()), static_cast<ssize_t>(offer.size()));
    MoveUntil(relay, program, [&] { return !toFar_.empty(); });
    ASSERT_EQ(toFar_, HexHeader(kZcrc, 4000));
    ASSERT_EQ(write(far_, "meanwhile", 9), 9);
    MoveUntil(relay, program, [&] { return toProgram_.size() >= offer.size() + 9; });
    EXPECT_EQ(toProgram_, offer + "meanwhile");
  }

  int line_ = -1;
  int far_ = -1;
  std::string toProgram_;
  std::string toFar_;
};

// A watcher that looks, each time the program speaks, whether the far end has had any of it yet.
class Listening : public OfferWatcher {
 public:
  explicit Listening(int far) : far_(far) {}
  std::optional<std::uint32_t> Offered(const ZfileOffer&) override { return std::nullopt; }
  void Answered(std::optional<std::uint32_t>) override {}
  void ProgramSpoke() override {
    char byte;
    heardFirst.push_back(recv(far_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0);
  }
  std::vector<bool> heardFirst;

 private:
  int far_;
};

// What rz says reaches its watcher before the far end: a file rz opened before it answered its
// offer is linked before the far end hears the answer.
TEST_F(RelayTest, TheWatcherHearsTheProgramBeforeTheFarEnd) {
  Listening watcher(far_);
  LineRelay relay(line_, &watcher);
  const int program = relay.Open();
  ASSERT_GE(program, 0);
  fcntl(program, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(write(program, "an answer", 9), 9);
  MoveUntil(relay, program, [&] { return toFar_.size() >= 9; });
  EXPECT_EQ(toFar_, "an answer");
  ASSERT_FALSE(watcher.heardFirst.empty());
  EXPECT_FALSE(watcher.heardFirst.front());
}

// The offer is held back from rz while the far end is asked; its answer is taken out, and what
// follows it goes on to rz after the offer.
TEST_F(RelayTest, AnAnswerIsTakenOutAndTheOfferGoesOn) {
  Asking watcher;
  // Far longer than the test: the offer is held until the answer comes.
  LineRelay relay(line_, &watcher, std::chrono::minutes(10));
  const int program = relay.Open();
  ASSERT_GE(program, 0);
  fcntl(program, F_SETFL, O_NONBLOCK);
  const std::string offer = Offer();
  ASSERT_EQ(write(far_, offer.data(), offer.size()), static_cast<ssize_t>(offer.size()));
  const std::string question = HexHeader(kZcrc, 4000);
  MoveUntil(relay, program, [&] { return toFar_.find(question) != std::string::npos; });
  ASSERT_EQ(toFar_, question);
  EXPECT_EQ(watcher.offers, std::vector<std::string>{"big.bin"});
  EXPECT_EQ(toProgram_, "") << "the offer waits for the answer";

  const std::string answer = "\x11" + Binary32(kZcrc, 0x12345678) + "after";
  ASSERT_EQ(write(far_, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  MoveUntil(relay, program, [&] { return toProgram_.size() >= offer.size() + 5; });
  EXPECT_EQ(toProgram_, offer + "after");
  EXPECT_EQ(watcher.answers, (std::vector<std::optional<std::uint32_t>>{0x12345678}));
}

// A far end that does not answer: once the wait is over the offer and what came meanwhile go on
// to rz as they came, and the watcher hears of no answer.
TEST_F(RelayTest, NoAnswerLetsTheOfferGoOn) {
  Asking watcher;
  LineRelay relay(line_, &watcher, std::chrono::milliseconds(300));
  const int program = relay.Open();
  ASSERT_GE(program, 0);
  OfferUnanswered(relay, program);
  EXPECT_EQ(watcher.answers, (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
}

// An answer later than the wait (a slow link): the offer and what came meanwhile have gone on to
// rz, and the answer, whole or in pieces, is taken out of what follows, however it is cut; once
// the far end has sent a header of another kind, what looks like an answer is rz's all the same.
struct LateCase {
  const char* what;
  std::vector<std::string> pieces;  // what the far end sends after the wait, each written alone
  std::string expected;             // what rz gets after the offer and "meanwhile"
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.what; }

const std::string kAnswer = Binary32(kZcrc, 0x12345678);
const std::string kData = Binary32(10, 0);  // ZDATA at byte 0

const LateCase kLateCases[] = {
    {"whole", {kAnswer + kData + "data"}, kData + "data"},
    {"in two pieces", {kAnswer.substr(0, 5), kAnswer.substr(5) + kData}, kData},
    {"a byte at a time", [] {
       std::vector<std::string> bytes;
       for (const char c : kAnswer) bytes.emplace_back(1, c);
       bytes.push_back(kData);
       return bytes;
     }(),
     kData},
    // A ZPAD held back until the byte after it shows that no header began there.
    {"after noise", {"noise*", "x", kAnswer, kData}, "noise*x" + kData},
    {"as a hex header", {HexHeader(kZcrc, 0x12345678) + kData}, "\r\x8a\x11"s + kData},
    {"after the data began", {kData + "da", "ta" + kAnswer}, kData + "data" + kAnswer},
};

class LateAnswer : public RelayTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateAnswer, IsTakenOutOfWhatRzGets) {
  const LateCase& c = GetParam();
  Asking watcher;
  LineRelay relay(line_, &watcher, std::chrono::milliseconds(200));
  const int program = relay.Open();
  ASSERT_GE(program, 0);
  OfferUnanswered(relay, program);
  toProgram_.clear();
  for (const std::string& piece : c.pieces) {
    ASSERT_EQ(write(far_, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    // Each piece read alone: the relay has moved until the line has nothing more for it.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(50);
    MoveUntil(relay, program, [&] { return Clock::now() >= until; });
  }
  MoveUntil(relay, program, [&] { return toProgram_.size() >= c.expected.size(); });
  EXPECT_EQ(toProgram_, c.expected);
  EXPECT_EQ(watcher.answers, (std::vector<std::optional<std::uint32_t>>{std::nullopt})) << "too late to count";
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswer, testing::ValuesIn(kLateCases),
                         [](const testing::TestParamInfo<LateCase>& p) {
                           std::string name;
                           for (const char c : std::string(p.param.what)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// rz gone before the far end is done: what comes for it is dropped and its side no longer
// waited on; no SIGPIPE, which this program would take for a stop (here it would end the test).
TEST_F(RelayTest, AProgramThatHasGoneIsNoSignal) {
  LineRelay relay(line_);
  ASSERT_GE(relay.Open(), 0);
  relay.CloseProgramSide();  // the program's side had no other holder: it has ended
  ASSERT_EQ(write(far_, "for rz", 6), 6);
  pollfd waits[2];
  MoveUntil(relay, -1, [&] {
    relay.Want(waits);
    return waits[1].fd < 0;
  });
  relay.Want(waits);
  EXPECT_LT(waits[1].fd, 0);
  EXPECT_EQ(waits[0].fd, line_);
}

}  // namespace
}  // namespace line
