/*
 * Gives the tests temporary folders that are removed with everything in them, whole-file reading
 * and writing, the spoken texts of a trace, environment changes undone on scope exit, and a way to
 * run the real program. StartProgram builds the child's environment from headless defaults, a few
 * host variables and the caller's values, in that order of precedence, and sends its standard
 * output and error to one file in the scratch folder. FinishProgram polls the child until it ends
 * or the time limit passes, then reads that file. It also builds key-press message sequences and
 * WAV images, and installs a guard that fails the run if the program exits in the middle of a
 * test.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of the string
  // is passed; the folder is created with owner-only permissions.
  std::string pattern = (std::filesystem::temp_directory_path() / "ligafala-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = path_ = pattern;
}

// The fresh folder is made first by the delegating constructor, so root_ is that folder and path_
// is one level inside it; the destructor removes root_, taking the named folder and anything
// created beside it.
TempDir::TempDir(const std::string& inside) : TempDir() {
  path_ = root_ + "/" + inside;
  std::filesystem::create_directory(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a destructor from throwing when removal fails; such a failure is
  // ignored.
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void WriteFile(const std::string& hostPath, const std::string& bytes) {
  // Missing parent folders are created first; binary mode with truncation leaves the bytes exactly
  // as given, with no line-end translation.
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream contents;
  // A file that cannot be opened yields no characters, so the result is an empty string, not an
  // exception.
  contents << in.rdbuf();
  return contents.str();
}

std::vector<std::string> ReadLines(const std::string& hostPath) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(hostPath));
  // Lines split on LF only, so a CR of a CR LF file stays at the end of each line; a last line
  // without LF is still returned.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> SaidTexts(const std::string& tracePath) {
  std::vector<std::string> said;
  for (const std::string& line : ReadLines(tracePath)) {
    // Each trace line is a first word, then the event; "12 say Bahia" gives "Bahia". A line with
    // no space or whose event is not "say " is skipped.
    const std::size_t word = line.find(' ');
    if (word != std::string::npos && line.compare(word + 1, 4, "say ") == 0) {
      said.push_back(line.substr(word + 5));
    }
  }
  return said;
}

ScopedEnv::ScopedEnv(const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // The pair records whether the variable existed, so a variable that was unset is unset again
    // rather than left set to an empty string.
    saved_[name] = {old != nullptr, old != nullptr ? old : ""};
    setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, old] : saved_) {
    if (old.first) {
      setenv(name.c_str(), old.second.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

RunningProgram StartProgram(const std::map<std::string, std::string>& env,
                            const std::string& scratch, const std::string& workingFolder) {
  // These defaults are written first, so a host variable or a value in env with the same name
  // replaces them.
  std::map<std::string, std::string> full = {{"TALMAR_VIDEO", "headless"},
                                             {"TALMAR_AUDIO", "null"}};
  for (const char* keep : {"HOME", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) full[keep] = value;
  }
  for (const auto& [name, value] : env) full[name] = value;
  std::vector<std::string> strings;
  // The strings must outlive posix_spawn because envp points into their buffers; the array ends
  // with the null pointer that exec requires.
  for (const auto& [name, value] : full) strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  RunningProgram program;
  program.outputPath = scratch + "/output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads from /dev/null so the program never waits on the terminal; standard error
  // is then made a copy of standard output, so both go to the same output file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, program.outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  std::string binary = LIGAFALA_BINARY;
  char* argv[] = {binary.data(), nullptr};
  pid_t pid = 0;
  // On failure pid stays -1, which FinishProgram treats as nothing to wait for and returns
  // exitStatus -1 with empty output.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) == 0) program.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return program;
}

RunResult FinishProgram(const RunningProgram& program, int timeoutMs) {
  RunResult result;
  if (program.pid <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // Polls every 5 ms without blocking; after the deadline the child is killed and reaped, and
    // the result keeps exitStatus -1 but still carries the output written so far.
    pid_t done = waitpid(program.pid, &status, WNOHANG);
    if (done == program.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(program.pid, SIGKILL);
      waitpid(program.pid, &status, 0);
      result.output = ReadFile(program.outputPath);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal reports 128 plus the signal number, as shells do: SIGABRT (6) gives
  // 134.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadFile(program.outputPath);
  return result;
}

RunResult RunProgram(const std::map<std::string, std::string>& env, int timeoutMs,
                     const std::string& workingFolder) {
  TempDir scratch;
  // The scratch folder is removed only after FinishProgram has read the output file, so nothing of
  // the result is lost.
  return FinishProgram(StartProgram(env, scratch.path(), workingFolder), timeoutMs);
}

}  // namespace testing_support

#include "tests/fake_window.h"

namespace testing_support {

namespace {
struct Collect : platform::MessageSink {
  std::vector<platform::Message> messages;
  void Post(const platform::Message& message) override { messages.push_back(message); }
};
}  // namespace

// Produces key down, then a character message only when character is non-zero, then key up, all
// with the same modifiers, in the order a real window would post them.
std::vector<platform::Message> KeyPress(uint16_t vk, uint8_t mods, uint8_t character) {
  Collect sink;
  platform::PostKeyDown(sink, vk, mods);
  if (character != 0) platform::PostChar(sink, character, mods);
  platform::PostKeyUp(sink, vk, mods);
  return sink.messages;
}

}  // namespace testing_support

#include <gtest/gtest.h>

namespace {

// The program's own way to end (a close message, Ctrl+Break) ends the whole
// test binary when a test reaches it by mistake, and a plain exit would
// read as success. This guard turns such an end into a failure; death
// tests, which end on purpose in a child process, are left alone.
class EndOfProgramGuard : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!::testing::GTEST_FLAG(internal_run_death_test).empty()) return;
    running_ = true;
    // The handler runs on any exit() while running_ is true, that is, between the environment's
    // SetUp and TearDown; _Exit(1) ends at once with failure, skipping the rest of the exit
    // handlers.
    std::atexit([] {
      if (running_) {
        std::fprintf(stderr, "\nThe test program ended in the middle of a test.\n");
        std::_Exit(1);
      }
    });
  }
  void TearDown() override { running_ = false; }

 private:
  // Static so the captureless lambda given to atexit can reach it.
  static inline bool running_ = false;
};

[[maybe_unused]] ::testing::Environment* const kEndOfProgramGuard =
    ::testing::AddGlobalTestEnvironment(new EndOfProgramGuard);

}  // namespace

#include "tests/speech_fixture.h"

namespace testing_support {

std::string MakeWave(const std::string& samples, int rate, int bits, int channels) {
  std::string image(44, '\0');
  // Writes value little-endian into bytes bytes starting at offset at, as WAV headers require.
  auto put = [&image](std::size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
  };
  image.replace(0, 4, "RIFF");
  // The RIFF size counts everything after its own eight bytes: 36 header bytes plus the samples.
  put(4, static_cast<uint32_t>(samples.size() + 36), 4);
  image.replace(8, 8, "WAVEfmt ");
  // A fmt chunk of 16 bytes with format 1, plain PCM.
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, static_cast<uint32_t>(channels), 2);
  put(24, static_cast<uint32_t>(rate), 4);
  // Byte rate and block align follow from the format: 22050 Hz, 16 bits, mono gives 44100 bytes a
  // second and 2 bytes a frame.
  put(28, static_cast<uint32_t>(rate * channels * bits / 8), 4);
  put(32, static_cast<uint32_t>(channels * bits / 8), 2);
  put(34, static_cast<uint32_t>(bits), 2);
  image.replace(36, 4, "data");
  put(40, static_cast<uint32_t>(samples.size()), 4);
  return image + samples;
}

}  // namespace testing_support
