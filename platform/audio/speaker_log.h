#pragma once
// A speaker that writes one line per change: "<tick> <divisor>" or "<tick> off". Each line is
// written at once, so a reader sees it while the program runs and nothing is lost at an abrupt
// end.

#include <memory>

#include "platform/audio/speaker.h"

namespace platform {

class LogSpeaker final : public Speaker {
 public:
  // Takes an open file descriptor (closed with the speaker).
  explicit LogSpeaker(int fd) : fd_(fd) {}
  ~LogSpeaker() override;
  LogSpeaker(const LogSpeaker&) = delete;
  LogSpeaker& operator=(const LogSpeaker&) = delete;

  void Change(const SpeakerChange& change) override;
  void Close() override;

 private:
  int fd_;
};

// Creates or truncates the file at `path`; null when it cannot.
std::unique_ptr<Speaker> OpenLogSpeaker(const char* path);

}  // namespace platform
