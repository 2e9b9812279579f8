// A private PulseAudio sound server with one null sink, for tests and
// benchmarks that need sound to take its real time: the sink plays at the
// pace of a sound card, and its monitor, recorded through `parec`, tells
// when sound starts and stops. Clients reach it through PULSE_SERVER (SDL,
// speech-dispatcher and its output modules all follow it). Stopped, with
// the recorder, when the object goes. Needs nothing of GoogleTest.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/process_group.h"
#include "tests/spawn_in_group.h"

namespace testing_support {

class PrivatePulse {
 public:
  static constexpr int kRate = 22050;

  // Starts the server in `folder` (which must exist) and waits at most ten
  // seconds for its socket; Running() tells whether it came up, Why() why
  // not.
  explicit PrivatePulse(const std::filesystem::path& folder) : folder_(folder) {
    namespace fs = std::filesystem;
    if (access("/usr/bin/pulseaudio", X_OK) != 0) {
      why_ = "pulseaudio is not installed (Debian: pulseaudio, pulseaudio-utils)";
      return;
    }
    fs::create_directories(folder / "run");
    std::ofstream(folder / "default.pa")
        << "load-module module-native-protocol-unix socket=" << Socket()
        << " auth-anonymous=1\nload-module module-null-sink sink_name=nul rate=" << kRate
        << " channels=1\nset-default-sink nul\n";
    pid_ = SpawnInGroup("/usr/bin/pulseaudio",
                        {"pulseaudio", "-n", "-F", (folder / "default.pa").string(),
                         "--exit-idle-time=-1", "--daemonize=no", "--use-pid-file=no",
                         "--disallow-exit"},
                        {"XDG_RUNTIME_DIR=" + (folder / "run").string()}, -1,
                        (folder / "pulse.log").string());
    if (pid_ < 0) {
      why_ = "pulseaudio cannot be started";
      return;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(Socket())) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > giveUp) {
        std::ifstream in(folder / "pulse.log");
        why_ = "pulseaudio did not come up: " +
               std::string(std::istreambuf_iterator<char>(in), {});
        StopProcessGroup(pid_, 0);
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~PrivatePulse() {
    StopRecording();
    StopProcessGroup(pid_, 3000);
  }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Why() const { return why_; }
  // The value of PULSE_SERVER that reaches it.
  std::string Server() const { return "unix:" + Socket(); }

  // Records the sink's monitor from now until StopRecording (a recording
  // made before is dropped), each sample
  // with the moment it was played (on the steady clock). The moments are
  // those of the earliest-arriving stretch of samples, so they lag the
  // sink by the recorder's smallest latency, the same for every sample.
  bool StartRecording() {
    if (!Running() || recorder_ > 0) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      samples_.clear();
      anchor_ = 0;
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    recorder_ = SpawnInGroup(
        "/usr/bin/parec",
        {"parec", "-d", "nul.monitor", "--rate=" + std::to_string(kRate), "--channels=1",
         "--format=s16le", "--latency-msec=5", "--raw"},
        {"PULSE_SERVER=" + Server(), "XDG_RUNTIME_DIR=" + (folder_ / "run").string()},
        pipeEnds[1], (folder_ / "parec.log").string());
    close(pipeEnds[1]);
    if (recorder_ < 0) {
      close(pipeEnds[0]);
      return false;
    }
    reader_ = std::thread([this, in = pipeEnds[0]] { Read(in); });
    // The recorder's first samples mark that it listens.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SampleCount() == 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return SampleCount() > 0;
  }

  void StopRecording() {
    if (recorder_ <= 0) return;
    StopProcessGroup(recorder_, 1000);
    recorder_ = -1;
    if (reader_.joinable()) reader_.join();
  }

  std::size_t SampleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
  }

  // The steady-clock nanoseconds at which sample `n` was played.
  int64_t TimeOf(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return anchor_ + static_cast<int64_t>(n) * 1000000000 / kRate;
  }
  // The first sample played at or after `ns`.
  std::size_t SampleAt(int64_t ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ns <= anchor_) return 0;
    return static_cast<std::size_t>((ns - anchor_) * kRate / 1000000000);
  }

  // The first audible sample at or after sample `from` (SampleCount() when
  // none yet).
  std::size_t FirstSound(std::size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = from; i < samples_.size(); ++i) {
      if (Audible(samples_[i])) return i;
    }
    return samples_.size();
  }
  // The sample after the last audible one before a silence of at least
  // `silentMs` that begins at or after `from`: where sound stopped. A
  // silence still going on at the end of the recording counts once it is
  // that long. SampleCount() when there is none yet.
  std::size_t SilenceFrom(std::size_t from, int silentMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t needed = static_cast<std::size_t>(kRate) * silentMs / 1000;
    std::size_t quietSince = from;
    for (std::size_t i = from; i < samples_.size(); ++i) {
      if (Audible(samples_[i])) {
        quietSince = i + 1;
      } else if (i + 1 - quietSince >= needed) {
        return quietSince;
      }
    }
    return samples_.size();
  }
  // The samples from `from` up to `to` (or the end of the recording).
  std::vector<int16_t> Samples(std::size_t from, std::size_t to) {
    std::lock_guard<std::mutex> lock(mutex_);
    to = std::min(to, samples_.size());
    if (from >= to) return {};
    return {samples_.begin() + static_cast<std::ptrdiff_t>(from),
            samples_.begin() + static_cast<std::ptrdiff_t>(to)};
  }

  // Milliseconds of sound between two samples, counted in 10 ms frames
  // that hold an audible sample.
  double AudibleMs(std::size_t from, std::size_t to) {
    std::lock_guard<std::mutex> lock(mutex_);
    constexpr std::size_t kFrame = kRate / 100;
    to = std::min(to, samples_.size());
    int frames = 0;
    for (std::size_t i = from; i + kFrame <= to; i += kFrame) {
      if (std::any_of(samples_.begin() + static_cast<std::ptrdiff_t>(i),
                      samples_.begin() + static_cast<std::ptrdiff_t>(i + kFrame), Audible)) {
        ++frames;
      }
    }
    return frames * 10.0;
  }

 private:
  static bool Audible(int16_t sample) { return sample > 300 || sample < -300; }

  std::string Socket() const { return (folder_ / "psock").string(); }

  void Read(int in) {
    std::vector<char> buffer(4096);
    std::size_t pending = 0;  // a byte of a sample cut in two
    char carry = 0;
    for (;;) {
      const ssize_t got = read(in, buffer.data() + pending, buffer.size() - pending);
      if (got <= 0) break;
      const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
      if (pending != 0) buffer[0] = carry;
      const std::size_t bytes = pending + static_cast<std::size_t>(got);
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(buffer[i]) |
                                                (static_cast<uint8_t>(buffer[i + 1]) << 8)));
      }
      pending = bytes % 2;
      if (pending != 0) carry = buffer[bytes - 1];
      // The stretch that came soonest after being played fixes the clock.
      const int64_t anchor =
          now - static_cast<int64_t>(samples_.size()) * 1000000000 / kRate;
      if (anchor_ == 0 || anchor < anchor_) anchor_ = anchor;
    }
    close(in);
  }

  std::filesystem::path folder_;
  std::string why_;
  pid_t pid_ = -1;
  pid_t recorder_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  int64_t anchor_ = 0;
};

}  // namespace testing_support
