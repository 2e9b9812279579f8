// A private speech-dispatcher for one test suite: its own configuration and
// socket in a temporary folder, the espeak-ng output module, and ALSA told
// to write the sound into a file through its null device. It never meets
// the user's own server: clients reach it through SPEECHD_ADDRESS.
//
// Paced, the sound goes into a pipe that a thread here drains at the pace
// of a sound card, so the server speaks in real time and what it said, and
// when, can be looked at.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

class PrivateSpeechd {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the server; Running() tells whether it came up, Why() why not.
  explicit PrivateSpeechd(bool paced = false) : paced_(paced) { Start(); }
  ~PrivateSpeechd() { Stop(); }
  PrivateSpeechd(const PrivateSpeechd&) = delete;
  PrivateSpeechd& operator=(const PrivateSpeechd&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Why() const { return why_; }
  // The value of SPEECHD_ADDRESS that reaches it.
  std::string Address() const { return "unix_socket:" + folder_ / "sock"; }
  // Bytes of sound written so far (unpaced).
  std::size_t SoundBytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(folder_ / "out.raw", ignored);
    return ignored ? 0 : static_cast<std::size_t>(size);
  }

  // Paced: the moments the server's sound output last wrote and last
  // stopped writing audible samples, estimated at the writing end of the
  // pipe (what the pipe holds is taken off).
  Clock::time_point LastAudible() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAudible_;
  }
  bool AudibleSince(Clock::time_point since) { return LastAudible() >= since; }

  // Ends the server and its output modules, as if it had crashed.
  void Kill() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static constexpr int kBytesPerSecond = 22050 * 2;  // the module's 16-bit mono

  void Start() {
    namespace fs = std::filesystem;
    if (access("/usr/bin/speech-dispatcher", X_OK) != 0) {
      why_ = "speech-dispatcher is not installed (Debian: speech-dispatcher, "
             "speech-dispatcher-espeak-ng)";
      return;
    }
    std::error_code failed;
    fs::create_directories(folder_ / "run");
    fs::copy("/etc/speech-dispatcher", folder_ / "conf", fs::copy_options::recursive, failed);
    if (failed) {
      why_ = "the configuration in /etc/speech-dispatcher cannot be copied";
      return;
    }
    // Only espeak-ng, the module every Debian installation of the server
    // has, so the voices are the same wherever the tests run.
    std::string conf = ReadFile(folder_ / "conf/speechd.conf");
    conf += "\nAudioOutputMethod \"alsa\"\nAddModule \"espeak-ng\" \"sd_espeak-ng\" "
            "\"espeak-ng.conf\"\nDefaultModule espeak-ng\n";
    WriteFile(folder_ / "conf/speechd.conf", conf);
    const std::string sound = folder_ / (paced_ ? "out.fifo" : "out.raw");
    if (paced_ && mkfifo(sound.c_str(), 0600) != 0) {
      why_ = "no pipe for the paced sound";
      return;
    }
    WriteFile(folder_ / "asound.conf", "pcm.!default {\n  type file\n  slave { pcm { type null } }\n"
                                       "  file \"" + sound + "\"\n  format \"raw\"\n}\n");
    if (paced_) reader_ = std::thread([this, sound] { Drain(sound); });

    std::vector<std::string> env = {"ALSA_CONFIG_PATH=" + folder_ / "asound.conf",
                                    "XDG_RUNTIME_DIR=" + folder_ / "run",
                                    "HOME=" + folder_.path()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<std::string> args = {"speech-dispatcher", "-s", "-t", "0", "-C",
                                     folder_ / "conf", "-c", "unix_socket", "-S",
                                     folder_ / "sock", "-P", folder_ / "pid", "-l", "1"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so the server and its output modules end together.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = folder_ / "log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/usr/bin/speech-dispatcher", &actions, &attributes,
                                    argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      why_ = "speech-dispatcher cannot be started";
      return;
    }
    pid_ = pid;
    // Its socket appears once it listens; ten seconds is far more than it
    // takes.
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(folder_ / "sock")) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_ || Clock::now() > giveUp) {
        why_ = "speech-dispatcher did not come up: " + ReadFile(log);
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void Stop() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      const auto giveUp = Clock::now() + std::chrono::seconds(3);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > giveUp) {
          kill(-pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // The output modules may outlive it for a moment.
      kill(-pid_, SIGKILL);
      pid_ = -1;
    }
    if (reader_.joinable()) {
      stopping_ = true;
      // A reader still waiting for the server to open the pipe is let go by
      // opening it ourselves.
      const std::string fifo = folder_ / "out.fifo";
      const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      reader_.join();
      if (unblock >= 0) close(unblock);
    }
  }

  // Reads the pipe at the pace of a sound card and notes when the samples
  // written into it were audible.
  void Drain(const std::string& fifo) {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    // The smallest pipe, so the server can run ahead of the "card" little.
    fcntl(fd, F_SETPIPE_SZ, 4096);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    constexpr int kPieceBytes = kBytesPerSecond / 200;  // 5 ms
    std::vector<char> piece(kPieceBytes);
    auto next = Clock::now();
    while (!stopping_) {
      int held = 0;
      ioctl(fd, FIONREAD, &held);
      const ssize_t got = read(fd, piece.data(), piece.size());
      const auto now = Clock::now();
      if (got > 0) {
        bool audible = false;
        for (ssize_t i = 0; i + 1 < got; i += 2) {
          const int sample = static_cast<int16_t>(static_cast<uint8_t>(piece[i]) |
                                                  (static_cast<uint8_t>(piece[i + 1]) << 8));
          if (sample > 300 || sample < -300) audible = true;
        }
        if (audible) {
          // These samples were written when the pipe held what it holds
          // now behind them.
          const auto writtenAt = now - std::chrono::microseconds(int64_t{held} * 1000000 /
                                                                  kBytesPerSecond);
          std::lock_guard<std::mutex> lock(mutex_);
          lastAudible_ = writtenAt;
        }
        next += std::chrono::microseconds(int64_t{got} * 1000000 / kBytesPerSecond);
      } else {
        next = now + std::chrono::milliseconds(5);
      }
      if (next < now - std::chrono::milliseconds(50)) next = now;
      std::this_thread::sleep_until(next);
    }
    close(fd);
  }

  const bool paced_;
  TempDir folder_;
  std::string why_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  Clock::time_point lastAudible_{};
};

}  // namespace testing_support
