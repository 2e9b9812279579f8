// The wave-out facade: handles, argument checks, the block flags, the audio
// log and the capture files, over whichever sound backend was chosen.
// Backends finish blocks on their own threads; everything those threads
// touch here is guarded by the state's mutex, and the buffer-done messages
// reach the program's thread through the window's message queue. Every call
// into the backend holds the backend lock shared, so a backend is never
// replaced or ended while another thread is inside it.
#include "platform/wave_out.h"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_backend.h"
#include "platform/message.h"
#include "platform/observe.h"
#include "platform/riff_wave.h"
#include "platform/window.h"

namespace platform {
namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;
constexpr uint32_t kWaveHeaderBytes = kRiffWaveHeaderBytes;
// A WAV file counts its length in 32 bits; a capture stops growing before
// its header would overflow.
constexpr uint64_t kCaptureLimit = 0xFFFFFFFFull - kWaveHeaderBytes;

// The default beep: a short sine tone with soft edges, made once.
constexpr int kBeepRate = 22050;
constexpr int kBeepHz = 880;
constexpr int kBeepMs = 120;
constexpr int kBeepFadeMs = 6;

// TALMAR_AUDIO_CAPTURE: one WAV file per device open, in the opened format.
// Its header is brought up to date after every block, so the file is whole
// even when the program ends without closing the device.
struct Capture {
  bool looked = false;
  std::string folder;  // empty: no capture, or it failed
  int count = 0;       // files made so far; the next is count + 1
  std::FILE* file = nullptr;
  uint64_t dataBytes = 0;
};

struct AudioState final : AudioCompletion {
  // Guards what backend threads touch: the block flags, the queued count
  // and the handle they post with.
  std::mutex mutex;
  // Guards the backend itself: held shared by every call into it (the
  // program's thread and a speech server's player thread use it at once),
  // and exclusively to choose, replace or end it. It is taken before
  // `mutex`, never after.
  std::shared_mutex backendMutex;
  std::unique_ptr<AudioBackend> backend;
  bool noDevice = false;  // sound was wanted and no device opened
  bool open = false;
  WaveHandle handle = 0;      // the open device's handle
  WaveHandle lastHandle = 0;  // handles are never reused, so a stale one fails
  WaveDoneCallback callback = nullptr;  // the open device's, if it has one
  void* callbackContext = nullptr;
  WaveFormat format;
  int queued = 0;
  std::atomic<bool> begun{false};  // a block has been handed to the device
  Capture capture;
  std::vector<int16_t> beep;

  void BlockDone(WaveBlock* block) override {
    WaveHandle owner = 0;
    WaveDoneCallback call = nullptr;
    void* context = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      block->queued = false;
      if (queued > 0) --queued;
      owner = handle;
      call = callback;
      context = callbackContext;
    }
    AudioLog("done");
    if (call != nullptr) {
      call(context, block);
      return;
    }
    Message done;
    done.id = kMsgWaveOutDone;
    done.wparam = owner;
    done.lparam = reinterpret_cast<int64_t>(block);
    PostMessage(done);
  }

  // At the process's end nobody is left to take blocks back.
  ~AudioState() { EndAudio(false); }

  void EndAudio(bool handBack);
};
AudioState audio;

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool FormatValid(const WaveFormat& format) {
  return (format.bits == 8 || format.bits == 16) &&
         (format.channels == 1 || format.channels == 2) && format.rate >= kMinRate &&
         format.rate <= kMaxRate;
}

// ---- capture ----

void WriteCaptureSizes(Capture& capture) {
  // The RIFF length counts the fill byte that closing adds after odd data.
  const uint64_t padded = capture.dataBytes + (capture.dataBytes & 1);
  uint8_t size[4];
  PutLe32(size, static_cast<uint32_t>(padded + kWaveHeaderBytes - 8));
  std::fseek(capture.file, 4, SEEK_SET);
  std::fwrite(size, 1, 4, capture.file);
  PutLe32(size, static_cast<uint32_t>(capture.dataBytes));
  std::fseek(capture.file, 40, SEEK_SET);
  std::fwrite(size, 1, 4, capture.file);
  std::fseek(capture.file, 0, SEEK_END);
}

void CaptureEnd(Capture& capture) {
  if (capture.file == nullptr) return;
  if ((capture.dataBytes & 1) != 0) std::fputc(0, capture.file);
  std::fclose(capture.file);
  capture.file = nullptr;
}

void CaptureStart(Capture& capture, const WaveFormat& format) {
  CaptureEnd(capture);
  if (!capture.looked) {
    capture.looked = true;
    capture.folder = ObservationPath("TALMAR_AUDIO_CAPTURE");
    std::error_code failed;
    if (!capture.folder.empty()) std::filesystem::create_directories(capture.folder, failed);
  }
  if (capture.folder.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.wav", ++capture.count);
  const std::string path = capture.folder + name;
  capture.file = std::fopen(path.c_str(), "wb");
  if (capture.file == nullptr) {
    std::fprintf(stderr, "ligafala: cannot write TALMAR_AUDIO_CAPTURE file %s: %s\n",
                 path.c_str(), std::strerror(errno));
    capture.folder.clear();
    return;
  }
  capture.dataBytes = 0;
  uint8_t header[kWaveHeaderBytes];
  WriteRiffWaveHeader(header, format.channels, format.rate, format.bits, 0);
  std::fwrite(header, 1, sizeof header, capture.file);
  std::fflush(capture.file);
}

void CaptureBlock(Capture& capture, const WaveBlock& block) {
  if (capture.file == nullptr || block.length == 0) return;
  const uint64_t room = kCaptureLimit - capture.dataBytes;
  const auto bytes = static_cast<std::size_t>(std::min<uint64_t>(block.length, room));
  if (bytes == 0) return;
  std::fwrite(block.data, 1, bytes, capture.file);
  capture.dataBytes += bytes;
  WriteCaptureSizes(capture);
  std::fflush(capture.file);
}

// ---- backend ----

// The chosen backend, chosen on first use; the caller holds backendMutex
// exclusively.
AudioBackend& ChosenBackend() {
  if (audio.backend) return *audio.backend;
  const char* choice = std::getenv("TALMAR_AUDIO");
  const std::string_view wanted = choice != nullptr ? choice : "";
  std::string why;
  if (wanted != "null") {
    if (!wanted.empty() && wanted != "sdl") {
      std::fprintf(stderr, "ligafala: TALMAR_AUDIO=%s is not known; use sdl or null\n", choice);
    }
    audio.backend = MakeSdlAudio(audio, &why);
    if (!audio.backend) {
      // "No sound device could be opened; the program goes on without
      // sound", in the users' language, as the console says it too.
      std::fprintf(stderr,
                   "ligafala: nenhum dispositivo de som p\xC3\xB4" "de ser aberto (%s); o programa "
                   "segue sem som\n",
                   why.c_str());
      audio.noDevice = true;
    }
  }
  if (!audio.backend) audio.backend = MakeNullAudio(audio, &why);
  return *audio.backend;
}

// Every use of the backend goes through here: `use` runs with the backend
// lock held shared, so the backend stays while it is used, even if another
// thread is giving up on it or taking the sound layer down. Only the first
// use, which chooses the backend, holds the lock exclusively.
template <typename Use>
auto WithAudioDevice(Use&& use) {
  {
    std::shared_lock<std::shared_mutex> lock(audio.backendMutex);
    if (audio.backend) return use(*audio.backend);
  }
  std::unique_lock<std::shared_mutex> lock(audio.backendMutex);
  return use(ChosenBackend());
}

// Opens `device` for `format` and names it with a new handle; the caller
// holds the backend lock, so the sound layer cannot be taken down between
// the two.
int OpenOn(AudioBackend& device, const WaveFormat& format, WaveHandle* handle,
           WaveDoneCallback callback, void* context) {
  {
    std::lock_guard<std::mutex> lock(audio.mutex);
    // One device at a time, as the sound engine expects of the system's.
    // The device counts as taken from here on, so two threads cannot both
    // open it.
    if (audio.open) return kWaveAllocated;
    audio.open = true;
    audio.handle = 0;
  }
  const int result = device.Open(format);
  if (result != kWaveOk) {
    std::lock_guard<std::mutex> lock(audio.mutex);
    audio.open = false;
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(audio.mutex);
    audio.handle = ++audio.lastHandle;
    audio.format = format;
    audio.queued = 0;
    audio.callback = callback;
    audio.callbackContext = context;
    *handle = audio.handle;
  }
  AudioLog("open " + std::to_string(format.rate) + " " + std::to_string(format.bits) + " " +
           std::to_string(format.channels));
  CaptureStart(audio.capture, format);
  return kWaveOk;
}

// The sound device went away and no other opens: the program goes on
// without sound, saying so once, rather than failing every sound. A device
// another thread opened meanwhile keeps its backend.
int OpenWithoutSoundFromNowOn(const WaveFormat& format, WaveHandle* handle,
                              WaveDoneCallback callback, void* context) {
  std::unique_lock<std::shared_mutex> hold(audio.backendMutex);
  {
    std::lock_guard<std::mutex> lock(audio.mutex);
    if (audio.open) return kWaveAllocated;
  }
  if (std::string_view(ChosenBackend().Name()) != "null") {
    // "The sound device was lost; the program goes on without sound."
    std::fprintf(stderr,
                 "ligafala: o dispositivo de som deixou de abrir; o programa segue sem som\n");
    audio.backend = MakeNullAudio(audio, nullptr);
  }
  return OpenOn(*audio.backend, format, handle, callback, context);
}

// Whether `handle` names the open device; the caller holds the mutex.
bool IsOpenHandle(WaveHandle handle) {
  return audio.open && handle != 0 && handle == audio.handle;
}

void AudioState::EndAudio(bool handBack) {
  // Waits for every call another thread is making into the backend, and
  // keeps new ones out until the device is forgotten: they then find no
  // open handle.
  std::unique_lock<std::shared_mutex> hold(backendMutex);
  bool wasOpen = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    wasOpen = open;
  }
  // Blocks still queued come back first, so that a player waiting for
  // them does not wait for ever; then the backend goes, and its threads
  // stop before the state they report into is cleared.
  if (handBack && wasOpen && backend) backend->Reset();
  backend.reset();
  noDevice = false;
  CaptureEnd(capture);
  capture = Capture{};
  std::lock_guard<std::mutex> lock(mutex);
  open = false;
  handle = 0;
  queued = 0;
  callback = nullptr;
  callbackContext = nullptr;
  format = WaveFormat{};
}

// The sound of a RIFF WAVE image, when it is whole and in a format the
// device plays.
bool ImageSound(const uint8_t* image, std::size_t length, PlayerSound* sound) {
  RiffWave wave;
  if (!ParseRiffWave(image, length, &wave)) return false;
  sound->format = WaveFormat{wave.rate, wave.bits, wave.channels};
  if (!FormatValid(sound->format)) return false;
  sound->samples = image + wave.dataOffset;
  sound->bytes = wave.dataLength;
  return true;
}

const std::vector<int16_t>& BeepSamples() {
  if (audio.beep.empty()) {
    const int count = kBeepRate * kBeepMs / 1000;
    const int fade = kBeepRate * kBeepFadeMs / 1000;
    audio.beep.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const double edge = std::min({1.0, static_cast<double>(i) / fade,
                                    static_cast<double>(count - 1 - i) / fade});
      const double value = 9000.0 * edge * std::sin(2.0 * std::numbers::pi * kBeepHz * i / kBeepRate);
      audio.beep[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(value));
    }
  }
  return audio.beep;
}

}  // namespace

#ifndef TALMAR_HAVE_SDL
std::unique_ptr<AudioBackend> MakeSdlAudio(AudioCompletion&, std::string* why) {
  if (why) *why = "this build has no SDL2 sound";
  return nullptr;
}
void SetAudioPeriodProbe(AudioPeriodProbe) {}
#endif

double PlayingSeconds(std::size_t bytes, const WaveFormat& format) {
  const double bytesPerSecond =
      static_cast<double>(format.rate) * format.channels * (format.bits / 8);
  if (bytesPerSecond <= 0.0) return 0.0;
  return static_cast<double>(bytes) / bytesPerSecond;
}

int WaveOutOpen(const WaveFormat& format, WaveHandle* handle, WaveDoneCallback callback,
                void* context) {
  if (handle == nullptr) return kWaveInvalidParam;
  if (!FormatValid(format)) return kWaveBadFormat;
  const int result = WithAudioDevice(
      [&](AudioBackend& device) { return OpenOn(device, format, handle, callback, context); });
  if (result != kWaveNoDriver) return result;
  return OpenWithoutSoundFromNowOn(format, handle, callback, context);
}

int WaveOutPrepare(WaveHandle handle, WaveBlock* block) {
  std::lock_guard<std::mutex> lock(audio.mutex);
  if (!IsOpenHandle(handle)) return kWaveInvalidHandle;
  if (block == nullptr || (block->data == nullptr && block->length > 0)) return kWaveInvalidParam;
  block->prepared = true;
  return kWaveOk;
}

int WaveOutUnprepare(WaveHandle handle, WaveBlock* block) {
  std::lock_guard<std::mutex> lock(audio.mutex);
  if (!IsOpenHandle(handle)) return kWaveInvalidHandle;
  if (block == nullptr) return kWaveInvalidParam;
  if (block->queued) return kWaveStillPlaying;
  block->prepared = false;
  return kWaveOk;
}

int WaveOutWrite(WaveHandle handle, WaveBlock* block) {
  std::shared_lock<std::shared_mutex> hold(audio.backendMutex);
  {
    std::lock_guard<std::mutex> lock(audio.mutex);
    if (!IsOpenHandle(handle)) return kWaveInvalidHandle;
    if (block == nullptr || (block->data == nullptr && block->length > 0)) {
      return kWaveInvalidParam;
    }
    if (!block->prepared) return kWaveUnprepared;
    // A block already on its way would come back twice.
    if (block->queued) return kWaveStillPlaying;
    block->queued = true;
    ++audio.queued;
  }
  AudioLog("write " + std::to_string(block->length));
  CaptureBlock(audio.capture, *block);
  audio.backend->Write(block);
  audio.begun.store(true, std::memory_order_relaxed);
  return kWaveOk;
}

int WaveOutReset(WaveHandle handle) {
  std::shared_lock<std::shared_mutex> hold(audio.backendMutex);
  {
    std::lock_guard<std::mutex> lock(audio.mutex);
    if (!IsOpenHandle(handle)) return kWaveInvalidHandle;
  }
  AudioLog("reset");
  audio.backend->Reset();
  return kWaveOk;
}

int WaveOutClose(WaveHandle handle) {
  std::shared_lock<std::shared_mutex> hold(audio.backendMutex);
  {
    std::lock_guard<std::mutex> lock(audio.mutex);
    if (!IsOpenHandle(handle)) return kWaveInvalidHandle;
    if (audio.queued > 0) return kWaveStillPlaying;
    // The handle stops working now; the device stays taken until it and
    // its capture file are closed, so the next open cannot overlap them.
    audio.handle = 0;
  }
  audio.backend->Close();
  AudioLog("close");
  CaptureEnd(audio.capture);
  std::lock_guard<std::mutex> lock(audio.mutex);
  audio.open = false;
  audio.callback = nullptr;
  audio.callbackContext = nullptr;
  return kWaveOk;
}

bool PlayerPlay(const uint8_t* image, std::size_t length, bool loop) {
  PlayerSound sound;
  if (!ImageSound(image, length, &sound)) {
    PlayerStop();
    return false;
  }
  sound.loop = loop;
  WithAudioDevice([&](AudioBackend& device) { device.PlayerPlay(sound); });
  return true;
}

void PlayerStop() {
  WithAudioDevice([](AudioBackend& device) { device.PlayerStop(); });
}

void SoundDefaultBeep() {
  const std::vector<int16_t>& samples = BeepSamples();
  WithAudioDevice(
      [&](AudioBackend& device) { device.Beep(samples.data(), samples.size(), kBeepRate); });
}

bool SoundBegun() { return audio.begun.load(std::memory_order_relaxed); }

bool SoundDeviceOpens() {
  std::unique_lock<std::shared_mutex> lock(audio.backendMutex);
  ChosenBackend();
  return !audio.noDevice;
}

void ResetAudio() { audio.EndAudio(true); }

}  // namespace platform
