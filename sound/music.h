#pragma once
// The music reader: a text in the music macro language becomes note entries. The reader is a
// pure function of the text and the music state; it hands each note to a sink as soon as it is
// read, so the notes before a bad item are queued and the state changes before it are kept.

#include <cstdint>
#include <string_view>

#include "sound/note_queue.h"

namespace vkar {

enum class Articulation : std::uint8_t { Normal, Legato, Staccato };

// Kept from one text to the next; changed only by texts and by ResetMusic.
struct MusicState {
  bool background = false;  // Background; false: foreground mode
  int octave = 4;           // Octave: 0 to 6
  int defaultLength = 4;    // DefaultLength, 1 to 64: a note without a length is 1/DefaultLength
  int tempo = 120;          // Tempo: quarter notes per minute, 32 to 255
  // WholeTime: FastTicks of a whole note, 139,825 div Tempo.
  std::uint32_t wholeTimeFastTicks = 1165;
  Articulation style = Articulation::Normal;  // Style
};

class NoteSink {
 public:
  virtual ~NoteSink() = default;
  virtual void Queue(const NoteEntry& entry) = 0;
};

// Reads the whole text; false at the first bad item (the rest is not read).
bool ReadMusic(std::string_view text, MusicState& state, NoteSink& sink);

// The state the program's PlayMusic uses.
MusicState& Music();

}  // namespace vkar
