// A sound device that can be pulled out while it plays: SDL's disk driver
// writing into a pipe that the test reads. While the pipe is read the
// device plays at a card's pace; once the test closes its end, SDL's next
// write fails and SDL finds the device gone, as it finds a USB headset
// pulled out, by its own means.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/test_support.h"

namespace testing_support {

class PulledSoundDevice {
 public:
  // Makes the pipe at `pipePath` and points SDL's disk driver at it.
  explicit PulledSoundDevice(const std::string& pipePath)
      : env_({{"TALMAR_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", pipePath}}) {
    // A write into a pipe nobody reads must fail, not end the tests.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &savedPipeAction_);
    if (mkfifo(pipePath.c_str(), 0600) == 0) {
      reader_ = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (reader_ >= 0) drain_ = std::thread([this] { Drain(); });
  }

  ~PulledSoundDevice() {
    Pull();
    sigaction(SIGPIPE, &savedPipeAction_, nullptr);
  }

  PulledSoundDevice(const PulledSoundDevice&) = delete;
  PulledSoundDevice& operator=(const PulledSoundDevice&) = delete;

  bool ready() const { return reader_ >= 0; }

  // Waits until the device has played something audible, at most
  // `patienceMs`; false if it never did.
  bool WaitAudible(int patienceMs = 3000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (audible_.load() == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Pulls the device out: the pipe's reading end is closed.
  void Pull() {
    if (reader_ < 0) return;
    stop_ = true;
    drain_.join();
    close(reader_);
    reader_ = -1;
  }

  // Points SDL's next device at `path`, a plain file.
  static void NextDeviceWritesTo(const std::string& path) {
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  }

 private:
  void Drain() {
    char bytes[16384];
    while (!stop_.load()) {
      const ssize_t got = read(reader_, bytes, sizeof bytes);
      if (got <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] != 0) ++audible_;
      }
    }
  }

  ScopedEnv env_;
  struct sigaction savedPipeAction_ {};
  int reader_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> audible_{0};
  std::thread drain_;
};

}  // namespace testing_support
