#include "platform/audio/speaker_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace platform {

LogSpeaker::~LogSpeaker() { Close(); }

void LogSpeaker::Change(const SpeakerChange& change) {
  if (fd_ < 0) return;
  char line[48];
  int length = change.on ? std::snprintf(line, sizeof line, "%" PRId64 " %u\n", change.tick,
                                         static_cast<unsigned>(change.divisor))
                         : std::snprintf(line, sizeof line, "%" PRId64 " off\n", change.tick);
  const char* rest = line;
  while (length > 0) {
    const ssize_t written = write(fd_, rest, static_cast<std::size_t>(length));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a full disk silences the log, never the program
    rest += written;
    length -= static_cast<int>(written);
  }
}

void LogSpeaker::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::unique_ptr<Speaker> OpenLogSpeaker(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<LogSpeaker>(fd);
}

}  // namespace platform
