#include "startup/configuration_file.h"

namespace vkar {

bool ConfigurationFile::Fill() {
  if (next_ < size_) return true;
  if (failure_ != 0) return false;
  const long got = file_.Read(buffer_.data(), buffer_.size());
  if (got <= 0) {
    failure_ = got == 0 ? kEndOfFile : static_cast<int>(got);
    return false;
  }
  size_ = got;
  next_ = 0;
  return true;
}

int ConfigurationFile::Peek() { return Fill() ? buffer_[static_cast<std::size_t>(next_)] : failure_; }

int ConfigurationFile::Next() {
  return Fill() ? buffer_[static_cast<std::size_t>(next_++)] : failure_;
}

}  // namespace vkar
