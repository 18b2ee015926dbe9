#include "sound/music.h"

#include "platform/common/ascii.h"
#include "sound/pitch_table.h"
#include "sound/sound_player.h"

namespace vkar {
namespace {

constexpr std::uint32_t kTempoScale = 139'825;  // FastTicks of a whole note at tempo 1
constexpr long kNoNumber = -1;
constexpr long kLargestNumber = 65'535;

// The semitones of the note letters A to G.
constexpr int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

class Reader {
 public:
  Reader(std::string_view text, MusicState& state, NoteSink& sink)
      : text_(text), state_(state), sink_(sink) {}

  bool ReadAll() {
    for (;;) {
      while (pos_ < text_.size() && (IsBlank(text_[pos_]) || text_[pos_] == ',' || text_[pos_] == ';')) {
        ++pos_;
      }
      if (pos_ == text_.size()) return true;
      if (!ReadItem(platform::AsciiUpper(text_[pos_++]))) return false;
    }
  }

 private:
  bool ReadItem(char item) {
    if (item >= 'A' && item <= 'G') return ReadNote(item);
    switch (item) {
      case 'P': {
        std::uint32_t length = 0;
        if (!ReadLength(length)) return false;
        QueueNote(SoundPlayer::kSilence, length);
        return true;
      }
      case 'N':
        return ReadNoteNumber();
      case 'L':
        return ReadSetting(1, 64, state_.defaultLength);
      case 'O':
        return ReadSetting(0, 6, state_.octave);
      case 'T':
        if (!ReadSetting(32, 255, state_.tempo)) return false;
        state_.wholeTimeFastTicks = kTempoScale / static_cast<std::uint32_t>(state_.tempo);
        return true;
      case '<':
        if (state_.octave > 0) --state_.octave;
        return true;
      case '>':
        if (state_.octave < 6) ++state_.octave;
        return true;
      case 'M':
        return ReadMode();
      default:
        return false;
    }
  }

  // A letter, blanks, an optional sign, an optional length, optional dots.
  bool ReadNote(char letter) {
    int semitone = kLetterSemitones[letter - 'A'];
    SkipBlanks();
    if (pos_ < text_.size() && (text_[pos_] == '#' || text_[pos_] == '+')) {
      ++pos_;
      // There is no E sharp or B sharp: the semitone above them is a natural note.
      if (letter == 'E' || letter == 'B') return false;
      ++semitone;
    } else if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      if (letter == 'F' || letter == 'C') return false;  // nor F flat or C flat
      --semitone;
    }
    std::uint32_t length = 0;
    if (!ReadLength(length)) return false;
    QueueNote(PitchDivisor(semitone, state_.octave), length);
    return true;
  }

  // "N" and a note number 0 to 84 (0: silence), optional dots; always the default length.
  bool ReadNoteNumber() {
    const long number = ReadNumber();
    if (number == kNoNumber || number > 84) return false;
    std::uint32_t length =
        state_.wholeTimeFastTicks / static_cast<std::uint32_t>(state_.defaultLength);
    ReadDots(length);
    const int note = static_cast<int>(number) - 1;
    QueueNote(number == 0 ? SoundPlayer::kSilence : PitchDivisor(note % 12, note / 12), length);
    return true;
  }

  bool ReadSetting(long lowest, long highest, int& setting) {
    const long number = ReadNumber();
    if (number == kNoNumber || number < lowest || number > highest) return false;
    setting = static_cast<int>(number);
    return true;
  }

  // "M" and the letter right after it, with nothing between.
  bool ReadMode() {
    if (pos_ == text_.size()) return false;
    switch (platform::AsciiUpper(text_[pos_++])) {
      case 'F':
        state_.background = false;
        return true;
      case 'B':
        state_.background = true;
        return true;
      case 'N':
        state_.style = Articulation::Normal;
        return true;
      case 'L':
        state_.style = Articulation::Legato;
        return true;
      case 'S':
        state_.style = Articulation::Staccato;
        return true;
      default:
        return false;
    }
  }

  // An optional length number 1 to 64, then optional dots.
  bool ReadLength(std::uint32_t& length) {
    const long number = ReadNumber();
    long divisor = state_.defaultLength;
    if (number != kNoNumber) {
      if (number < 1 || number > 64) return false;
      divisor = number;
    }
    length = state_.wholeTimeFastTicks / static_cast<std::uint32_t>(divisor);
    ReadDots(length);
    return true;
  }

  // Each dot adds half of what the one before it added, the remainder dropped each time.
  void ReadDots(std::uint32_t& length) {
    std::uint32_t added = length;
    for (;;) {
      SkipBlanks();
      if (pos_ == text_.size() || text_[pos_] != '.') return;
      ++pos_;
      added /= 2;
      length += added;
    }
  }

  // Blanks, then digits. A run of digits above 65,535 is read, and counts as no number.
  long ReadNumber() {
    SkipBlanks();
    if (pos_ == text_.size() || !platform::IsAsciiDigit(text_[pos_])) return kNoNumber;
    long value = 0;
    bool tooLarge = false;
    while (pos_ < text_.size() && platform::IsAsciiDigit(text_[pos_])) {
      if (!tooLarge) {
        value = value * 10 + (text_[pos_] - '0');
        tooLarge = value > kLargestNumber;
      }
      ++pos_;
    }
    return tooLarge ? kNoNumber : value;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  void QueueNote(std::uint16_t divisor, std::uint32_t length) {
    std::uint32_t gap = 0;
    if (state_.style == Articulation::Normal) gap = length / 8;
    if (state_.style == Articulation::Staccato) gap = length / 2;
    sink_.Queue(NoteEntry{divisor, length - gap, static_cast<std::uint16_t>(gap)});
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  MusicState& state_;
  NoteSink& sink_;
};

}  // namespace

bool ReadMusic(std::string_view text, MusicState& state, NoteSink& sink) {
  return Reader(text, state, sink).ReadAll();
}

MusicState& Music() {
  static MusicState state;
  return state;
}

}  // namespace vkar
