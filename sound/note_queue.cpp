#include "sound/note_queue.h"

namespace vkar {

void NoteQueue::Append(const NoteEntry& entry) {
  entries_[static_cast<std::size_t>((first_ + count_) % kRoom)] = entry;
  ++count_;
}

NoteEntry NoteQueue::Take() {
  const NoteEntry entry = entries_[static_cast<std::size_t>(first_)];
  first_ = (first_ + 1) % kRoom;
  --count_;
  return entry;
}

}  // namespace vkar
