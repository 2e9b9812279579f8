// Prints how long the program takes from being started to its first sound,
// with its window, beside espeak-ng's command from being started to its
// first sound, measured in the same run on the same sound server. It starts
// a private X server (Xvfb) and a private PulseAudio whose null sink plays
// in real time; parec records the sink's monitor, and the first block with
// sound in it marks the moment. Prints figures; it judges nothing.
//
//   startup_bench COMMAND [TRIALS]
//
// COMMAND is the installed "ligafala" command (PREFIX/bin/ligafala). It is
// started with a home folder of its own: the first start makes the drive C:
// there and is reported apart; the later ones are the figure. The program
// on that drive is then also started directly, as the command itself does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/process_group.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRate = 44100;
// A sample above this (of 32767) is sound; the null sink's monitor gives
// exact zeros when nothing plays.
constexpr int kSoundLevel = 200;
constexpr int kStartBoundMs = 5000;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Starts `argv` with `env` as the leader of a process group of its own,
// its output to /dev/null unless `stdoutFd` is given. -1 when it failed.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdoutFd = -1) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addclose(&actions, stdoutFd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

bool WaitForPath(const std::string& path, int boundMs) {
  const auto giveUp = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!fs::exists(path)) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Reads the monitor of the null sink through parec and keeps, for the
// latest moment asked for, when sound first came after it.
class SoundWatch {
 public:
  bool Start(const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = ::Start({"parec", "-d", "nul.monitor", "--raw", "--format=s16le",
                    "--rate=" + std::to_string(kRate), "--channels=1", "--latency-msec=2"},
                   env, fds[1]);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    fd_ = fds[0];
    reader_ = std::thread([this] { Read(); });
    // The recording is running once its first silence arrives.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(kStartBoundMs);
    while (samples_.load() < kRate / 10) {
      if (Clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  ~SoundWatch() {
    testing_support::StopProcessGroup(pid_, 1000);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }

  // From now on, the first sound is looked for.
  void Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    heard_ = false;
  }

  // Waits for the first sound since Arm; false after `boundMs` without one.
  bool WaitForSound(int boundMs, Clock::time_point* when) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (heard_) {
          *when = heardAt_;
          return true;
        }
      }
      if (Clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Waits until `quietMs` of silence have been recorded in a row.
  bool WaitForQuiet(int quietMs, int boundMs) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(boundMs);
    while (Clock::now() < giveUp) {
      if (quietSamples_.load() >= static_cast<long>(kRate) * quietMs / 1000) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void Read() {
    std::vector<int16_t> block(256);
    for (;;) {
      const ssize_t got = read(fd_, block.data(), block.size() * sizeof(int16_t));
      if (got <= 0) return;
      const auto now = Clock::now();
      const size_t count = static_cast<size_t>(got) / sizeof(int16_t);
      samples_ += static_cast<long>(count);
      for (size_t i = 0; i < count; ++i) {
        if (std::abs(block[i]) > kSoundLevel) {
          quietSamples_ = 0;
          std::lock_guard<std::mutex> lock(mutex_);
          if (armed_ && !heard_) {
            // The block's last sample arrived now; this one came earlier.
            heard_ = true;
            armed_ = false;
            heardAt_ = now - std::chrono::microseconds(static_cast<long>(count - i) * 1000000 / kRate);
          }
        } else {
          ++quietSamples_;
        }
      }
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::atomic<long> samples_{0};
  std::atomic<long> quietSamples_{0};
  std::mutex mutex_;
  bool armed_ = false;
  bool heard_ = false;
  Clock::time_point heardAt_;
};

struct Figures {
  std::vector<double> ms;
  int failures = 0;
};

// One start of `argv`: the time from the start to the first sound, or a
// negative number when none came within the bound.
double TimeToFirstSound(SoundWatch& watch, const std::vector<std::string>& argv,
                        const std::vector<std::string>& env) {
  watch.WaitForQuiet(300, 5000);
  watch.Arm();
  const auto started = Clock::now();
  const pid_t pid = Start(argv, env);
  if (pid < 0) return -1;
  Clock::time_point heard;
  const bool ok = watch.WaitForSound(kStartBoundMs, &heard);
  testing_support::StopProcessGroup(pid, 500);
  return ok ? MsBetween(started, heard) : -1;
}

void Print(const char* what, std::vector<double> ms, int failures) {
  if (ms.empty()) {
    std::printf("%-44s no sound (%d failed starts)\n", what, failures);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %6.1f ms   min %6.1f   max %6.1f   (%zu starts", what,
              ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
  if (failures > 0) std::printf(", %d without sound", failures);
  std::printf(")\n");
}

std::string FreeDisplay() {
  for (int n = 73; n < 200; ++n) {
    if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
      return std::to_string(n);
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench PREFIX/bin/ligafala [TRIALS]\n");
    return 2;
  }
  const std::string command = fs::absolute(argv[1]).string();
  const int trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

  char folderTemplate[] = "/tmp/startup_bench.XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  fs::create_directories(folder + "/run");
  fs::create_directories(folder + "/home");
  const std::string socket = folder + "/pulse.sock";
  {
    std::ofstream script(folder + "/default.pa");
    script << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
           << "load-module module-null-sink sink_name=nul rate=" << kRate << " channels=1\n"
           << "set-default-sink nul\n";
  }
  const std::string display = FreeDisplay();
  const std::vector<std::string> serverEnv = {"PATH=/usr/bin:/bin", "HOME=" + folder,
                                              "XDG_RUNTIME_DIR=" + folder + "/run"};
  const pid_t pulse = Start({"pulseaudio", "-n", "-F", folder + "/default.pa", "--exit-idle-time=-1",
                             "--daemonize=no", "--use-pid-file=no", "--disallow-exit"},
                            serverEnv);
  const pid_t xvfb = Start({"Xvfb", ":" + display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                           serverEnv);
  int status = 1;
  if (display.empty() || pulse < 0 || xvfb < 0 || !WaitForPath(socket, kStartBoundMs) ||
      !WaitForPath("/tmp/.X11-unix/X" + display, kStartBoundMs)) {
    std::fprintf(stderr, "startup_bench: the private X server or PulseAudio did not start\n");
  } else {
    const std::vector<std::string> clientEnv = {
        "PATH=/usr/bin:/bin", "HOME=" + folder + "/home", "XDG_RUNTIME_DIR=" + folder + "/run",
        "PULSE_SERVER=unix:" + socket, "DISPLAY=:" + display, "LANG=C.UTF-8"};
    SoundWatch watch;
    if (!watch.Start(clientEnv)) {
      std::fprintf(stderr, "startup_bench: parec could not record the null sink\n");
    } else {
      std::printf("start -> first sound, at a PulseAudio null sink, with an X display (Xvfb)\n");
      const double first = TimeToFirstSound(watch, {command}, clientEnv);
      std::printf("%-44s %6.1f ms\n", "ligafala, first start (makes the drive C:)", first);

      const std::string drive = folder + "/home/.local/share/talmar/drive_c";
      std::vector<std::string> directEnv = clientEnv;
      directEnv.push_back("TALMAR_DRIVE_C=" + drive);
      const struct {
        const char* what;
        std::vector<std::string> argv;
        const std::vector<std::string>& env;
      } subjects[] = {
          {"ligafala (the command, later starts)", {command}, clientEnv},
          {"ligafala (the program on the drive)", {drive + "/talmar/ligafala"}, directEnv},
          {"espeak-ng -v pt-br (reference)", {"espeak-ng", "-v", "pt-br", "Liga"}, clientEnv},
      };
      std::vector<Figures> figures(std::size(subjects));
      // Interleaved, so that a slow moment of the machine falls on all.
      for (int t = 0; t < trials; ++t) {
        for (size_t s = 0; s < std::size(subjects); ++s) {
          const double ms = TimeToFirstSound(watch, subjects[s].argv, subjects[s].env);
          if (ms < 0) {
            ++figures[s].failures;
          } else {
            figures[s].ms.push_back(ms);
          }
        }
      }
      for (size_t s = 0; s < std::size(subjects); ++s) {
        Print(subjects[s].what, figures[s].ms, figures[s].failures);
      }
      status = 0;
    }
  }
  testing_support::StopProcessGroup(xvfb, 2000);
  testing_support::StopProcessGroup(pulse, 2000);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
