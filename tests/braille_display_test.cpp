// The real program, headless, on a real BRLTTY with its text-terminal
// driver: what the display shows is read back from the driver's terminal
// and the display's keys are typed there. The program is driven from the
// display alone, gives the display back while the manual's reader has the
// foreground, and goes on as before without a server, when the server dies
// under it, and when the settings leave the display alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/brltty_test_server.h"
#include "tests/http_test_server.h"
#include "tests/speech_fixture.h"
#include "tests/synth_fixture.h"
#include "tests/test_support.h"

namespace {

using testing_support::BrlttyTestServer;
using testing_support::FinishProgram;
using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::OkAnswer;
using testing_support::ReadLines;
using testing_support::RunningProgram;
using testing_support::RunResult;
using testing_support::StartProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kWaitMs = 10000;
const std::string kSeriesA = "Brasileir\xC3\xA3o s\xC3\xA9rie A";
const std::string kSeriesB = "Brasileir\xC3\xA3o s\xC3\xA9rie B";

std::string Page(const std::string& body) {
  return OkAnswer("<!DOCTYPE html>\n<html lang=\"pt-br\">\n<body>\n" + body + "</body>\n</html>\n");
}

// BRLAPI_HOST for a port where nobody listens.
std::string NobodysHost() {
  int port = 0;
  {
    HttpTestServer gone;
    port = gone.port();
  }
  return "127.0.0.1:" + std::to_string(port - 4101);
}

class BrailleDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(drive_ / "talmar/ligafala", "");
    WriteFile(drive_ / "windows/SONTRA.INI", "");
    testing_support::InstallSilentVoice(drive_.path());
  }

  // Starts a private BRLTTY; false (and the test skipped) where none can run.
  bool StartServer(int columns = 0, int rows = 0) {
#ifndef TALMAR_HAVE_BRLAPI
    (void)columns;
    (void)rows;
    return false;
#else
    server_ = std::make_unique<BrlttyTestServer>(columns, rows);
    return server_->problem().empty();
#endif
  }
  std::string SkipReason() const {
#ifndef TALMAR_HAVE_BRLAPI
    return "this build has no BrlAPI (Debian package libbrlapi-dev)";
#else
    return server_->problem();
#endif
  }

  // A recording of `seconds` of silence for a catalogued sentence.
  void Record(const std::string& key, int seconds) {
    WriteFile(drive_ / ("talmar/som/ligafala/" + key + ".wav"),
              testing_support::MakeWave(std::string(static_cast<std::size_t>(8000 * seconds), '\x80'),
                                        8000, 8, 1));
  }

  RunningProgram Start(const std::string& keys, const std::string& host, const std::string& pace = "0") {
    WriteFile(scratch_ / "keys", keys);
    return StartProgram({{"TALMAR_DRIVE_C", drive_.path()},
                         {"TALMAR_KEYS", scratch_ / "keys"},
                         {"TALMAR_AUDIO_PACE", pace},
                         {"TALMAR_TRACE", scratch_ / "trace"},
                         {"TALMAR_AUDIO_LOG", scratch_ / "audio"},
                         {"BRLAPI_HOST", host}},
                        scratch_.path(), drive_.path());
  }

  // Waits for the display to show `text` after line `from`; the line's
  // number, for the next wait to start after it.
  std::size_t Shows(const std::string& text, std::size_t from) {
    const int line = server_->WaitForLine(text, from, kWaitMs);
    EXPECT_GE(line, 0) << "the display never showed \"" << text << "\"; it showed:\n" << Shown();
    return line < 0 ? from : static_cast<std::size_t>(line) + 1;
  }

  std::string Shown() {
    std::string all;
    for (const std::string& line : server_->Lines()) all += "  [" + line + "]\n";
    return all;
  }

  std::vector<std::string> Trace() { return ReadLines(scratch_ / "trace"); }

  // Esc from the main menu, shown from line `at` on: the closing question
  // (`at` moves past it), answered yes, and the program ends well.
  RunResult QuitFromMainMenu(const RunningProgram& program, std::size_t& at) {
    server_->Type("\x1b");
    at = Shows("Confirma fim?", at);
    server_->Type("s");
    RunResult result = FinishProgram(program, kWaitMs);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return result;
  }

  TempDir drive_, scratch_;
  std::unique_ptr<BrlttyTestServer> server_;
};

bool Said(const std::vector<std::string>& trace, const std::string& text) {
  return std::any_of(trace.begin(), trace.end(), [&](const std::string& line) {
    return line.substr(line.find(' ') + 1) == "say " + text;
  });
}

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(BrailleDisplayTest, TheMenusAndTheListsAreReadAndDrivenFromTheDisplayAlone) {
  if (!StartServer()) GTEST_SKIP() << SkipReason();
  HttpTestServer site;
  site.Serve("/futebol/brasileirao-serie-a/classificacao",
             {HttpAnswer::Mode::kCanned,
              Page("<ol>\n<li class=\"time\"><span class=\"name\">Palmeiras-SP</span>"
                   "<span class=\"pontos\">45</span></li>\n</ol>\n")});
  site.Serve("/futebol/brasileirao-serie-a/",
             {HttpAnswer::Mode::kCanned,
              Page("<div class=\"placar-jogo-informacoes\">Qua 12/03 <span "
                   "class=\"placar-jogo-informacoes-local\"> Maracan\xC3\xA3 </span> 16:00</div>\n"
                   "<meta itemprop=\"name\" content=\"Flamengo\">\n<img src=\"e.png\"><span "
                   "class=\"placar-jogo-equipes-placar-mandante\">2</span><span "
                   "class=\"placar-jogo-equipes-placar-visitante\">1</span>\n"
                   "<meta itemprop=\"name\" content=\"Vasco\">\n")});
  WriteFile(drive_ / "windows/SONTRA.INI",
            "[LIGAFALA]\nSITETABELA=" + site.Address() + "\nSITERODADA=" + site.Address() + "\n");
  // The greeting is heard for a second, in real time; everything else is
  // said by a silent voice at once. The script types nothing: it only
  // keeps the window open while the display drives the program.
  Record("LFINIC", 1);
  const RunningProgram program = Start("sleep:60000\n", server_->host(), "1");

  std::size_t at = Shows("Ligafala 2015 - vers\xC3\xA3o", 0);
  at = Shows(kSeriesA, at);
  server_->Type(BrlttyTestServer::kLineDown);
  at = Shows(kSeriesB, at);
  server_->Type(BrlttyTestServer::kLineUp);
  at = Shows(kSeriesA, at);
  server_->Type("\r");
  at = Shows("Ver tabela de classifica\xC3\xA7\xC3\xA3o", at);
  server_->Type("\r");
  at = Shows("Palmeiras 1\xC2\xBA colocado 45 pontos", at);

  // A round's line is longer than the display's 40 cells, and longer than
  // the console's row: the display's panning keys read the rest, up to the
  // part that wrapped onto the next row.
  server_->Type("\x1b");
  at = Shows("Ver tabela de classifica\xC3\xA7\xC3\xA3o", at);
  server_->Type(BrlttyTestServer::kLineDown);
  at = Shows("Ver informa\xC3\xA7\xC3\xB5" "es da rodada", at);
  server_->Type("\r");
  at = Shows("Flamengo x Vasco, quarta-feira 12/03 16:", at);
  server_->Type(BrlttyTestServer::kPanRight);
  at = Shows("00, Local: Maracan\xC3\xA3, placar: Flamengo 2", at);
  server_->Type(BrlttyTestServer::kPanRight);
  at = Shows("x Vasco 1", at);
  server_->Type(BrlttyTestServer::kPanLeft);
  at = Shows("00, Local: Maracan\xC3\xA3", at);

  server_->Type("\x1b");
  at = Shows("Ver tabela de classifica\xC3\xA7\xC3\xA3o", at);
  server_->Type("\x1b");
  at = Shows(kSeriesA, at);
  const RunResult result = QuitFromMainMenu(program, at);
  EXPECT_EQ(result.output, "");
  // The display is BRLTTY's again once the program has ended (BRLTTY with
  // no screen of its own draws again at its next key).
  server_->Type(BrlttyTestServer::kLineDown);
  Shows(std::string(BrlttyTestServer::kNoScreen), at);
  EXPECT_EQ(site.Requests().size(), 2u);
}

TEST_F(BrailleDisplayTest, ADisplayOfAnotherSizeShowsTheLineInWindowsOfItsWidth) {
  if (!StartServer(20, 2)) GTEST_SKIP() << SkipReason();
  const RunningProgram program = Start("sleep:60000\n", server_->host());
  std::size_t at = Shows(kSeriesA, 0);
  server_->Type("\r");
  at = Shows("Ver tabela de classi", at);
  EXPECT_EQ(server_->Lines()[at - 1], "Ver tabela de classi");
  server_->Type(BrlttyTestServer::kPanRight);
  at = Shows("fica\xC3\xA7\xC3\xA3o", at);
  server_->Type("\x1b");
  at = Shows(kSeriesA, at);
  QuitFromMainMenu(program, at);
}

// The real reader opens the manual: it takes the display itself (it is a
// program of the same console), and the menu comes back when the console
// is in front again. The reader, with no keys of its own, ends at once.
TEST_F(BrailleDisplayTest, TheDisplayIsGivenBackWhileTheManualsReaderIsInFront) {
  if (!StartServer()) GTEST_SKIP() << SkipReason();
  std::filesystem::copy_file(READER_BINARY, drive_ / "talmar/plumet.exe");
  WriteFile(drive_ / "talmar/manual/ligafala.txt", "LIGAFALA - MANUAL DO PROGRAMA\r\n\r\nFim\r\n");
  // The reader has the foreground for four seconds.
  const RunningProgram program =
      Start("text:m\nEnter\nfocus:out\nsleep:4000\nfocus:in\nsleep:60000\n", server_->host());
  std::size_t at = Shows("LIGAFALA - MANUAL DO PROGRAMA", 0);
  // The reader ends as soon as it waits for a key.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // With the reader gone and the console not in front, a key of the display
  // is BRLTTY's own (BRLTTY, with no screen of its own, draws again), not
  // the program's.
  server_->Type(BrlttyTestServer::kLineDown);
  at = Shows(std::string(BrlttyTestServer::kNoScreen), at);
  // Back in front: the program has the display again, its menu from the top.
  at = Shows(kSeriesA, at);
  QuitFromMainMenu(program, at);
  EXPECT_FALSE(Said(Trace(), kSeriesB));
}

TEST_F(BrailleDisplayTest, TheProgramGoesOnWhenTheServerDiesUnderIt) {
  if (!StartServer()) GTEST_SKIP() << SkipReason();
  const RunningProgram program = Start("sleep:3000\nDown\nEsc\ntext:s\n", server_->host());
  Shows(kSeriesA, 0);
  server_->Kill();
  const RunResult result = FinishProgram(program, kWaitMs);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_LE(CountLines(result.output), 1) << result.output;
  const std::vector<std::string> trace = Trace();
  EXPECT_TRUE(Said(trace, kSeriesB));
  EXPECT_TRUE(Said(trace, "Fim do ligafala"));
}

// Nobody listening, or a server that takes the connection and never says a
// word: the program waits a second at most for it at start, and at the end
// leaves the connect to itself.
TEST_F(BrailleDisplayTest, WithoutAServerNothingChanges) {
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string silentHost = "127.0.0.1:" + std::to_string(ntohs(address.sin_port) - 4101);
  for (const std::string& host : {NobodysHost(), silentHost}) {
    SCOPED_TRACE(host);
    std::filesystem::remove(scratch_ / "trace");
    const auto start = std::chrono::steady_clock::now();
    const RunningProgram program = Start("Down\nEsc\ntext:s\n", host);
    const RunResult result = FinishProgram(program, kWaitMs);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::vector<std::string> trace = Trace();
    EXPECT_TRUE(Said(trace, kSeriesB));
    EXPECT_TRUE(Said(trace, "Fim do ligafala"));
  }
  close(silent);
}

// FALA=N silences the program while the display shows it, and only then:
// without a display the same settings speak.
TEST_F(BrailleDisplayTest, FalaNIsSilentWhileTheDisplayShowsTheProgram) {
  if (!StartServer()) GTEST_SKIP() << SkipReason();
  WriteFile(drive_ / "windows/SONTRA.INI", "[BRAILLE]\nFALA=N\n");
  Record("LFINIC", 1);
  Record("LFTABA", 1);
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display ? "with the display" : "without a display");
    std::filesystem::remove(scratch_ / "audio");
    const RunningProgram program =
        Start("Esc\ntext:s\n", display ? server_->host() : NobodysHost());
    const RunResult result = FinishProgram(program, kWaitMs);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::string audio = testing_support::ReadFile(scratch_ / "audio");
    const bool played = audio.find(" write ") != std::string::npos;
    EXPECT_EQ(played, !display) << audio;
    EXPECT_TRUE(Said(Trace(), "Confirma fim?"));
  }
}

TEST_F(BrailleDisplayTest, LinhaNLeavesTheDisplayToBrltty) {
  if (!StartServer()) GTEST_SKIP() << SkipReason();
  WriteFile(drive_ / "windows/SONTRA.INI", "[BRAILLE]\nLINHA=N\n");
  const RunningProgram program = Start("sleep:1000\nDown\nEsc\ntext:s\n", server_->host());
  const RunResult result = FinishProgram(program, kWaitMs);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(Said(Trace(), kSeriesB));
  for (const std::string& line : server_->Lines()) EXPECT_EQ(line.find("Brasileir"), std::string::npos) << line;
}

}  // namespace
