#pragma once
// vkar.cnf on the disk, as bytes for the configuration reader.

#include <array>
#include <cstdint>

#include "parsers/configuration_reader.h"
#include "platform/host/files.h"

namespace vkar {

// Reads the open file in blocks; a disk failure comes back as -(error number).
class ConfigurationFile final : public ByteSource {
 public:
  explicit ConfigurationFile(platform::InputFile& file) : file_(file) {}
  int Peek() override;
  int Next() override;

 private:
  bool Fill();
  platform::InputFile& file_;
  std::array<std::uint8_t, 512> buffer_{};
  long size_ = 0;
  long next_ = 0;
  int failure_ = 0;  // -(error number) once reading failed, kEndOfFile at the end
};

}  // namespace vkar
