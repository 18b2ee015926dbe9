#include "platform/host/command_processor.h"

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "platform/common/ascii.h"
#include "platform/host/files.h"
#include "platform/host/subprocess.h"

namespace platform {
namespace {

constexpr char kEndOfFileMark = 26;  // Ctrl-Z: DOS text files end at it

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipLeadingBlanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

std::string_view TrimBlanks(std::string_view text) {
  text = SkipLeadingBlanks(text);
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

bool EndsWithBatIgnoringCase(std::string_view name) {
  constexpr std::string_view kExtension = ".bat";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (AsciiLower(tail[i]) != kExtension[i]) return false;
  }
  return true;
}

// The text names a batch file of the current directory: a bare name ending in .bat that is an
// existing regular file.
bool NamesBatchFile(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return false;
  if (!EndsWithBatIgnoringCase(name)) return false;
  const std::string path(name);
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads the whole batch file; 0, or the error number.
int ReadBatchFile(const std::string& name, std::string& bytes) {
  InputFile file;
  if (const int error = file.Open(name); error != 0) return error;
  std::uint8_t buffer[4096];
  for (;;) {
    const long count = file.Read(buffer, sizeof buffer);
    if (count < 0) return static_cast<int>(-count);
    if (count == 0) return 0;
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
  }
}

// The words of a command text: what stands between blanks and tabs. Nothing else in the text
// means anything: a file name typed with $, &, ; or quotes reaches the driver as typed.
std::vector<std::string> CommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

// A command text as one run; a text of blanks alone runs nothing.
void AddRun(std::string_view text, CommandPlan& plan) {
  std::vector<std::string> words = CommandWords(text);
  if (!words.empty()) plan.runs.push_back(std::move(words));
}

// Each line of the batch file, the way the DOS command processor reads one: the line end (CR LF,
// or LF alone) is no part of the command, so a driver never gets "rz\r" for rz; the file ends at
// its last byte or its first Ctrl-Z; empty lines run nothing.
void AddBatchLines(std::string_view bytes, CommandPlan& plan) {
  const std::size_t mark = bytes.find(kEndOfFileMark);
  if (mark != std::string_view::npos) bytes = bytes.substr(0, mark);
  while (!bytes.empty()) {
    const std::size_t lineEnd = bytes.find('\n');
    std::string_view line = bytes.substr(0, lineEnd);
    bytes = lineEnd == std::string_view::npos ? std::string_view() : bytes.substr(lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    AddRun(line, plan);
  }
}

}  // namespace

std::vector<std::string> CommandEnvironment(const char* const* base, const std::string& driverDirectory,
                                            const std::string& comPort) {
  constexpr std::string_view kPath = "PATH";
  constexpr std::string_view kComPort = "VKAR_COMPORT";
  std::vector<std::string> environment;
  bool pathSeen = false;
  for (const char* const* entry = base; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (IsEntryOf(text, kComPort)) continue;
    if (IsEntryOf(text, kPath) && !driverDirectory.empty()) {
      environment.push_back(std::string(text) + ":" + driverDirectory);
      pathSeen = true;
      continue;
    }
    pathSeen |= IsEntryOf(text, kPath);
    environment.emplace_back(text);
  }
  if (!pathSeen && !driverDirectory.empty())
    environment.push_back(std::string(kPath) + "=" + HostDefaultPath() + ":" + driverDirectory);
  environment.push_back(std::string(kComPort) + "=" + comPort);
  return environment;
}

CommandPlan PlanCommand(const std::string& text, const char* comspec, const std::string* writtenBatch) {
  CommandPlan plan;
  if (comspec != nullptr) {
    const std::string_view processor = SkipLeadingBlanks(comspec);
    if (!processor.empty()) {
      plan.runs.push_back({std::string(processor), "/C", text});
      plan.throughComspec = true;
      return plan;
    }
  }
  if (writtenBatch != nullptr) {
    AddBatchLines(*writtenBatch, plan);
    return plan;
  }
  const std::string_view name = TrimBlanks(text);
  if (!NamesBatchFile(name)) {
    AddRun(text, plan);
    return plan;
  }
  std::string bytes;
  plan.errorNumber = ReadBatchFile(std::string(name), bytes);
  if (plan.errorNumber == 0) AddBatchLines(bytes, plan);
  return plan;
}

}  // namespace platform
