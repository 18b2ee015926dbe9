// A Zmodem sender for the end-to-end tests, of their own and independent of the drivers' code:
// the far end of a line, honest or not as its arguments say. It talks on its standard input and
// output (the line; a terminal there is made raw and given back at the end) to a receiver such as
// lrzsz's rz, and sends the files it is given, answering ZRPOS (send from there), ZSKIP (the next
// file), ZCRC (the CRC-32 of the file's first N bytes, as sz answers) and ZRINIT, then ends with
// ZFIN, the receiver's ZFIN and "OO". Every wait is bounded (10 s, a few tries), but --then stop.
//
//   zmodem_far_end [session options] [[file options] NAME=PATH]...
//
// NAME is the name sent, with the C escapes \n \r \t \\ \xHH (no NUL); PATH the file read.
// File options, for the next file only:
//   --announce N|none   the size written in the offer (default the real size; none: no size)
//   --mtime T           the modification time offered, seconds since 1970 (default the file's)
//   --send N            send only the first N bytes of the data
//   --then cancel|skip|eof|stop
//                       after those bytes: cancel the session (8 CAN, 8 BS), go on to the next
//                       file as though the receiver had skipped it, send ZEOF at N (the
//                       default), or send nothing more and wait until the line goes
// Session options:
//   --flood N           first N offers with fresh names and no data, each sent at once (what the
//                       receiver answers is read and let be); then the files
//   --flood-seconds S   the flood ends after S seconds, however many offers it made
//   --flood-name-length L  the flood's names are padded to L bytes (default 16)
//   --crc-delay-ms M    a ZCRC question is answered M ms late
//   --latency-ms M      every write reaches the line M ms after it was made (a satellite link)
//   --headers hex|bin16|bin32  the form of the headers sent (default bin32 when the receiver
//                       can take CRC-32, else bin16); data after a hex header has CRC-16
//   --stop-seconds S    the longest wait of --then stop (default 600)
//   --log FILE          one line per event, with the milliseconds since the start
//
// Exit status: 0 the session ended normally; 1 it did not (the receiver cancelled or went, a wait
// ran out, an unexpected answer); 2 bad arguments or an unreadable file; 3 ended by the cancel
// it was told to send; 4 ended by the line going during a --then stop.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Zmodem's bytes and frame types.
constexpr std::uint8_t kZpad = '*';
constexpr std::uint8_t kZdle = 0x18;  // also CAN
constexpr std::uint8_t kZbin = 'A';
constexpr std::uint8_t kZhex = 'B';
constexpr std::uint8_t kZbin32 = 'C';
constexpr std::uint8_t kZcrce = 'h';
constexpr std::uint8_t kZcrcg = 'i';
constexpr std::uint8_t kZcrcq = 'j';
constexpr std::uint8_t kZcrcw = 'k';
constexpr std::uint8_t kXon = 0x11;

enum Frame : std::uint8_t {
  kZrqinit = 0, kZrinit = 1, kZsinit = 2, kZack = 3, kZfile = 4, kZskip = 5, kZnak = 6, kZabort = 7,
  kZfin = 8, kZrpos = 9, kZdata = 10, kZeof = 11, kZferr = 12, kZcrc = 13, kZchallenge = 14,
  kZcompl = 15, kZcan = 16, kZfreecnt = 17, kZcommand = 18,
};
constexpr const char* kFrameNames[] = {"ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",   "ZFILE",  "ZSKIP",      "ZNAK",
                                       "ZABORT",  "ZFIN",   "ZRPOS",  "ZDATA",  "ZEOF",   "ZFERR",      "ZCRC",
                                       "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND"};
// ZRINIT's flags (its ZF0, the fourth field byte).
constexpr std::uint8_t kCanFc32 = 0x20;
constexpr std::uint8_t kEscCtl = 0x40;

constexpr std::size_t kBlock = 1024;
constexpr Milliseconds kWait{10000};
constexpr int kTries = 3;
// How long a header that follows another at once may take.
constexpr Milliseconds kFollowing{500};

enum Exit { kNormal = 0, kFailed = 1, kUsage = 2, kCancelled = 3, kStopped = 4 };

std::string FrameName(int type) {
  return type >= 0 && type < static_cast<int>(std::size(kFrameNames)) ? kFrameNames[type]
                                                                       : "frame " + std::to_string(type);
}

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0) {
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                                                : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

// The running form: from 0xffffffff, complemented at the end by the caller.
std::uint32_t Crc32Update(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xedb88320U : crc >> 1;
  }
  return crc;
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
  return ~Crc32Update(bytes, count, 0xffffffffU);
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// ---- The log.

FILE* gLog = nullptr;
const Clock::time_point gStart = Clock::now();

void Log(const char* format, ...) {
  if (gLog == nullptr) return;
  va_list args;
  va_start(args, format);
  std::fprintf(gLog, "%7lld ms ",
               static_cast<long long>(std::chrono::duration_cast<Milliseconds>(Clock::now() - gStart).count()));
  std::vfprintf(gLog, format, args);
  std::fputc('\n', gLog);
  std::fflush(gLog);
  va_end(args);
}

// A name as it may be shown on one line.
std::string Shown(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text;
}

// ---- The line.

termios gSaved{};
bool gRaw = false;

void GiveBackTerminal() {
  if (gRaw) tcsetattr(0, TCSANOW, &gSaved);
  gRaw = false;
}

void OnSignal(int signal) {
  GiveBackTerminal();
  _exit(128 + signal);
}

// The writing side: with a latency, what is written goes out from a thread of its own once its
// time has come, in order, so the line stays as fast as it was but late.
class Output {
 public:
  explicit Output(Milliseconds latency) : latency_(latency) {
    if (latency_.count() > 0) thread_ = std::thread([this] { Run(); });
  }
  ~Output() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
  }

  void Send(std::string bytes) {
    if (latency_.count() == 0) {
      if (!WriteAll(bytes)) failed_ = true;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({Clock::now() + latency_, std::move(bytes)});
    changed_.notify_all();
  }

  // Waits until all sent has been written; false when the line went.
  bool Flush() {
    if (latency_.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, latency_ + kWait * kTries, [this] { return (queue_.empty() && !writing_) || failed_; });
    }
    return !failed_;
  }

  bool Failed() const { return failed_; }

 private:
  struct Due {
    Clock::time_point at;
    std::string bytes;
  };

  static bool WriteAll(const std::string& bytes) {
    std::size_t at = 0;
    const Clock::time_point until = Clock::now() + kWait * kTries;
    while (at < bytes.size()) {
      const ssize_t wrote = write(1, bytes.data() + at, bytes.size() - at);
      if (wrote > 0) {
        at += static_cast<std::size_t>(wrote);
        continue;
      }
      if (wrote < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (Clock::now() >= until) return false;
      pollfd wait = {1, POLLOUT, 0};
      poll(&wait, 1, 100);
    }
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
      if (queue_.empty()) return;
      Due due = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
      lock.unlock();
      std::this_thread::sleep_until(due.at);
      const bool wrote = WriteAll(due.bytes);
      lock.lock();
      writing_ = false;
      if (!wrote) failed_ = true;
      changed_.notify_all();
    }
  }

  Milliseconds latency_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Due> queue_;
  bool writing_ = false;
  bool ending_ = false;
  std::atomic<bool> failed_{false};
};

struct Header {
  int type = 0;
  std::uint32_t position = 0;  // its four bytes, ZP0 the lowest
  std::uint8_t Flags() const { return static_cast<std::uint8_t>(position >> 24); }  // ZF0
};

// The receiver's headers found in what it sends, hex or binary, each with its CRC right; five
// CANs in a row are a cancel.
class HeaderReader {
 public:
  std::optional<Header> Byte(std::uint8_t byte) {
    cans_ = byte == kZdle ? cans_ + 1 : 0;
    if (cans_ >= 5) cancelled_ = true;
    switch (state_) {
      case State::kIdle:
        if (byte == kZpad) state_ = State::kPad;
        return std::nullopt;
      case State::kPad:
        if (byte == kZdle) state_ = State::kAfterZdle;
        else if (byte != kZpad) state_ = State::kIdle;
        return std::nullopt;
      case State::kAfterZdle:
        have_ = 0;
        nibbles_ = 0;
        if (byte == kZhex) {
          state_ = State::kHex;
        } else if (byte == kZbin || byte == kZbin32) {
          crc32_ = byte == kZbin32;
          state_ = State::kBinary;
        } else {
          state_ = byte == kZpad ? State::kPad : State::kIdle;
        }
        return std::nullopt;
      case State::kHex: {
        const int digit = byte >= '0' && byte <= '9' ? byte - '0' : byte >= 'a' && byte <= 'f' ? byte - 'a' + 10
                          : byte >= 'A' && byte <= 'F' ? byte - 'A' + 10 : -1;
        if (digit < 0) {
          state_ = byte == kZpad ? State::kPad : State::kIdle;
          return std::nullopt;
        }
        bytes_[have_] = static_cast<std::uint8_t>((bytes_[have_] << 4) | digit);
        if (++nibbles_ % 2 == 0 && ++have_ == 7) {
          state_ = State::kIdle;
          const std::uint16_t crc = static_cast<std::uint16_t>(bytes_[5] << 8 | bytes_[6]);
          if (Crc16(bytes_, 5) == crc) return Made();
          Log("a hex header with a wrong CRC");
        }
        return std::nullopt;
      }
      case State::kBinary:
        if (byte == kZdle) {
          state_ = State::kEscape;
          return std::nullopt;
        }
        return Binary(byte);
      case State::kEscape:
        state_ = State::kBinary;
        if (byte == 'l') return Binary(0x7f);
        if (byte == 'm') return Binary(0xff);
        if ((byte & 0x60) == 0x40) return Binary(byte ^ 0x40);
        state_ = State::kIdle;
        return std::nullopt;
    }
    return std::nullopt;
  }

  bool Cancelled() const { return cancelled_; }

 private:
  enum class State { kIdle, kPad, kAfterZdle, kHex, kBinary, kEscape };

  std::optional<Header> Binary(std::uint8_t byte) {
    bytes_[have_++] = byte;
    if (have_ < (crc32_ ? 9 : 7)) return std::nullopt;
    state_ = State::kIdle;
    bool right;
    if (crc32_) {
      const std::uint32_t crc = Crc32(bytes_, 5);
      right = crc == (static_cast<std::uint32_t>(bytes_[5]) | bytes_[6] << 8 | bytes_[7] << 16 |
                      static_cast<std::uint32_t>(bytes_[8]) << 24);
    } else {
      right = Crc16(bytes_, 5) == static_cast<std::uint16_t>(bytes_[5] << 8 | bytes_[6]);
    }
    if (right) return Made();
    Log("a binary header with a wrong CRC");
    return std::nullopt;
  }

  Header Made() const {
    Header header;
    header.type = bytes_[0];
    header.position = static_cast<std::uint32_t>(bytes_[1]) | bytes_[2] << 8 | bytes_[3] << 16 |
                      static_cast<std::uint32_t>(bytes_[4]) << 24;
    return header;
  }

  State state_ = State::kIdle;
  bool crc32_ = false;
  std::uint8_t bytes_[9] = {};
  int have_ = 0;
  int nibbles_ = 0;
  int cans_ = 0;
  bool cancelled_ = false;
};

class Input {
 public:
  // The next header, waiting for it until `until`; none when none came (or the line went, or the
  // receiver cancelled: see Gone and Cancelled).
  std::optional<Header> Next(Clock::time_point until) {
    while (headers_.empty() && !gone_ && !reader_.Cancelled()) {
      const auto left = std::chrono::duration_cast<Milliseconds>(until - Clock::now()).count();
      if (left < 0) return std::nullopt;
      pollfd wait = {0, POLLIN, 0};
      const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready <= 0) continue;
      ReadSome();
    }
    if (headers_.empty()) return std::nullopt;
    const Header header = headers_.front();
    headers_.pop_front();
    return header;
  }

  // A header already there, without waiting.
  std::optional<Header> Ready() {
    pollfd wait = {0, POLLIN, 0};
    while (!gone_ && poll(&wait, 1, 0) > 0 && ReadSome()) {
    }
    return Next(Clock::now());
  }

  // A header taken back, to be the next again.
  void Unread(const Header& header) { headers_.push_front(header); }

  bool Gone() const { return gone_; }
  bool Cancelled() const { return reader_.Cancelled(); }

 private:
  // false when nothing was read.
  bool ReadSome() {
    std::uint8_t bytes[4096];
    const ssize_t got = read(0, bytes, sizeof bytes);
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) gone_ = true;
      return false;
    }
    for (ssize_t i = 0; i < got; ++i)
      if (const std::optional<Header> header = reader_.Byte(bytes[i])) {
        Log("got %s %u", FrameName(header->type).c_str(), header->position);
        headers_.push_back(*header);
      }
    return true;
  }

  HeaderReader reader_;
  std::deque<Header> headers_;
  bool gone_ = false;
};

// ---- What is sent.

enum class Form { kChosen, kHex, kBin16, kBin32 };

class Encoder {
 public:
  void Set(Form form, bool escapeControls) {
    form_ = form;
    escapeControls_ = escapeControls;
  }

  std::string HexHeader(int type, std::uint32_t position) const {
    std::uint8_t bytes[5];
    Fill(bytes, type, position);
    const std::uint16_t crc = Crc16(bytes, 5);
    std::string out = {static_cast<char>(kZpad), static_cast<char>(kZpad), static_cast<char>(kZdle),
                       static_cast<char>(kZhex)};
    for (const std::uint8_t byte : bytes) Hex(out, byte);
    Hex(out, static_cast<std::uint8_t>(crc >> 8));
    Hex(out, static_cast<std::uint8_t>(crc));
    out += "\r\x8a";
    if (type != kZfin && type != kZack) out += static_cast<char>(kXon);
    return out;
  }

  // A header in the session's form; the data subpackets after it take its CRC.
  std::string Header(int type, std::uint32_t position) {
    if (form_ == Form::kHex) {
      dataCrc32_ = false;
      return HexHeader(type, position);
    }
    std::uint8_t bytes[5];
    Fill(bytes, type, position);
    dataCrc32_ = form_ == Form::kBin32;
    std::string out = {static_cast<char>(kZpad), static_cast<char>(kZdle),
                       static_cast<char>(dataCrc32_ ? kZbin32 : kZbin)};
    for (const std::uint8_t byte : bytes) Escaped(out, byte);
    if (dataCrc32_) {
      const std::uint32_t crc = Crc32(bytes, 5);
      for (int i = 0; i < 4; ++i) Escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)));
    } else {
      const std::uint16_t crc = Crc16(bytes, 5);
      Escaped(out, static_cast<std::uint8_t>(crc >> 8));
      Escaped(out, static_cast<std::uint8_t>(crc));
    }
    return out;
  }

  std::string Subpacket(const std::uint8_t* data, std::size_t count, std::uint8_t end) const {
    std::string out;
    out.reserve(count + count / 8 + 16);
    for (std::size_t i = 0; i < count; ++i) Escaped(out, data[i]);
    out += static_cast<char>(kZdle);
    out += static_cast<char>(end);
    if (dataCrc32_) {
      const std::uint32_t crc = ~Crc32Update(&end, 1, Crc32Update(data, count, 0xffffffffU));
      for (int i = 0; i < 4; ++i) Escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)));
    } else {
      const std::uint16_t crc = Crc16(&end, 1, Crc16(data, count));
      Escaped(out, static_cast<std::uint8_t>(crc >> 8));
      Escaped(out, static_cast<std::uint8_t>(crc));
    }
    if (end == kZcrcw) out += static_cast<char>(kXon);
    return out;
  }

 private:
  static void Fill(std::uint8_t bytes[5], int type, std::uint32_t position) {
    bytes[0] = static_cast<std::uint8_t>(type);
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<std::uint8_t>(position >> (8 * i));
  }
  static void Hex(std::string& out, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  void Escaped(std::string& out, std::uint8_t byte) const {
    const std::uint8_t low = byte & 0x7f;
    const bool escape = low == kZdle || low == 0x10 || low == 0x11 || low == 0x13 || low == 0x0d ||
                        (escapeControls_ && low < 0x20);
    if (byte == 0x7f || byte == 0xff) {
      out += static_cast<char>(kZdle);
      out += byte == 0x7f ? 'l' : 'm';
    } else if (escape) {
      out += static_cast<char>(kZdle);
      out += static_cast<char>(byte ^ 0x40);
    } else {
      out += static_cast<char>(byte);
    }
  }

  Form form_ = Form::kBin16;
  bool escapeControls_ = false;
  bool dataCrc32_ = false;
};

// ---- The script.

enum class Then { kEof, kCancel, kSkip, kStop };

struct FileToSend {
  std::string name;
  std::string path;
  std::string bytes;
  std::optional<long long> announce;  // none: no size in the offer
  long long mtime = 0;
  std::size_t send = 0;  // the bytes sent at most
  Then then = Then::kEof;
};

struct Script {
  std::vector<FileToSend> files;
  long flood = 0;
  long floodSeconds = 0;
  std::size_t floodNameLength = 16;
  Milliseconds crcDelay{0};
  Milliseconds latency{0};
  Form form = Form::kChosen;
  long stopSeconds = 600;
  std::string log;
};

bool Fail(const char* format, const std::string& what) {
  std::fprintf(stderr, "zmodem_far_end: ");
  std::fprintf(stderr, format, what.c_str());
  std::fputc('\n', stderr);
  return false;
}

// NAME with its C escapes taken; none when one is wrong or makes a NUL.
std::optional<std::string> Unescaped(const std::string& text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'n': name += '\n'; break;
      case 'r': name += '\r'; break;
      case 't': name += '\t'; break;
      case '\\': name += '\\'; break;
      case 'x': {
        const std::string digits = text.substr(i + 1, 2);
        if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[1])))
          return std::nullopt;
        const char byte = static_cast<char>(std::stoi(digits, nullptr, 16));
        if (byte == '\0') return std::nullopt;
        name += byte;
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return name;
}

std::optional<long long> Count(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(text);
}

bool Parse(int argc, char** argv, Script& script) {
  FileToSend next;
  bool sendGiven = false;
  bool announceGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.starts_with("--")) {
      if (i + 1 >= argc) return Fail("%s wants a value", word);
      const std::string value = argv[++i];
      const std::optional<long long> count = Count(value);
      if (word == "--announce") {
        if (value == "none") next.announce = std::nullopt;
        else if (count) next.announce = *count;
        else return Fail("bad --announce: %s", value);
        announceGiven = true;
      } else if (word == "--then") {
        if (value == "cancel") next.then = Then::kCancel;
        else if (value == "skip") next.then = Then::kSkip;
        else if (value == "eof") next.then = Then::kEof;
        else if (value == "stop") next.then = Then::kStop;
        else return Fail("bad --then: %s", value);
      } else if (word == "--headers") {
        if (value == "hex") script.form = Form::kHex;
        else if (value == "bin16") script.form = Form::kBin16;
        else if (value == "bin32") script.form = Form::kBin32;
        else return Fail("bad --headers: %s", value);
      } else if (word == "--log") {
        script.log = value;
      } else if (!count) {
        return Fail("%s wants a count", word + " " + value);
      } else if (word == "--mtime") {
        next.mtime = *count;
      } else if (word == "--send") {
        next.send = static_cast<std::size_t>(*count);
        sendGiven = true;
      } else if (word == "--flood") {
        script.flood = static_cast<long>(*count);
      } else if (word == "--flood-seconds") {
        script.floodSeconds = static_cast<long>(*count);
      } else if (word == "--flood-name-length") {
        script.floodNameLength = static_cast<std::size_t>(*count);
      } else if (word == "--crc-delay-ms") {
        script.crcDelay = Milliseconds(*count);
      } else if (word == "--latency-ms") {
        script.latency = Milliseconds(*count);
      } else if (word == "--stop-seconds") {
        script.stopSeconds = static_cast<long>(*count);
      } else {
        return Fail("unknown option %s", word);
      }
      continue;
    }
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) return Fail("not NAME=PATH: %s", word);
    const std::optional<std::string> name = Unescaped(word.substr(0, equals));
    if (!name || name->empty()) return Fail("bad name: %s", word.substr(0, equals));
    next.name = *name;
    next.path = word.substr(equals + 1);
    std::ifstream in(next.path, std::ios::binary);
    struct stat info {};
    if (!in || stat(next.path.c_str(), &info) != 0) return Fail("cannot read %s", next.path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    next.bytes = bytes.str();
    if (!announceGiven) next.announce = static_cast<long long>(next.bytes.size());
    if (next.mtime == 0) next.mtime = info.st_mtime;
    next.send = sendGiven ? std::min(next.send, next.bytes.size()) : next.bytes.size();
    script.files.push_back(std::move(next));
    next = FileToSend();
    sendGiven = false;
    announceGiven = false;
  }
  if (script.files.empty() && script.flood == 0) return Fail("%s", "nothing to send");
  return true;
}

// ---- The session.

class Session {
 public:
  explicit Session(const Script& script) : script_(script), out_(script.latency) {}

  int Run() {
    if (!Start()) return kFailed;
    if (script_.flood > 0 && !Flood()) return Ended(kFailed);
    for (std::size_t i = 0; i < script_.files.size(); ++i) {
      const int outcome = SendFile(script_.files[i], script_.files.size() - i);
      if (outcome != kNormal) return Ended(outcome);
    }
    return Ended(Finish() ? kNormal : kFailed);
  }

 private:
  static constexpr int kNextFile = -1;

  int Ended(int status) {
    out_.Flush();
    Log("ended with status %d", status);
    return status;
  }

  void Send(std::string bytes) { out_.Send(std::move(bytes)); }

  // An answer awaited, the receiver's cancel and a line gone being none.
  std::optional<Header> Await(Clock::time_point until) {
    std::optional<Header> header = in_.Next(until);
    if (in_.Cancelled()) Log("the receiver cancelled");
    if (in_.Gone()) Log("the line went");
    if (out_.Failed()) Log("the line took no more");
    return in_.Cancelled() || in_.Gone() || out_.Failed() ? std::nullopt : header;
  }

  bool Start() {
    Send("rz\r");
    for (int tries = 0; tries < kTries; ++tries) {
      Send(encoder_.HexHeader(kZrqinit, 0));
      Log("sent ZRQINIT");
      const Clock::time_point until = Clock::now() + kWait;
      while (std::optional<Header> header = Await(until)) {
        if (header->type != kZrinit) continue;
        const std::uint8_t flags = header->Flags();
        Form form = script_.form;
        if (form == Form::kChosen) form = (flags & kCanFc32) != 0 ? Form::kBin32 : Form::kBin16;
        encoder_.Set(form, (flags & kEscCtl) != 0);
        Log("the receiver can%s CRC-32%s", (flags & kCanFc32) != 0 ? "" : "not",
            (flags & kEscCtl) != 0 ? ", wants controls escaped" : "");
        return true;
      }
      if (in_.Cancelled() || in_.Gone() || out_.Failed()) return false;
    }
    Log("no ZRINIT");
    return false;
  }

  void Offer(const std::string& name, std::optional<long long> size, long long mtime, std::size_t left,
             long long bytesLeft) {
    std::string info = name;
    info += '\0';
    if (size) {
      char fields[96];
      std::snprintf(fields, sizeof fields, "%lld %llo 100644 0 %zu %lld", *size, static_cast<unsigned long long>(mtime),
                    left, bytesLeft);
      info += fields;
    }
    info += '\0';
    // ZF0 ZCBIN: a binary file, no conversion.
    std::string offer = encoder_.Header(kZfile, 1U << 24);
    offer += encoder_.Subpacket(Bytes(info), info.size(), kZcrcw);
    Send(std::move(offer));
  }

  bool Flood() {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(script_.floodSeconds);
    long made = 0;
    for (; made < script_.flood; ++made) {
      if (script_.floodSeconds > 0 && Clock::now() >= until) break;
      std::string name = "flood-" + std::to_string(made) + "-";
      if (name.size() < script_.floodNameLength) name.append(script_.floodNameLength - name.size(), 'x');
      Offer(name, 1000, 1577836800, 1, 1000);
      if (made < 3) Log("sent ZFILE %s", name.c_str());
      // What the receiver answers is let be.
      while (in_.Ready()) {
      }
      if (in_.Cancelled() || in_.Gone() || out_.Failed()) {
        Log("the flood ended after %ld offers: the receiver cancelled or the line went", made + 1);
        return false;
      }
    }
    Log("the flood made %ld offers", made);
    return true;
  }

  int SendFile(const FileToSend& file, std::size_t left) {
    long long bytesLeft = 0;
    for (const FileToSend& one : script_.files) bytesLeft += static_cast<long long>(one.bytes.size());
    for (int tries = 0; tries < kTries; ++tries) {
      Offer(file.name, file.announce, file.mtime, left, bytesLeft);
      Log("sent ZFILE %s (announced %s, %zu bytes to send)", Shown(file.name).c_str(),
          file.announce ? std::to_string(*file.announce).c_str() : "no size", file.send);
      const Clock::time_point until = Clock::now() + kWait;
      while (std::optional<Header> header = Await(until)) {
        if (header->type == kZrpos) return SendData(file, header->position);
        if (header->type == kZskip) {
          Log("the receiver skipped %s", Shown(file.name).c_str());
          return kNormal;
        }
        if (header->type == kZcrc) {
          AnswerCrc(file, header->position);
          continue;
        }
        if (header->type != kZrinit) {
          Log("unexpected %s after ZFILE", FrameName(header->type).c_str());
          return kFailed;
        }
        // A ZRINIT the offer crossed, or the offer missed: as sz, it is sent again unless
        // another header follows at once.
        if (std::optional<Header> next = Await(Clock::now() + kFollowing)) {
          in_.Unread(*next);
          continue;
        }
        break;
      }
      if (in_.Cancelled() || in_.Gone() || out_.Failed()) return kFailed;
    }
    Log("no answer to ZFILE");
    return kFailed;
  }

  void AnswerCrc(const FileToSend& file, std::uint32_t count) {
    // As sz: the CRC of the first `count` bytes, of the whole file for 0.
    const std::size_t bytes = count == 0 ? file.bytes.size() : std::min<std::size_t>(count, file.bytes.size());
    const std::uint32_t crc = Crc32(Bytes(file.bytes), bytes);
    if (script_.crcDelay.count() > 0) {
      Log("holding the CRC answer %lld ms", static_cast<long long>(script_.crcDelay.count()));
      std::this_thread::sleep_for(script_.crcDelay);
    }
    Send(encoder_.Header(kZcrc, crc));
    Log("sent ZCRC %08x of %zu bytes", crc, bytes);
  }

  // The data from `from` on, as far as the script says, then what the script says.
  int SendData(const FileToSend& file, std::uint32_t from) {
    std::size_t at = from;
    for (int restarts = 0; restarts < 100; ++restarts) {
      if (at > file.send) at = file.send;
      Log("sending %s from %zu", Shown(file.name).c_str(), at);
      if (at < file.send) {
        Send(encoder_.Header(kZdata, static_cast<std::uint32_t>(at)));
        std::optional<Header> interrupt;
        while (at < file.send) {
          const std::size_t count = std::min(kBlock, file.send - at);
          const bool last = at + count == file.send;
          Send(encoder_.Subpacket(Bytes(file.bytes) + at, count, last ? kZcrce : kZcrcg));
          at += count;
          interrupt = in_.Ready();
          if (interrupt || in_.Cancelled() || in_.Gone() || out_.Failed()) break;
        }
        if (in_.Cancelled() || in_.Gone() || out_.Failed()) return Await(Clock::now()), kFailed;
        if (interrupt) {
          if (interrupt->type == kZskip) return kNormal;
          if (interrupt->type == kZrpos) {
            // The receiver lost some: the frame ends, and the data goes on from where it asks.
            Send(encoder_.Subpacket(nullptr, 0, kZcrce));
            at = interrupt->position;
            continue;
          }
          Log("unexpected %s during data", FrameName(interrupt->type).c_str());
        }
      }
      Log("sent %s up to %zu", Shown(file.name).c_str(), at);
      if (file.send < file.bytes.size() || file.then != Then::kEof) {
        switch (file.then) {
          case Then::kCancel:
            Send(std::string(8, '\x18') + std::string(8, '\b'));
            Log("sent the cancel");
            return kCancelled;
          case Then::kSkip:
            Log("going on as though %s were skipped", Shown(file.name).c_str());
            return kNormal;
          case Then::kStop:
            return Stop();
          case Then::kEof:
            break;
        }
      }
      const int ended = SendEof(at);
      if (ended != kZrpos) return ended;
      at = eofAnswer_;
    }
    Log("too many restarts");
    return kFailed;
  }

  // ZEOF at `at`: kNormal once the receiver has taken the file, kZrpos when it asks for data
  // again from eofAnswer_.
  int SendEof(std::size_t at) {
    for (int tries = 0; tries < kTries; ++tries) {
      Send(encoder_.Header(kZeof, static_cast<std::uint32_t>(at)));
      Log("sent ZEOF %zu", at);
      const Clock::time_point until = Clock::now() + kWait;
      while (std::optional<Header> header = Await(until)) {
        if (header->type == kZrinit || header->type == kZskip) return kNormal;
        if (header->type == kZrpos) {
          eofAnswer_ = header->position;
          return kZrpos;
        }
        Log("unexpected %s after ZEOF", FrameName(header->type).c_str());
      }
      if (in_.Cancelled() || in_.Gone() || out_.Failed()) return kFailed;
    }
    return kFailed;
  }

  int Stop() {
    out_.Flush();
    Log("stopped; waiting for the line to go");
    const Clock::time_point until = Clock::now() + std::chrono::seconds(script_.stopSeconds);
    while (!in_.Gone() && Clock::now() < until) in_.Next(std::min(until, Clock::now() + std::chrono::seconds(1)));
    return in_.Gone() ? kStopped : kFailed;
  }

  bool Finish() {
    for (int tries = 0; tries < kTries; ++tries) {
      Send(encoder_.HexHeader(kZfin, 0));
      Log("sent ZFIN");
      const Clock::time_point until = Clock::now() + kWait;
      while (std::optional<Header> header = Await(until)) {
        if (header->type == kZfin) {
          Send("OO");
          Log("sent OO");
          return out_.Flush();
        }
        if (header->type == kZrinit) break;  // it missed the ZFIN
      }
      if (in_.Cancelled() || in_.Gone() || out_.Failed()) return false;
    }
    return false;
  }

  const Script& script_;
  Output out_;
  Input in_;
  Encoder encoder_;
  std::size_t eofAnswer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Script script;
  if (!Parse(argc, argv, script)) return kUsage;
  if (!script.log.empty()) gLog = std::fopen(script.log.c_str(), "a");
  signal(SIGPIPE, SIG_IGN);
  if (isatty(0) && tcgetattr(0, &gSaved) == 0) {
    termios raw = gSaved;
    cfmakeraw(&raw);
    if (tcsetattr(0, TCSANOW, &raw) == 0) {
      gRaw = true;
      signal(SIGTERM, OnSignal);
      signal(SIGINT, OnSignal);
      signal(SIGHUP, OnSignal);
    }
  }
  const int inFlags = fcntl(0, F_GETFL);
  const int outFlags = fcntl(1, F_GETFL);
  fcntl(0, F_SETFL, inFlags | O_NONBLOCK);
  fcntl(1, F_SETFL, outFlags | O_NONBLOCK);
  int status;
  {
    Session session(script);
    status = session.Run();
  }
  fcntl(0, F_SETFL, inFlags);
  fcntl(1, F_SETFL, outFlags);
  if (gRaw) tcdrain(1);
  GiveBackTerminal();
  if (gLog != nullptr) std::fclose(gLog);
  return status;
}
