#include "sound/note_queue.h"

namespace vkar {

void NoteQueue::Append(const NoteEntry& entry) { entries_.Push(entry); }

NoteEntry NoteQueue::Take() {
  NoteEntry entry;
  entries_.Pop(entry);
  return entry;
}

}  // namespace vkar
