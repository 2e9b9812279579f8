// A private speech-dispatcher for one test suite: its own configuration and
// socket in a temporary folder, the espeak-ng output module, and ALSA told
// to write the sound into a file through its null device. It never meets
// the user's own server: clients reach it through SPEECHD_ADDRESS.
// ALSA's null device takes sound as fast as it comes, so the server
// "speaks" as fast as it synthesizes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

class PrivateSpeechd {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the server; Running() tells whether it came up, Why() why not.
  PrivateSpeechd() { Start(); }
  ~PrivateSpeechd() { Stop(); }
  PrivateSpeechd(const PrivateSpeechd&) = delete;
  PrivateSpeechd& operator=(const PrivateSpeechd&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Why() const { return why_; }
  // The value of SPEECHD_ADDRESS that reaches it.
  std::string Address() const { return "unix_socket:" + folder_ / "sock"; }
  // Bytes of sound written so far.
  std::size_t SoundBytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(folder_ / "out.raw", ignored);
    return ignored ? 0 : static_cast<std::size_t>(size);
  }

  // Ends the server and its output modules, as if it had crashed.
  void Kill() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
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
    const std::string sound = folder_ / "out.raw";
    // The espeak-ng data without its voice variants: the module then lists
    // about a hundred voices instead of thirteen thousand, which the
    // client library reads slowly (very slowly under the sanitizers).
    const fs::path data = "/usr/lib/x86_64-linux-gnu/espeak-ng-data";
    const fs::path copy = fs::path(folder_ / "espeak") / "espeak-ng-data";
    fs::create_directories(copy / "voices");
    for (const auto& entry : fs::directory_iterator(data, failed)) {
      if (entry.path().filename() != "voices") {
        fs::create_symlink(entry.path(), copy / entry.path().filename(), failed);
      }
    }
    for (const auto& entry : fs::directory_iterator(data / "voices", failed)) {
      if (entry.path().filename() != "!v") {
        fs::create_symlink(entry.path(), copy / "voices" / entry.path().filename(), failed);
      }
    }
    WriteFile(folder_ / "asound.conf", "pcm.!default {\n  type file\n  slave { pcm { type null } }\n"
                                       "  file \"" + sound + "\"\n  format \"raw\"\n}\n");

    std::vector<std::string> env = {"ALSA_CONFIG_PATH=" + folder_ / "asound.conf",
                                    "XDG_RUNTIME_DIR=" + folder_ / "run",
                                    "HOME=" + folder_.path()};
    if (fs::exists(data)) env.push_back("ESPEAK_DATA_PATH=" + folder_ / "espeak");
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
  }

  TempDir folder_;
  std::string why_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
