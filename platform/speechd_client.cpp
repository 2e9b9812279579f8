#include "platform/speechd_client.h"

#include <cctype>
#include <string>

#ifdef TALMAR_HAVE_SPEECHD

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libspeechd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/window.h"

#endif

namespace platform {

bool IsBrazilianPortuguese(std::string_view language) {
  if (language.size() != 5) return false;
  std::string lower;
  for (const char c : language) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "pt-br" || lower == "pt_br";
}

#ifndef TALMAR_HAVE_SPEECHD

int64_t SpeechdLastCancelNanos() { return 0; }

bool SpeechdBuilt() { return false; }

std::unique_ptr<SpeechdClient> SpeechdConnect(std::string* why) {
  if (why != nullptr) *why = "this build has no speech-dispatcher client (libspeechd)";
  return nullptr;
}

#else

namespace {

using Clock = std::chrono::steady_clock;

// How long one request may wait for the server's answer. Listing voices
// makes the server go through every module's voices, thousands of them.
constexpr int kAnswerMs = 3000;
constexpr int kVoiceListMs = 30000;
// A text handed over with nothing else being spoken begins within this
// time, or the voice is taken as stalled (an output module that died
// leaves the server taking texts and saying nothing).
constexpr int kBeginMs = 3000;
// A text that began ends within kBeginMs plus this much per character: far
// more than the slowest rate of any voice takes (80 words per minute is
// about 125 ms a character).
constexpr int kPerCharacterMs = 250;
// A cancel is answered and confirmed by its notification within this time
// (a few milliseconds from a healthy server).
constexpr int kCancelMs = 1000;

class Client;
void OnBegin(size_t messageId, size_t, SPDNotificationType);
void OnEnd(size_t messageId, size_t, SPDNotificationType);
void OnCancel(size_t messageId, size_t, SPDNotificationType);

// The client the notifications of libspeechd's thread go to. The lock is
// held while one is handled, so a client is never ended in the middle.
std::mutex gActiveMutex;
Client* gActive = nullptr;
std::atomic<int64_t> gLastCancel{0};
uint32_t gLastConnection = 0;

// Voice lists already taken, by server address.
std::mutex gVoiceCacheMutex;
std::map<std::string, std::vector<SpeechdVoice>> gVoiceCache;

// Cuts the connection when a request waits longer than its bound: the
// waiting call then fails at once instead of hanging the program.
class Watchdog {
 public:
  explicit Watchdog(int socket) : socket_(socket), thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Arm(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = Clock::now() + std::chrono::milliseconds(ms);
    armed_ = true;
    wake_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }
  bool Fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      if (Clock::now() < deadline_) {
        wake_.wait_until(lock, deadline_);
        continue;
      }
      fired_ = true;
      armed_ = false;
      shutdown(socket_, SHUT_RDWR);
    }
  }

  const int socket_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Clock::time_point deadline_;
  bool armed_ = false;
  bool fired_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last, so it starts after everything it uses
};

std::string AddressKey() {
  const char* address = std::getenv("SPEECHD_ADDRESS");
  return address != nullptr ? address : "";
}

class Client final : public SpeechdClient {
 public:
  Client(SPDConnection* connection, int socketCopy, uint32_t number)
      : connection_(connection), socket_(socketCopy), number_(number), watchdog_(socketCopy) {}

  ~Client() override {
    {
      std::lock_guard<std::mutex> lock(gActiveMutex);
      if (gActive == this) gActive = nullptr;
    }
    // A server given up is not asked to say goodbye: a frozen one would
    // hold the program until the bound.
    if (Lost()) shutdown(socket_, SHUT_RDWR);
    watchdog_.Arm(kAnswerMs);
    spd_close(connection_);
    watchdog_.Disarm();
    close(socket_);
  }

  uint32_t Connection() const override { return number_; }

  // Asks for the server's notifications; false when it will not give them.
  bool Start() {
    connection_->callback_begin = OnBegin;
    connection_->callback_end = OnEnd;
    connection_->callback_cancel = OnCancel;
    return Request([&] {
      return spd_set_notification_on(connection_, SPD_BEGIN) == 0 &&
             spd_set_notification_on(connection_, SPD_END) == 0 &&
             spd_set_notification_on(connection_, SPD_CANCEL) == 0;
    });
  }

  const std::vector<SpeechdVoice>& Voices() override {
    if (voicesTaken_) return voices_;
    voicesTaken_ = true;
    const std::string key = AddressKey();
    {
      std::lock_guard<std::mutex> lock(gVoiceCacheMutex);
      const auto cached = gVoiceCache.find(key);
      if (cached != gVoiceCache.end()) return voices_ = cached->second;
    }
    if (Lost()) return voices_;
    watchdog_.Arm(kVoiceListMs);
    char** modules = spd_list_modules(connection_);
    for (int m = 0; modules != nullptr && modules[m] != nullptr; ++m) {
      if (spd_set_output_module(connection_, modules[m]) != 0) continue;
      SPDVoice** list = spd_list_synthesis_voices(connection_);
      for (int v = 0; list != nullptr && list[v] != nullptr; ++v) {
        const SPDVoice& voice = *list[v];
        voices_.push_back({modules[m], voice.name != nullptr ? voice.name : "",
                           voice.language != nullptr ? voice.language : "",
                           voice.variant != nullptr ? voice.variant : ""});
      }
      if (list != nullptr) free_spd_voices(list);
    }
    if (modules != nullptr) free_spd_modules(modules);
    watchdog_.Disarm();
    std::stable_partition(voices_.begin(), voices_.end(), [](const SpeechdVoice& voice) {
      return IsBrazilianPortuguese(voice.language);
    });
    // A list cut short by a server that stopped answering is not kept.
    if (!Lost()) {
      std::lock_guard<std::mutex> lock(gVoiceCacheMutex);
      gVoiceCache[key] = voices_;
    }
    return voices_;
  }

  bool SelectVoice(const SpeechdVoice& voice) override {
    return Request([&] {
      return spd_set_output_module(connection_, voice.module.c_str()) == 0 &&
             spd_set_synthesis_voice(connection_, voice.name.c_str()) == 0;
    });
  }

  bool SetRate(int rate) override {
    return Request([&] { return spd_set_voice_rate(connection_, std::clamp(rate, -100, 100)) == 0; });
  }

  bool SetPitch(int pitch) override {
    return Request(
        [&] { return spd_set_voice_pitch(connection_, std::clamp(pitch, -100, 100)) == 0; });
  }

  bool UseUsersVoiceInBrazilianPortuguese() override {
    return Request([&] {
      char* language = spd_get_language(connection_);
      const bool already = language != nullptr && IsBrazilianPortuguese(language);
      std::free(language);
      return already || spd_set_language(connection_, "pt-BR") == 0;
    });
  }

  bool Say(std::string_view utf8) override {
    if (Lost()) return false;
    // Counted before the server can answer: its notifications for the
    // text may come before spd_say returns.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back({Clock::now(), utf8.size(), false, {}});
    }
    const std::string text(utf8);
    const bool said = Request([&] { return spd_say(connection_, SPD_MESSAGE, text.c_str()) > 0; });
    if (!said) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!texts_.empty()) texts_.pop_back();
      refused_ = true;
      idle_.notify_all();
    }
    return said;
  }

  bool Cancel() override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCancelMs);
    if (Lost()) return false;
    watchdog_.Arm(kCancelMs);
    const bool answered = spd_cancel(connection_) == 0;
    watchdog_.Disarm();
    std::unique_lock<std::mutex> lock(mutex_);
    const bool confirmed =
        answered && idle_.wait_until(lock, deadline, [this] { return texts_.empty(); });
    if (!confirmed) stalled_ = true;
    return confirmed;
  }

  bool WaitIdle(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
      if (texts_.empty() || refused_) return true;
      lock.unlock();
      const bool lost = Lost();
      lock.lock();
      if (lost) {
        texts_.clear();
        return true;
      }
      if (Clock::now() >= deadline) return false;
      // The server's going away is seen at the next look, 10 ms at most.
      idle_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
  }

  bool Lost() override {
    if (watchdog_.Fired()) return true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (refused_ || Stalled()) return true;
    }
    pollfd hangup{socket_, POLLRDHUP, 0};
    return poll(&hangup, 1, 0) > 0 && (hangup.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  // On libspeechd's thread.
  // Texts are spoken in the order they were said, so each notification is
  // about the oldest unfinished one.
  void Notify(size_t messageId, SpeechdEvent event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto now = Clock::now();
      if (event == SpeechdEvent::kBegin) {
        for (Text& text : texts_) {
          if (!text.begun) {
            text.begun = true;
            text.begunAt = now;
            break;
          }
        }
      } else {
        if (!texts_.empty()) texts_.pop_front();
        lastFinished_ = now;
        idle_.notify_all();
      }
    }
    Message message;
    message.id = kMsgSpeechdEvent;
    message.toWindow = false;
    message.wparam = SpeechdEventWord(number_, event);
    message.lparam = static_cast<int64_t>(messageId);
    PostMessage(message);
  }

 private:
  template <typename Call>
  bool Request(Call call) {
    if (Lost()) return false;
    watchdog_.Arm(kAnswerMs);
    const bool ok = call();
    watchdog_.Disarm();
    return ok;
  }

  // With the lock held. Once stalled, always stalled: the client is given
  // up.
  bool Stalled() {
    if (stalled_ || texts_.empty()) return stalled_;
    const Text& oldest = texts_.front();
    const auto now = Clock::now();
    if (oldest.begun) {
      const auto longest = std::chrono::milliseconds(
          kBeginMs + kPerCharacterMs * static_cast<int64_t>(oldest.bytes));
      stalled_ = now - oldest.begunAt > longest;
    } else {
      // It could begin only once the one before it had ended.
      const auto handedOver = std::max(oldest.saidAt, lastFinished_);
      stalled_ = now - handedOver > std::chrono::milliseconds(kBeginMs);
    }
    return stalled_;
  }

  // A text said and not yet ended or cancelled.
  struct Text {
    Clock::time_point saidAt;
    std::size_t bytes;
    bool begun;
    Clock::time_point begunAt;
  };

  SPDConnection* const connection_;
  const int socket_;  // our own copy of the connection's socket
  const uint32_t number_;
  Watchdog watchdog_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Text> texts_;
  Clock::time_point lastFinished_;
  bool stalled_ = false;
  bool refused_ = false;
  bool voicesTaken_ = false;
  std::vector<SpeechdVoice> voices_;
};

void OnEvent(size_t messageId, SpeechdEvent event) {
  std::lock_guard<std::mutex> lock(gActiveMutex);
  if (gActive != nullptr) gActive->Notify(messageId, event);
}

void OnBegin(size_t messageId, size_t, SPDNotificationType) {
  OnEvent(messageId, SpeechdEvent::kBegin);
}
void OnEnd(size_t messageId, size_t, SPDNotificationType) { OnEvent(messageId, SpeechdEvent::kEnd); }
void OnCancel(size_t messageId, size_t, SPDNotificationType) {
  gLastCancel = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    Clock::now().time_since_epoch())
                    .count();
  OnEvent(messageId, SpeechdEvent::kCancel);
}

}  // namespace

int64_t SpeechdLastCancelNanos() { return gLastCancel; }

bool SpeechdBuilt() { return true; }

namespace {

// Opens a connection on a thread of its own and waits for it no longer than
// for any other answer: a server that accepts the connection but never
// answers (stopped, or hung) would otherwise hold the program for ever. A
// connection that comes after the wait was given up is closed by that
// thread.
SPDConnection* OpenWithinBound(std::string* why) {
  struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    SPDConnection* connection = nullptr;
    std::string error;
  };
  auto opening = std::make_shared<Opening>();
  std::thread([opening] {
    char* error = nullptr;
    SPDConnection* connection =
        spd_open2("ligafala", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    std::unique_lock<std::mutex> lock(opening->mutex);
    if (opening->abandoned) {
      lock.unlock();
      if (connection != nullptr) spd_close(connection);
    } else {
      opening->connection = connection;
      opening->error = error != nullptr ? error : "";
      opening->finished = true;
      opening->done.notify_all();
    }
    std::free(error);
  }).detach();
  std::unique_lock<std::mutex> lock(opening->mutex);
  if (!opening->done.wait_for(lock, std::chrono::milliseconds(kAnswerMs), [&] { return opening->finished; })) {
    opening->abandoned = true;
    if (why != nullptr) *why = "speech-dispatcher does not answer";
    return nullptr;
  }
  if (opening->connection == nullptr && why != nullptr) {
    *why = opening->error.empty() ? "speech-dispatcher cannot be reached" : opening->error;
  }
  return opening->connection;
}

}  // namespace

std::unique_ptr<SpeechdClient> SpeechdConnect(std::string* why) {
  // A server that goes away must make writes fail, not end the program.
  signal(SIGPIPE, SIG_IGN);
  SPDConnection* connection = OpenWithinBound(why);
  if (connection == nullptr) return nullptr;
  const int socketCopy = dup(connection->socket);
  if (socketCopy < 0) {
    spd_close(connection);
    if (why != nullptr) *why = "the connection to speech-dispatcher cannot be watched";
    return nullptr;
  }
  std::unique_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(gActiveMutex);
    client = std::make_unique<Client>(connection, socketCopy, ++gLastConnection);
    gActive = client.get();
  }
  if (!client->Start()) {
    if (why != nullptr) *why = "speech-dispatcher does not report the end of speech";
    return nullptr;
  }
  return client;
}

#endif

}  // namespace platform
