#include "platform/espeak_engine.h"

#ifdef TALMAR_HAVE_ESPEAK

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/riff_wave.h"
#include "platform/speechd_client.h"
#include "platform/wave_out.h"
#include "platform/window.h"

#endif

namespace platform {

#ifndef TALMAR_HAVE_ESPEAK

bool EspeakBuilt() { return false; }

std::unique_ptr<EspeakEngine> EspeakStart(std::string* why) {
  if (why != nullptr) *why = "this build has no espeak-ng library";
  return nullptr;
}

#else

namespace {

using Clock = std::chrono::steady_clock;

// The library hands its samples over in pieces of this many milliseconds:
// short, so the first piece reaches the device soon after Speak.
constexpr int kPieceMs = 20;
// How long a request to the engine's thread (a voice, a rate) may take.
constexpr int kRequestMs = 5000;
// How long an utterance waits for the sound device while the program's own
// sounds hold it.
constexpr int kDeviceWaitMs = 2000;
// How long letting the engine go waits for its thread to leave the sound
// device. A purged utterance lets go within one piece; the bound only
// keeps a library that hangs from holding the program's end.
constexpr int kLetGoMs = 2000;
// Unfinished speech with no progress for this long is a stalled engine.
constexpr int kStallMs = 3000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// One piece of samples on its way through the device.
struct Piece {
  std::vector<uint8_t> bytes;
  WaveBlock block;
  bool back = false;  // the device handed it back
};

// The library, started once for the life of the process: it cannot be
// ended and started again (its third start after an end hangs), so its
// thread stays, waiting for work, until the process ends.
class Engine final : public EspeakEngine {
 public:
  Engine() : thread_([this] { Run(); }) { thread_.detach(); }

  // Waits for the library to start on the engine's thread.
  bool Started(std::string* why) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::milliseconds(kRequestMs),
                        [this] { return startResult_ != 0; })) {
      if (why != nullptr) *why = "espeak-ng did not start in time";
      return false;
    }
    if (startResult_ < 0 && why != nullptr) *why = "espeak-ng cannot be started (no voice data?)";
    return startResult_ > 0;
  }

  const std::vector<EspeakVoice>& Voices() override { return voices_; }

  bool SelectVoice(const EspeakVoice& voice) override {
    return Request([identifier = voice.identifier] {
      return espeak_SetVoiceByName(identifier.c_str()) == EE_OK;
    });
  }

  bool SetRate(int wordsPerMinute) override {
    const int rate = std::clamp(wordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
    return Request([rate] { return espeak_SetParameter(espeakRATE, rate, 0) == EE_OK; });
  }

  bool RenderToFile(const std::string& hostPath) override {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (file_ != nullptr) return false;
    file_ = std::fopen(hostPath.c_str(), "wb");
    if (file_ == nullptr) return false;
    uint8_t header[kRiffWaveHeaderBytes];
    WriteRiffWaveHeader(header, 1, sampleRate_, 16, 0);
    fileBytes_ = 0;
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
  }

  void CloseFile() override {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (file_ == nullptr) return;
    uint8_t header[kRiffWaveHeaderBytes];
    WriteRiffWaveHeader(header, 1, sampleRate_, 16, fileBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    std::fclose(file_);
    file_ = nullptr;
  }

  bool Speak(std::string_view utf8) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (startResult_ <= 0) return false;
    texts_.push_back({std::string(utf8), generation_});
    if (complete_) progressMs_ = NowMs();
    complete_ = false;
    wake_.notify_all();
    return true;
  }

  void Purge() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      texts_.clear();
      // Texts dropped before the engine's thread took them up will never
      // set the event; one it is saying sets it as soon as it lets go.
      if (!saying_) {
        complete_ = true;
        wake_.notify_all();
      }
    }
    // Every piece comes back at once; what the library makes after this
    // belongs to the old generation and is not written. A thread stuck
    // inside the sound device does not hold the program here.
    std::unique_lock<std::timed_mutex> lock(deviceMutex_, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(kLetGoMs))) {
      stuck_ = true;
      return;
    }
    if (deviceOpen_) WaveOutReset(device_);
  }

  bool Stalled() override {
    if (stuck_) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!complete_ && NowMs() - progressMs_ > kStallMs) stuck_ = true;
    return stuck_;
  }

  bool WaitComplete(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                          [this] { return complete_; });
  }

 private:
  struct Text {
    std::string utf8;
    uint64_t generation;
  };

  // Runs `call` on the engine's thread and waits for its answer. The call
  // owns what it uses, so one that answers too late harms nothing.
  bool Request(std::function<bool()> call) {
    struct Answer {
      bool done = false;
      bool result = false;
    };
    auto answer = std::make_shared<Answer>();
    std::unique_lock<std::mutex> lock(mutex_);
    if (startResult_ <= 0) return false;
    requests_.push_back([this, answer, call = std::move(call)] {
      const bool ok = call();
      std::lock_guard<std::mutex> done(mutex_);
      answer->result = ok;
      answer->done = true;
      wake_.notify_all();
    });
    wake_.notify_all();
    if (wake_.wait_for(lock, std::chrono::milliseconds(kRequestMs), [&] { return answer->done; })) {
      return answer->result;
    }
    return false;
  }

  // ---- on the engine's thread ----

  void Run() {
    // Unusable voice data makes the library fail instead of ending the
    // whole program behind its back.
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kPieceMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate > 0) {
      espeak_SetSynthCallback(&Engine::Synthesized);
      ListVoices();
      espeak_VOICE brazilian{};
      brazilian.languages = "pt-br";
      espeak_SetVoiceByProperties(&brazilian);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sampleRate_ = rate > 0 ? rate : 22050;
      startResult_ = rate > 0 ? 1 : -1;
      complete_ = true;
    }
    wake_.notify_all();
    if (rate <= 0) return;

    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {  // for the life of the process
      wake_.wait(lock, [this] { return !requests_.empty() || !texts_.empty(); });
      if (!requests_.empty()) {
        std::function<void()> request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        request();
        lock.lock();
        continue;
      }
      Text text = std::move(texts_.front());
      texts_.pop_front();
      saying_ = true;
      progressMs_ = NowMs();
      lock.unlock();
      Say(text);
      lock.lock();
      saying_ = false;
      if (texts_.empty()) {
        complete_ = true;
        wake_.notify_all();
        // A program waiting for its next message looks again at once.
        WakeMessageWait();
      }
    }
  }

  void ListVoices() {
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
      const espeak_VOICE& voice = *list[i];
      const std::string identifier = voice.identifier != nullptr ? voice.identifier : "";
      if (identifier.rfind("mb/", 0) == 0) continue;
      // The languages are pairs of a priority byte and a name; the first
      // is the voice's own.
      const char* language = voice.languages != nullptr && voice.languages[0] != 0
                                 ? voice.languages + 1
                                 : "";
      voices_.push_back({voice.name != nullptr ? voice.name : "", identifier, language});
    }
    std::stable_partition(voices_.begin(), voices_.end(), [](const EspeakVoice& voice) {
      return IsBrazilianPortuguese(voice.language);
    });
  }

  uint64_t CurrentGeneration() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
  }

  void Say(const Text& text) {
    if (text.generation != CurrentGeneration()) return;
    speaking_ = text.generation;
    espeak_Synth(text.utf8.c_str(), text.utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                 nullptr, this);
    // The utterance ends when its last piece has been played, or at once
    // when it was purged (the reset handed every piece back).
    std::unique_lock<std::mutex> lock(piecesMutex_);
    piecesBack_.wait(lock, [this] { return outstanding_ == 0; });
    lock.unlock();
    std::lock_guard<std::timed_mutex> device(deviceMutex_);
    if (deviceOpen_) {
      WaveOutClose(device_);
      deviceOpen_ = false;
    }
    pieces_.clear();
  }

  static int Synthesized(short* samples, int count, espeak_EVENT* events) {
    auto* engine = events != nullptr ? static_cast<Engine*>(events->user_data) : nullptr;
    if (engine == nullptr) return 0;
    return engine->Take(samples, count) ? 0 : 1;
  }

  // False ends the synthesis: the text was purged.
  bool Take(const short* samples, int count) {
    if (speaking_ != CurrentGeneration()) return false;
    progressMs_ = NowMs();
    if (samples == nullptr || count <= 0) return true;
    const auto bytes = static_cast<std::size_t>(count) * 2;
    {
      std::lock_guard<std::mutex> lock(fileMutex_);
      if (file_ != nullptr) {
        std::fwrite(samples, 1, bytes, file_);
        fileBytes_ += static_cast<uint32_t>(bytes);
        return true;
      }
    }
    std::unique_lock<std::timed_mutex> lock(deviceMutex_);
    // Looked at again under the device's lock: a purge that began since
    // has reset, or is about to reset, the device, and this piece must not
    // slip in after it.
    if (speaking_ != CurrentGeneration() || !OpenDevice(lock)) return false;
    Piece& piece = pieces_.emplace_back();
    piece.bytes.assign(reinterpret_cast<const uint8_t*>(samples),
                       reinterpret_cast<const uint8_t*>(samples) + bytes);
    piece.block.data = piece.bytes.data();
    piece.block.length = static_cast<uint32_t>(bytes);
    piece.block.user = reinterpret_cast<uint64_t>(&piece);
    if (WaveOutPrepare(device_, &piece.block) != kWaveOk) return false;
    {
      std::lock_guard<std::mutex> held(piecesMutex_);
      ++outstanding_;
    }
    if (WaveOutWrite(device_, &piece.block) != kWaveOk) {
      std::lock_guard<std::mutex> held(piecesMutex_);
      --outstanding_;
      return false;
    }
    return true;
  }

  // Opens the device for this utterance, waiting while the program's own
  // sounds hold it; the caller holds the device lock. False when the text
  // was purged meanwhile or the device cannot be had.
  bool OpenDevice(std::unique_lock<std::timed_mutex>& lock) {
    if (deviceOpen_) return true;
    const auto giveUp = Clock::now() + std::chrono::milliseconds(kDeviceWaitMs);
    for (;;) {
      const int result = WaveOutOpen({sampleRate_, 16, 1}, &device_, &Engine::PieceBack, this);
      if (result == kWaveOk) {
        deviceOpen_ = true;
        return true;
      }
      if (result != kWaveAllocated || Clock::now() > giveUp) return false;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.lock();
      if (speaking_ != CurrentGeneration()) return false;
    }
  }

  // On the device's thread, with its lock held.
  static void PieceBack(void* context, WaveBlock* block) {
    auto* engine = static_cast<Engine*>(context);
    auto* piece = reinterpret_cast<Piece*>(block->user);
    engine->progressMs_ = NowMs();
    std::lock_guard<std::mutex> lock(engine->piecesMutex_);
    piece->back = true;
    if (engine->outstanding_ > 0) --engine->outstanding_;
    engine->piecesBack_.notify_all();
  }

  // The program's side: requests, texts, the purge generation, the
  // speak-complete event.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> requests_;
  std::deque<Text> texts_;
  uint64_t generation_ = 0;
  bool complete_ = true;
  bool saying_ = false;  // the engine's thread is inside Say, device and all
  int startResult_ = 0;  // 0 starting, 1 started, -1 failed
  int sampleRate_ = 22050;
  std::vector<EspeakVoice> voices_;  // written before the start is reported

  // The engine thread's own.
  uint64_t speaking_ = 0;  // the generation of the text being synthesized

  // When the engine last got on: a text taken up, samples made or played.
  std::atomic<int64_t> progressMs_{0};
  std::atomic<bool> stuck_{false};

  // The device: opened by the engine's thread, reset by Purge.
  std::timed_mutex deviceMutex_;
  bool deviceOpen_ = false;
  WaveHandle device_ = 0;
  std::list<Piece> pieces_;  // stable addresses while the device has them

  // Pieces the device still holds; a leaf lock, taken on the device's thread.
  std::mutex piecesMutex_;
  std::condition_variable piecesBack_;
  int outstanding_ = 0;

  std::mutex fileMutex_;
  std::FILE* file_ = nullptr;
  uint32_t fileBytes_ = 0;

  std::thread thread_;  // last, so it starts after everything it uses
};

// What EspeakStart hands out: the one engine, purged and its file closed
// when the handle goes. The handle goes only once the engine's thread has
// closed the sound device: at the program's end the sound layer is taken
// down right after, and must not find that thread still inside it.
class Handle final : public EspeakEngine {
 public:
  explicit Handle(Engine& engine) : engine_(engine) {}
  ~Handle() override {
    engine_.Purge();
    engine_.WaitComplete(kLetGoMs);
    engine_.CloseFile();
  }
  const std::vector<EspeakVoice>& Voices() override { return engine_.Voices(); }
  bool SelectVoice(const EspeakVoice& voice) override { return engine_.SelectVoice(voice); }
  bool SetRate(int wordsPerMinute) override { return engine_.SetRate(wordsPerMinute); }
  bool RenderToFile(const std::string& hostPath) override { return engine_.RenderToFile(hostPath); }
  void CloseFile() override { engine_.CloseFile(); }
  bool Speak(std::string_view utf8) override { return engine_.Speak(utf8); }
  void Purge() override { engine_.Purge(); }
  bool WaitComplete(int timeoutMs) override { return engine_.WaitComplete(timeoutMs); }
  bool Stalled() override { return engine_.Stalled(); }

 private:
  Engine& engine_;
};

}  // namespace

bool EspeakBuilt() { return true; }

std::unique_ptr<EspeakEngine> EspeakStart(std::string* why) {
  static Engine* const engine = new Engine;
  if (!engine->Started(why)) return nullptr;
  return std::make_unique<Handle>(*engine);
}

#endif

}  // namespace platform
