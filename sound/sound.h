#pragma once
// What the rest of the program uses of the sound: tones, the beep, the pause, background music and
// the low-water event. Everything here runs in the foreground flow; the player runs beside it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/audio/speaker_choice.h"
#include "sound/low_water.h"

namespace vkar {

class SharedSoundPlayer;

// The sound the program's steps use: the one a test installed, else the program's own (the real
// tick thread, silent until StartSound picks the speaker).
SharedSoundPlayer& CurrentSoundPlayer();
void UseSound(SharedSoundPlayer* core);  // null: the program's own again

// Opens the chosen speaker (read from VKAR_SOUND by platform::ReadSpeakerChoice). False, with
// the reason, only when the file of wav: or log: cannot be created; the audio device that will
// not open is silence.
bool StartSound(const platform::SpeakerChoice& choice, std::string& whatIsWrong);
// Closes the speaker (the WAV file is completed). Called once at the very end, after WaitSoundDone.
void CloseSound();

void Tone(int frequencyHz, double durationClockTicks);  // kOutOfRange when out of range
void Beep();
void Pause(double seconds);  // kOutOfRange when out of range; passes a check point per ClockTick
void StopSound();
void WaitSoundDone();  // the end: waits for the queued sound, unless the speaker is silence

void PlayMusic(std::string_view text);  // kOutOfRange for a bad item
void ResetMusic();

void ArmLowWater(std::int16_t n, LowWaterHandler handler);
void EnableLowWater();
void EventCheck();  // a check point
void DisableLowWater();  // off, handler forgotten, pending dropped (ResetAll)

}  // namespace vkar
