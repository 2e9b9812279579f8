// Prints how quickly lines reach a Braille display, on a private BRLTTY
// whose text-terminal driver writes what the display shows to a
// pseudo-terminal read here:
//   - connecting to BrlAPI and taking the display;
//   - from the moment the program has a line (the display's Show) to the
//     driver writing it, which is the program's share of every update;
//   - from a key the program has (a key message in its window's queue) to
//     the next option of a menu on the display, through the console, the
//     menu selector, the speech call and the display's thread;
//   - from a key typed on the display to the next menu option shown, through
//     the whole installed program running headless (BRLTTY's own reading of
//     the key included).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "console/menu_selector.h"
#include "platform/braille_display.h"
#include "platform/cp1252.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tests/brltty_test_server.h"
#include "tests/silent_voice.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::BrlttyTestServer;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> samples) {
  if (samples.empty()) {
    std::printf("%-44s no samples\n", what);
    return;
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  std::printf("%-44s n=%3zu  min %7.3f  median %7.3f  p95 %7.3f  max %7.3f ms\n", what, samples.size(),
              samples.front(), at(0.5), at(0.95), samples.back());
}

void Touch(const std::filesystem::path& path, const std::string& bytes = "") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The installed program, headless and silent, its window kept open by a
// key script that only waits; every key comes from the display.
pid_t StartProgram(const std::filesystem::path& drive, const std::string& host) {
  Touch(drive / "talmar/ligafala");
  Touch(drive / "windows/SONTRA.INI");
  testing_support::InstallSilentVoice(drive);
  Touch(drive / "keys", "sleep:60000\n");
  std::vector<std::string> variables = {
      "TALMAR_VIDEO=headless", "TALMAR_AUDIO=null", "TALMAR_AUDIO_PACE=0",
      "TALMAR_DRIVE_C=" + drive.string(), "TALMAR_KEYS=" + (drive / "keys").string(),
      "BRLAPI_HOST=" + host};
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string binary = LIGAFALA_BINARY;
  char* argv[] = {binary.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, drive.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Posts a key press to the window from another thread, as the display's
// own thread does.
void PressKey(uint16_t vk) {
  platform::Message message;
  message.id = platform::kMsgKeyDown;
  message.wparam = vk;
  platform::PostMessage(message);
  message.id = platform::kMsgKeyUp;
  platform::PostMessage(message);
}

// The program's own share: this process runs the console and a menu of
// the three series (silent, headless) while another thread presses keys.
std::vector<double> KeysInsideTheProgram(BrlttyTestServer& server, const std::filesystem::path& drive) {
  Touch(drive / "keys", "sleep:60000\n");
  setenv("TALMAR_VIDEO", "headless", 1);
  setenv("TALMAR_AUDIO", "null", 1);
  setenv("TALMAR_KEYS", (drive / "keys").c_str(), 1);
  setenv("TALMAR_DRIVE_C", drive.c_str(), 1);
  StartModules();
  ConsoleClearScreen();
  const std::size_t first = server.Lines().size();
  std::vector<double> samples;
  std::thread presser([&] {
    const std::string seriesA = "Brasileir\xC3\xA3o s\xC3\xA9rie A";
    const std::string seriesB = "Brasileir\xC3\xA3o s\xC3\xA9rie B";
    int at = server.WaitForLine(seriesA, first, 10000);
    if (at < 0) std::printf("braille_bench: the menu never reached the display\n");
    for (int i = 0; at >= 0 && i < 200; ++i) {
      const bool down = i % 2 == 0;
      const std::size_t before = server.Lines().size();
      const Clock::time_point start = Clock::now();
      PressKey(down ? platform::kVkDown : platform::kVkUp);
      at = server.WaitForLine(down ? seriesB : seriesA, before, 2000);
      if (at >= 0) samples.push_back(Ms(server.ArrivalOf(static_cast<std::size_t>(at)) - start));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    PressKey(platform::kVkEscape);
  });
  MenuBegin(1, 10, 20, 2, 5);
  MenuAddOption("", "Brasileir\xE3o s\xE9rie A");
  MenuAddOption("", "Brasileir\xE3o s\xE9rie B");
  MenuAddOption("", "Brasileir\xE3o s\xE9rie C");
  MenuRun();
  presser.join();
  return samples;
}

// The private BRLTTY; the program's own end (which gives the display back
// first) stops it, since that end leaves main's objects alone.
BrlttyTestServer* brltty = nullptr;

void StopBrltty(int /*status*/) {
  delete brltty;
  brltty = nullptr;
}

}  // namespace

int main() {
  brltty = new BrlttyTestServer;
  platform::AddExitHook(StopBrltty);
  BrlttyTestServer& server = *brltty;
  if (!server.problem().empty()) {
    std::printf("braille_bench: %s\n", server.problem().c_str());
    platform::Halt(1);
  }
  setenv("BRLAPI_HOST", server.host().c_str(), 1);
  std::printf("BRLTTY %s, text-terminal driver, 40 cells\n", server.host().c_str());

  std::vector<double> connects;
  for (int i = 0; i < 10; ++i) {
    const Clock::time_point start = Clock::now();
    std::unique_ptr<platform::BrailleDisplay> display = platform::OpenBrailleDisplay();
    if (!display || !display->WaitConnected(5000)) {
      std::printf("braille_bench: no display through BrlAPI\n");
      platform::Halt(1);
    }
    connects.push_back(Ms(Clock::now() - start));
    display->Close(1000);
  }
  Print("connect and take the display", connects);

  std::vector<double> shows;
  {
    std::unique_ptr<platform::BrailleDisplay> display = platform::OpenBrailleDisplay();
    display->WaitConnected(5000);
    for (int i = 0; i < 200; ++i) {
      const std::string line = "Brasileir\xE3o s\xE9rie " + std::string(1, static_cast<char>('A' + i % 3)) +
                               " " + std::to_string(i);
      const std::size_t before = server.Lines().size();
      const Clock::time_point start = Clock::now();
      display->Show(line, -1, true);
      const int shown = server.WaitForLine(platform::Cp1252ToUtf8(line), before, 2000);
      if (shown >= 0) shows.push_back(Ms(server.ArrivalOf(static_cast<std::size_t>(shown)) - start));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    display->Close(1000);
  }
  Print("program has the line -> display shows it", shows);

  std::vector<double> keys;
  const std::filesystem::path drive =
      std::filesystem::temp_directory_path() / ("braille-bench-" + std::to_string(getpid()));
  const std::size_t first = server.Lines().size();
  const pid_t program = StartProgram(drive, server.host());
  const std::string seriesA = "Brasileir\xC3\xA3o s\xC3\xA9rie A";
  const std::string seriesB = "Brasileir\xC3\xA3o s\xC3\xA9rie B";
  int at = program > 0 ? server.WaitForLine(seriesA, first, 10000) : -1;
  for (int i = 0; at >= 0 && i < 100; ++i) {
    const bool down = i % 2 == 0;
    const std::size_t before = server.Lines().size();
    const Clock::time_point start = Clock::now();
    server.Type(down ? BrlttyTestServer::kLineDown : BrlttyTestServer::kLineUp);
    at = server.WaitForLine(down ? seriesB : seriesA, before, 2000);
    if (at >= 0) keys.push_back(Ms(server.ArrivalOf(static_cast<std::size_t>(at)) - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (at < 0) {
    std::printf("braille_bench: the program's menu never reached the display; it showed:\n");
    const std::vector<std::string> lines = server.Lines();
    for (std::size_t i = first; i < lines.size(); ++i) std::printf("  [%s]\n", lines[i].c_str());
  }
  Print("display key -> next option shown (program)", keys);
  if (program > 0) {
    kill(program, SIGTERM);
    int status = 0;
    waitpid(program, &status, 0);
  }
  // BRLTTY, with no screen of its own, draws its own line again only at a
  // key; until then the terminal still shows the program's last line, which
  // the next program would show again unnoticed.
  const std::size_t released = server.Lines().size();
  server.Type(BrlttyTestServer::kLineDown);
  server.WaitForLine(BrlttyTestServer::kNoScreen, released, 5000);
  Print("program has the key -> next option shown", KeysInsideTheProgram(server, drive));
  std::error_code ignored;
  std::filesystem::remove_all(drive, ignored);
  // The program's own end gives the display back.
  platform::Halt(0);
}
