#pragma once
// A terminal for unit tests: keys come from a script, and a wait with no key left and nothing
// else to wake it fails the test instead of hanging.

#include <deque>
#include <stdexcept>

#include "platform/terminal/terminal.h"

namespace platform {

class FakeTerminal final : public Terminal {
 public:
  FakeTerminal() {
    SetTerminal(this);
    SetForeground(this);
  }
  ~FakeTerminal() override {
    SetForeground(nullptr);
    SetTerminal(nullptr);
  }

  void Type(Key key) { keys_.push_back(key); }
  void Type(const std::string& text) {
    for (char c : text) keys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
  }
  void TypeExtended(std::uint8_t scan) { keys_.push_back(Key{0, scan}); }
  std::size_t KeysLeft() const { return keys_.size(); }

  void Present(TextScreen&) override {}
  bool TakeKey(Key& key) override {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  void Wait(bool watchKeys, std::int64_t deadlineNs) override {
    if (woken_) {
      woken_ = false;
      return;
    }
    if (watchKeys && keys_.empty() && deadlineNs < 0)
      throw std::runtime_error("waiting for a key that the test never types");
  }
  void Wake() override { woken_ = true; }
  void BeginChild(TextScreen&) override {}
  void EndChild(TextScreen&) override {}
  void Close(const TextScreen&) override {}

 private:
  std::deque<Key> keys_;
  bool woken_ = false;
};

}  // namespace platform
