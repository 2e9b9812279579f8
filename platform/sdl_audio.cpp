// The sound backend for a real sound card, on SDL2.
//
// The engine above opens and closes the device around every sound. A real
// device on Linux that sleeps between sounds wakes slowly and clips the
// first syllable, so the physical device is opened once, in one format of
// its own, and keeps running, playing silence when idle; opening and
// closing here only change what is mixed into it. Each opened format is
// converted by a linear resampler whose state runs on across blocks, so
// that consecutive blocks join sample for sample, without a gap or a click.
// The period is short (about 10 ms), so that a reset is silent within one
// period and a new sound starts within one.
//
// A device can go away while it plays (a USB headset pulled out, the
// sound server gone, SDL shut down by someone else). SDL then marks it
// stopped, and its blocks would never be played. A watcher thread looks at
// the device's state every few milliseconds while blocks are queued; when
// the device is gone it hands every queued block back at once, so nobody
// waits for them, and says so in one line. The next open takes whatever
// device SDL offers then; when none opens, the facade goes on without
// sound.
#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio_backend.h"

namespace platform {
namespace {

constexpr int kDeviceRate = 48000;
constexpr Uint16 kDevicePeriodFrames = 512;  // 10.7 ms at 48 kHz
// How often the watcher looks at the device while blocks are queued: a
// lost device's blocks come back at most this long after SDL noticed.
constexpr auto kWatchPeriod = std::chrono::milliseconds(5);

struct SdlAudioModule {
  std::atomic<AudioPeriodProbe> probe{nullptr};
};
SdlAudioModule sdlAudio;

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

// One frame of PCM as the device opened it: 8-bit unsigned or 16-bit
// signed little-endian, mono or stereo.
StereoFrame DecodeFrame(const uint8_t* bytes, int bits, int channels) {
  auto sample = [&](int channel) {
    if (bits == 8) return (static_cast<float>(bytes[channel]) - 128.0f) / 128.0f;
    const auto value = static_cast<int16_t>(bytes[2 * channel] | (bytes[2 * channel + 1] << 8));
    return static_cast<float>(value) / 32768.0f;
  };
  const float left = sample(0);
  return StereoFrame{left, channels == 2 ? sample(1) : left};
}

// A streaming linear resampler. Output frame k lies at source position
// k x step; it interpolates between the two source frames around it. The
// state survives a source that runs dry, so the stream resumes where it
// stopped once more frames arrive.
class Resampler {
 public:
  void Start(int sourceRate, int deviceRate) {
    step_ = static_cast<double>(sourceRate) / deviceRate;
    frac_ = 1.0;
    primed_ = false;
    previous_ = current_ = StereoFrame{};
  }

  // Makes the next output frame, taking source frames from `pull`; false
  // (and nothing changed) when the source has none yet.
  template <typename Pull>
  bool Next(StereoFrame* out, Pull&& pull) {
    if (!primed_) {
      if (!pull(&current_)) return false;
      primed_ = true;
    }
    while (frac_ >= 1.0) {
      StereoFrame next;
      if (!pull(&next)) return false;
      previous_ = current_;
      current_ = next;
      frac_ -= 1.0;
    }
    const auto f = static_cast<float>(frac_);
    out->left = previous_.left + (current_.left - previous_.left) * f;
    out->right = previous_.right + (current_.right - previous_.right) * f;
    frac_ += step_;
    return true;
  }

 private:
  double step_ = 1.0;
  double frac_ = 1.0;
  bool primed_ = false;
  StereoFrame previous_;
  StereoFrame current_;
};

// A sound held in memory: the player's sound or the beep.
struct MemoryVoice {
  const uint8_t* samples = nullptr;
  std::size_t frames = 0;
  std::size_t position = 0;
  int rate = 22050;
  int bits = 16;
  int channels = 1;
  bool loop = false;
  bool active = false;
  Resampler resampler;

  bool Pull(StereoFrame* frame) {
    if (position >= frames) {
      if (!loop || frames == 0) {
        active = false;
        return false;
      }
      position = 0;
    }
    const std::size_t frameBytes = static_cast<std::size_t>(channels * (bits / 8));
    *frame = DecodeFrame(samples + position * frameBytes, bits, channels);
    ++position;
    return true;
  }

  void Mix(StereoFrame* sum) {
    if (!active) return;
    StereoFrame frame;
    if (resampler.Next(&frame, [this](StereoFrame* f) { return Pull(f); })) {
      sum->left += frame.left;
      sum->right += frame.right;
    }
  }
};

// While the sound library looks for a device, its drivers' own
// diagnostics (ALSA writes a dozen lines when there is no card) are kept
// from standard error; the program says in one line of its own when no
// device opens.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

class SdlAudio final : public AudioBackend {
 public:
  explicit SdlAudio(AudioCompletion& completion) : completion_(completion) {}

  ~SdlAudio() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    CloseDevice();
    if (started_ && SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Start(std::string* why) {
    const QuietStandardError quiet;
    // Only the audio part of SDL: the window may or may not have started
    // its own part, and each side quits only what it started.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (why) *why = SDL_GetError();
      return false;
    }
    started_ = true;
    if (!OpenDevice(why)) return false;
    watcher_ = std::thread([this] { Watch(); });
    return true;
  }

  const char* Name() const override { return "sdl"; }

  int Open(const WaveFormat& format) override {
    // The device may have gone since the last sound, or someone may have
    // shut all of SDL down under us (the window does when it goes); the
    // device SDL offers now is opened instead. Nothing is queued here.
    bool running = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running = !lost_ && DeviceAlive(device_);
      if (!running && device_ != 0) SayLost();
    }
    if (!running) {
      CloseDevice();
      const QuietStandardError quiet;
      if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return kWaveNoDriver;
      }
      if (!OpenDevice(nullptr)) return kWaveNoDriver;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = format;
    frameBytes_ = format.channels * (format.bits / 8);
    carryLength_ = 0;
    offset_ = 0;
    resampler_.Start(format.rate, have_.freq);
    return kWaveOk;
  }

  void Write(WaveBlock* block) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(block);
    // The watcher looks at the device while anything is queued, and hands
    // a lost device's blocks back at once.
    wake_.notify_all();
  }

  void Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!queue_.empty()) CompleteFront();
    carryLength_ = 0;
    resampler_.Start(format_.rate, have_.freq);
  }

  void Close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is queued; what stays of the last frame is dropped, so the
    // next open starts clean.
    carryLength_ = 0;
    resampler_.Start(format_.rate, have_.freq);
  }

  void PlayerPlay(const PlayerSound& sound) override {
    const int frameBytes = sound.format.channels * (sound.format.bits / 8);
    std::lock_guard<std::mutex> lock(mutex_);
    player_.samples = sound.samples;
    player_.frames = sound.bytes / static_cast<std::size_t>(frameBytes);
    player_.position = 0;
    player_.rate = sound.format.rate;
    player_.bits = sound.format.bits;
    player_.channels = sound.format.channels;
    player_.loop = sound.loop;
    player_.active = player_.frames > 0;
    player_.resampler.Start(sound.format.rate, have_.freq);
  }

  void PlayerStop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    player_.active = false;
    player_.samples = nullptr;
  }

  void Beep(const int16_t* samples, std::size_t count, int rate) override {
    std::lock_guard<std::mutex> lock(mutex_);
    beep_.samples = reinterpret_cast<const uint8_t*>(samples);
    beep_.frames = count;
    beep_.position = 0;
    beep_.rate = rate;
    beep_.bits = 16;
    beep_.channels = 1;
    beep_.loop = false;
    beep_.active = count > 0;
    beep_.resampler.Start(rate, have_.freq);
  }

 private:
  // Whether `device` is open and playing; SDL marks a device that went
  // away as stopped, and any id as stopped once its audio part is shut
  // down. Takes no lock of SDL's, so the watcher may ask with ours held.
  static bool DeviceAlive(SDL_AudioDeviceID device) {
    return device != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0 &&
           SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
  }

  // Opens the device SDL offers and starts it; any old one is closed
  // already.
  bool OpenDevice(std::string* why) {
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDevicePeriodFrames;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device == 0) {
      if (why) *why = SDL_GetError();
      return false;
    }
    // The format is fixed (SDL converts when the card wants another), so
    // only the rate and the channel count can differ from what was asked.
    if (have.freq <= 0 || have.channels == 0) {
      if (why) *why = "the sound device reports no usable format";
      SDL_CloseAudioDevice(device);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      device_ = device;
      have_ = have;
      lost_ = false;
      saidLost_ = false;
      resampler_.Start(format_.rate, have_.freq);
      // A tone that was playing goes on on the new device at its pitch.
      player_.resampler.Start(player_.rate, have_.freq);
      beep_.resampler.Start(beep_.rate, have_.freq);
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
  }

  // Closes the device, if one is open. Never with our lock held: closing
  // waits for SDL's thread, which may be waiting for the lock in Fill.
  void CloseDevice() {
    SDL_AudioDeviceID device = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      device = device_;
      device_ = 0;
    }
    if (device != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_CloseAudioDevice(device);
  }

  // One line per lost device; the caller holds the lock. SDL shut down
  // under us (the window's end) is no loss to speak of.
  void SayLost() {
    if (saidLost_ || SDL_WasInit(SDL_INIT_AUDIO) == 0) return;
    saidLost_ = true;
    std::fprintf(stderr,
                 "ligafala: the sound device went away; the next sound goes to whichever "
                 "device opens then\n");
  }

  // The watcher's thread: sleeps while nothing is queued; otherwise looks
  // at the device every kWatchPeriod, and hands every block back once the
  // device is gone (blocks written after that come back as they arrive).
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      if (!lost_ && DeviceAlive(device_)) {
        wake_.wait_for(lock, kWatchPeriod);
        continue;
      }
      if (!lost_) {
        lost_ = true;
        SayLost();
      }
      while (!queue_.empty()) CompleteFront();
      carryLength_ = 0;
      resampler_.Start(format_.rate, have_.freq);
    }
  }

  // Hands the front block back; called with the lock held.
  void CompleteFront() {
    WaveBlock* block = queue_.front();
    queue_.pop_front();
    offset_ = 0;
    completion_.BlockDone(block);
  }

  // The next frame of the queued blocks, read across block boundaries (a
  // frame may straddle two blocks). A block is handed back as soon as its
  // last byte is taken.
  bool PullQueued(StereoFrame* frame) {
    uint8_t bytes[4];
    int have = carryLength_;
    std::memcpy(bytes, carry_, static_cast<std::size_t>(have));
    while (have < frameBytes_) {
      while (!queue_.empty() && offset_ >= queue_.front()->length) CompleteFront();
      if (queue_.empty()) {
        std::memcpy(carry_, bytes, static_cast<std::size_t>(have));
        carryLength_ = have;
        return false;
      }
      const WaveBlock* block = queue_.front();
      const auto take = std::min<uint32_t>(static_cast<uint32_t>(frameBytes_ - have),
                                           block->length - offset_);
      std::memcpy(bytes + have, block->data + offset_, take);
      offset_ += take;
      have += static_cast<int>(take);
    }
    carryLength_ = 0;
    while (!queue_.empty() && offset_ >= queue_.front()->length) CompleteFront();
    *frame = DecodeFrame(bytes, format_.bits, format_.channels);
    return true;
  }

  static void Callback(void* userdata, Uint8* stream, int length) {
    static_cast<SdlAudio*>(userdata)->Fill(reinterpret_cast<int16_t*>(stream),
                                           length / static_cast<int>(sizeof(int16_t)));
  }

  // Called by SDL with its own lock held; ours is taken inside it, never
  // the other way round.
  void Fill(int16_t* out, int samples) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int channels = have_.channels;
    const int frames = samples / channels;
    bool audible = false;
    for (int i = 0; i < frames; ++i) {
      StereoFrame sum;
      if (frameBytes_ > 0) {
        StereoFrame frame;
        if (resampler_.Next(&frame, [this](StereoFrame* f) { return PullQueued(f); })) sum = frame;
      }
      player_.Mix(&sum);
      beep_.Mix(&sum);
      const int16_t left = ToSample(sum.left);
      const int16_t right = ToSample(sum.right);
      audible = audible || left != 0 || right != 0;
      int16_t* at = out + i * channels;
      if (channels == 1) {
        at[0] = static_cast<int16_t>((left + right) / 2);
      } else {
        at[0] = left;
        at[1] = right;
        for (int c = 2; c < channels; ++c) at[c] = 0;
      }
    }
    std::fill(out + frames * channels, out + samples, int16_t{0});
    if (AudioPeriodProbe probe = sdlAudio.probe.load(); probe != nullptr) probe(audible);
  }

  static int16_t ToSample(float value) {
    const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
  }

  AudioCompletion& completion_;
  bool started_ = false;
  // Everything below is shared by the program's threads, SDL's callback
  // and the watcher, and touched only with the lock held.
  std::mutex mutex_;
  std::condition_variable wake_;  // the watcher's: a block queued, or the end
  bool stopping_ = false;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  bool lost_ = false;      // the device went away; its blocks come straight back
  bool saidLost_ = false;  // the loss has been said on standard error
  WaveFormat format_;
  int frameBytes_ = 0;  // 0 until the first open: nothing to read yet
  std::deque<WaveBlock*> queue_;
  uint32_t offset_ = 0;  // bytes of the front block already taken
  uint8_t carry_[4] = {};
  int carryLength_ = 0;  // bytes of a frame begun in an earlier block
  Resampler resampler_;
  MemoryVoice player_;
  MemoryVoice beep_;
  std::thread watcher_;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeSdlAudio(AudioCompletion& completion, std::string* why) {
  auto audio = std::make_unique<SdlAudio>(completion);
  if (!audio->Start(why)) return nullptr;
  return audio;
}

void SetAudioPeriodProbe(AudioPeriodProbe probe) { sdlAudio.probe.store(probe); }

}  // namespace platform
