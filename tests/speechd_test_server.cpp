#include "tests/speechd_test_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/process_group.h"
#include "tests/spawn_in_group.h"

namespace testing_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

std::string PrivateSpeechdAddress(const fs::path& folder) {
  return "unix_socket:" + (folder / "sock").string();
}

fs::path PrivateSpeechdSound(const fs::path& folder) { return folder / "out.raw"; }

pid_t StartPrivateSpeechd(const fs::path& folder, std::string* why,
                          const PrivateSpeechdOptions& options) {
  if (access("/usr/bin/speech-dispatcher", X_OK) != 0) {
    *why = "speech-dispatcher is not installed (Debian: speech-dispatcher, "
           "speech-dispatcher-espeak-ng)";
    return -1;
  }
  std::error_code failed;
  fs::create_directories(folder / "run");
  fs::copy("/etc/speech-dispatcher", folder / "conf", fs::copy_options::recursive, failed);
  if (failed) {
    *why = "the configuration in /etc/speech-dispatcher cannot be copied";
    return -1;
  }
  // Only espeak-ng, the module every Debian installation of the server
  // has, so the voices are the same wherever it runs.
  Put(folder / "conf/speechd.conf",
      Slurp(folder / "conf/speechd.conf") +
          "\nAudioOutputMethod \"" + std::string(options.pulseServer.empty() ? "alsa" : "pulse") +
          "\"\nAddModule \"espeak-ng\" \"sd_espeak-ng\" "
          "\"espeak-ng.conf\"\nDefaultModule espeak-ng\n");
  // The espeak-ng data without its voice variants: the module then lists
  // about a hundred voices instead of thirteen thousand, which the client
  // library reads slowly (very slowly under the sanitizers).
  const fs::path data = "/usr/lib/x86_64-linux-gnu/espeak-ng-data";
  const fs::path copy = folder / "espeak" / "espeak-ng-data";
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
  Put(folder / "asound.conf", "pcm.!default {\n  type file\n  slave { pcm { type null } }\n"
                              "  file \"" + PrivateSpeechdSound(folder).string() +
                                  "\"\n  format \"raw\"\n}\n");

  std::vector<std::string> env = {"ALSA_CONFIG_PATH=" + (folder / "asound.conf").string(),
                                  "XDG_RUNTIME_DIR=" + (folder / "run").string(),
                                  "HOME=" + folder.string()};
  if (fs::exists(data) && !options.allVoices) {
    env.push_back("ESPEAK_DATA_PATH=" + (folder / "espeak").string());
  }
  if (!options.pulseServer.empty()) env.push_back("PULSE_SERVER=" + options.pulseServer);
  const std::string log = (folder / "log").string();
  const pid_t pid = SpawnInGroup(
      "/usr/bin/speech-dispatcher",
      {"speech-dispatcher", "-s", "-t", "0", "-C", (folder / "conf").string(), "-c", "unix_socket",
       "-S", (folder / "sock").string(), "-P", (folder / "pid").string(), "-l", "1"},
      env, -1, log);
  if (pid < 0) {
    *why = "speech-dispatcher cannot be started";
    return -1;
  }
  // Its socket appears once it listens; ten seconds is far more than it
  // takes.
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(folder / "sock")) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid || Clock::now() > giveUp) {
      *why = "speech-dispatcher did not come up: " + Slurp(log);
      StopProcessGroup(pid, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pid;
}

}  // namespace testing_support
