#include "platform/audio/speaker_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "platform/common/write_all.h"

namespace platform {

LogSpeaker::~LogSpeaker() { Close(); }

void LogSpeaker::Change(const SpeakerChange& change) {
  if (fd_ < 0) return;
  char line[48];
  int length = change.on ? std::snprintf(line, sizeof line, "%" PRId64 " %u\n", change.tick,
                                         static_cast<unsigned>(change.divisor))
                         : std::snprintf(line, sizeof line, "%" PRId64 " off\n", change.tick);
  // A full disk silences the log, never the program.
  if (length > 0) WriteAll(fd_, line, static_cast<std::size_t>(length));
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
