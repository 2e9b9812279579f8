// The wave-out device: PCM blocks played in order through the sound card,
// each block handed back with a kMsgWaveOutDone message to the console
// window once it has been played (or dropped by a reset). Also the simple
// sound player (one looping sound from memory) and the default beep.
//
// Backends: TALMAR_AUDIO=sdl (the real device), null (no sound; a block
// comes back after its playing time divided by TALMAR_AUDIO_PACE). Every
// backend writes TALMAR_AUDIO_LOG and TALMAR_AUDIO_CAPTURE the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Result codes of the device operations, as the sound engine knows them.
enum : int {
  kWaveOk = 0,
  kWaveBadDeviceId = 2,
  kWaveAllocated = 4,    // the device is in use; trying again later may work
  kWaveInvalidHandle = 5,
  kWaveNoDriver = 6,
  kWaveNoMemory = 7,
  kWaveInvalidParam = 11,
  kWaveBadFormat = 32,
  kWaveStillPlaying = 33,
  kWaveUnprepared = 34,  // a block written before WaveOutPrepare
};

struct WaveFormat {
  int rate = 11025;   // samples per second
  int bits = 8;       // 8 (unsigned) or 16 (signed little-endian)
  int channels = 1;   // 1 or 2
};

// One block handed to the device: the caller owns it and its data, and must
// keep both untouched from WaveOutWrite until the block comes back.
struct WaveBlock {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint64_t user = 0;      // the caller's own value
  bool prepared = false;  // set by WaveOutPrepare, cleared by WaveOutUnprepare
  bool queued = false;    // between WaveOutWrite and its kMsgWaveOutDone
};

using WaveHandle = uint64_t;

// Called on the device's own thread for each block that comes back, with
// the device's lock held: it may only note the block and wake whoever
// waits for it, never call back into the device.
using WaveDoneCallback = void (*)(void* context, WaveBlock* block);

// Opens the device for `format`; on success *handle names it. Each block
// that comes back posts kMsgWaveOutDone with wparam = the handle and
// lparam = the WaveBlock's address, or, when `callback` is given, is
// handed to it instead (for players that run on a thread of their own).
// Any thread may use the device; one device is open at a time.
int WaveOutOpen(const WaveFormat& format, WaveHandle* handle, WaveDoneCallback callback = nullptr,
                void* context = nullptr);
int WaveOutPrepare(WaveHandle handle, WaveBlock* block);
int WaveOutUnprepare(WaveHandle handle, WaveBlock* block);  // kWaveStillPlaying while queued
int WaveOutWrite(WaveHandle handle, WaveBlock* block);
// Stops at once; every block still queued comes back.
int WaveOutReset(WaveHandle handle);
// kWaveStillPlaying while blocks are queued.
int WaveOutClose(WaveHandle handle);

// The simple sound player: plays a RIFF WAVE image from memory, looping
// when asked, until PlayerStop or the next PlayerPlay. The image must stay
// valid while it plays.
bool PlayerPlay(const uint8_t* image, std::size_t length, bool loop);
void PlayerStop();

// The system's default beep, asynchronous.
void SoundDefaultBeep();

// Chooses the sound backend now, as the first sound would, so that the
// program can tell the user at its start: false when sound was wanted and
// no device opens (the program then goes on without sound, and says so on
// standard error); true when a device opened or TALMAR_AUDIO=null asked for
// none.
bool SoundDeviceOpens();

// True once any block has been handed to the sound device since the
// program started: its first sound is on its way. The window waits for it
// before it takes the time to open, so the program is heard at once.
bool SoundBegun();

// Closes any open device, ends the backend and forgets which one was
// chosen: the program's end, and the tests' fresh start. Blocks still
// queued come back first. It waits for calls other threads are making into
// the device; their later calls with the old handle fail with
// kWaveInvalidHandle.
void ResetAudio();

}  // namespace platform
