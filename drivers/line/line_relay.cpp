#include "drivers/line/line_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace line {

namespace {

constexpr std::size_t kChunk = 65536;
// What is held back from rz meanwhile, at most.
constexpr std::size_t kHeldMost = 65536;

// Drops what went of bytes; false when the side written to is gone.
bool Wrote(ssize_t wrote, std::string& bytes) {
  if (wrote > 0) bytes.erase(0, static_cast<std::size_t>(wrote));
  return wrote >= 0 || errno == EAGAIN || errno == EINTR;
}

// Writes what it can of bytes to the line and drops that from bytes; false when it is gone.
bool WriteSome(int fd, std::string& bytes) { return Wrote(write(fd, bytes.data(), bytes.size()), bytes); }

// The same to the program's side: a program that has gone is told, no SIGPIPE.
bool SendSome(int fd, std::string& bytes) { return Wrote(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), bytes); }

}  // namespace

LineRelay::LineRelay(int lineFd, OfferWatcher* watcher, std::chrono::milliseconds answerWait)
    : line_(lineFd), watcher_(watcher), answerWait_(answerWait) {}

LineRelay::~LineRelay() {
  CloseProgramSide();
  if (master_ >= 0) close(master_);
  if (lineFlags_ >= 0) fcntl(line_, F_SETFL, lineFlags_);
}

int LineRelay::Open() {
  int sides[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sides) != 0) return -1;
  master_ = sides[0];
  programSide_ = sides[1];
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  lineFlags_ = fcntl(line_, F_GETFL);
  if (lineFlags_ >= 0) fcntl(line_, F_SETFL, lineFlags_ | O_NONBLOCK);
  return programSide_;
}

void LineRelay::CloseProgramSide() {
  if (programSide_ < 0) return;
  close(programSide_);
  programSide_ = -1;
}

void LineRelay::Want(pollfd waits[2]) const {
  // Each way reads on only when what it read before has gone on: the slower side holds back the
  // other, as on a line of their own.
  waits[0] = {lineGone_ ? -1 : line_,
              static_cast<short>((toProgram_.empty() && !programGone_ ? POLLIN : 0) | (toLine_.empty() ? 0 : POLLOUT)),
              0};
  waits[1] = {programGone_ ? -1 : master_,
              static_cast<short>((toLine_.empty() && !lineGone_ ? POLLIN : 0) | (toProgram_.empty() ? 0 : POLLOUT)),
              0};
}

void LineRelay::Move(const pollfd waits[2]) {
  if (master_ < 0) return;
  if (holding_ && std::chrono::steady_clock::now() >= holdUntil_) GiveUpWaiting();
  // A side is read only when the wait said it has something (or has gone): a read that finds
  // nothing costs a call for each piece the other way moves.
  constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
  FromLine((waits[0].revents & kReadable) != 0, (waits[0].revents & (POLLHUP | POLLERR)) != 0);
  if (master_ >= 0) FromProgram((waits[1].revents & kReadable) != 0);
}

void LineRelay::FromLine(bool readable, bool hungUp) {
  if (!programGone_ && !toProgram_.empty() && !SendSome(master_, toProgram_)) programGone_ = true;
  if (!readable || lineGone_ || programGone_ || !toProgram_.empty()) return;
  char bytes[kChunk];
  const ssize_t got = read(line_, bytes, sizeof bytes);
  if (got > 0) {
    const std::string_view read(bytes, static_cast<std::size_t>(got));
    farFin_.Take(read);
    if (holding_) {
      Hold(read);
      return;
    }
    // An offer is handed on while rz still waits for its end, which is in these bytes.
    if (watcher_ != nullptr) {
      for (const ZfileOffer& offer : offers_.Take(read)) {
        if (holding_) break;  // one question at a time; an honest sender offers one file at a time
        const std::optional<std::uint32_t> ask = watcher_->Offered(offer);
        if (!ask) continue;
        holding_ = true;
        held_ = late_.Stop();
        held_.append(read);
        during_.clear();
        answer_ = ZfileFinder();
        holdUntil_ = std::chrono::steady_clock::now() + answerWait_;
        toLine_ += HexHeader(kZcrc, *ask);
        if (!WriteSome(line_, toLine_)) lineGone_ = true;
      }
      if (holding_) return;
    }
    if (late_.Watching())
      toProgram_ += late_.Pass(read);
    else
      toProgram_.append(read);
    if (!SendSome(master_, toProgram_)) programGone_ = true;
  } else if ((got == 0 && hungUp) || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    // A read of the raw line returns at once, with nothing when nothing has come. The line has
    // hung up or gone: the program's side hangs up with it, as the line would
    // have to the program itself.
    lineGone_ = true;
    close(master_);
    master_ = -1;
    programGone_ = true;
  }
}

void LineRelay::Hold(std::string_view bytes) {
  if (const std::optional<FoundHeader> answer = answer_.TakeUntilHeader(bytes, kZcrc)) {
    // The answer and what came before it were for the question, not for rz.
    watcher_->Answered(answer->fields);
    Release(held_ + std::string(bytes.substr(answer->end)));
    return;
  }
  during_.append(bytes);
  if (during_.size() > kHeldMost) GiveUpWaiting();
}

void LineRelay::GiveUpWaiting() {
  // No answer: what came meanwhile is the far end's to rz, but for an answer still to come.
  watcher_->Answered(std::nullopt);
  late_.Start();
  const std::string meanwhile = late_.Pass(during_);
  Release(held_ + meanwhile);
}

void LineRelay::Release(const std::string& bytes) {
  holding_ = false;
  held_.clear();
  during_.clear();
  toProgram_.append(bytes);
  if (!SendSome(master_, toProgram_)) programGone_ = true;
}

void LineRelay::FromProgram(bool readable) {
  if (!lineGone_ && !toLine_.empty() && !WriteSome(line_, toLine_)) lineGone_ = true;
  if (!readable || lineGone_ || programGone_ || !toLine_.empty()) return;
  char bytes[kChunk];
  const ssize_t got = read(master_, bytes, sizeof bytes);
  if (got > 0) {
    const std::string_view read(bytes, static_cast<std::size_t>(got));
    if (watcher_ != nullptr) watcher_->ProgramSpoke();
    // The program's answer counts only after the far end's ZFIN: rz sends ZFIN only to answer.
    if (farFin_.Found()) answerFin_.Take(read);
    toLine_.append(read);
    if (!WriteSome(line_, toLine_)) lineGone_ = true;
    if (answerFin_.Found() && !sessionEnded_) {
      sessionEnded_ = true;
      toProgram_.append(kOverAndOut);
      if (!SendSome(master_, toProgram_)) programGone_ = true;
    }
  } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    // Every holder of the program's side has closed it: the program has ended.
    programGone_ = true;
  }
}

void LineRelay::Drain() {
  if (master_ < 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!lineGone_ && std::chrono::steady_clock::now() < until) {
    if (toLine_.empty()) {
      if (programGone_) break;
      char bytes[kChunk];
      const ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) break;
      toLine_.append(bytes, static_cast<std::size_t>(got));
    }
    if (!WriteSome(line_, toLine_)) break;
    if (!toLine_.empty()) {
      pollfd wait = {line_, POLLOUT, 0};
      poll(&wait, 1, 50);
    }
  }
}

}  // namespace line
