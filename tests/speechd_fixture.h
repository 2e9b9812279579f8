// A private speech-dispatcher for one test suite, in a temporary folder of
// its own; stopped with its output modules when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/process_group.h"
#include "tests/speechd_test_server.h"
#include "tests/test_support.h"

namespace testing_support {

class PrivateSpeechd {
 public:
  // Starts the server; Running() tells whether it came up, Why() why not.
  explicit PrivateSpeechd(const PrivateSpeechdOptions& options = {})
      : pid_(StartPrivateSpeechd(folder_.path(), &why_, options)) {}
  ~PrivateSpeechd() { StopProcessGroup(pid_, 3000); }
  PrivateSpeechd(const PrivateSpeechd&) = delete;
  PrivateSpeechd& operator=(const PrivateSpeechd&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Why() const { return why_; }
  // The value of SPEECHD_ADDRESS that reaches it.
  std::string Address() const { return PrivateSpeechdAddress(folder_.path()); }
  // Bytes of sound written so far.
  std::size_t SoundBytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(PrivateSpeechdSound(folder_.path()), ignored);
    return ignored ? 0 : static_cast<std::size_t>(size);
  }

  // Stops the server and its output modules where they are, as a hung
  // server would be, and lets them go on again.
  void Freeze() {
    if (pid_ > 0) kill(-pid_, SIGSTOP);
  }
  void Thaw() {
    if (pid_ > 0) kill(-pid_, SIGCONT);
  }

  // Kills the server's output modules (its children), as a voice that
  // crashes in the middle of speech; the server itself goes on.
  void KillModules() {
    if (pid_ <= 0) return;
    const std::string children = "/proc/" + std::to_string(pid_) + "/task/" +
                                 std::to_string(pid_) + "/children";
    std::ifstream in(children);
    for (pid_t child = 0; in >> child;) kill(child, SIGKILL);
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
  TempDir folder_;
  std::string why_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
