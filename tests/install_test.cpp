// The installation as a Linux program: the command on the PATH answers its
// options without starting anything, makes the user's drive C: from the
// installed image at the first start and keeps it up to date without ever
// replacing the user's settings; the menu entry and the manual page are
// valid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/silent_voice.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `binary` with `arguments` in a clean environment holding only `env`
// (and the sanitizers' options), headless and silent unless `env` says
// otherwise, for at most 60 s.
Outcome RunCommand(const std::string& binary, const std::string& arguments,
            std::map<std::string, std::string> env, const TempDir& scratch) {
  env.emplace("TALMAR_VIDEO", "headless");
  env.emplace("TALMAR_AUDIO", "null");
  env.emplace("PATH", "/usr/bin:/bin");
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) env.emplace(keep, value);
  }
  std::string command = "cd " + Quoted(scratch.path()) + " && env -i";
  for (const auto& [name, value] : env) command += " " + name + "=" + Quoted(value);
  command += " timeout 60 " + Quoted(binary) + " " + arguments + " < /dev/null > " +
             Quoted(scratch / "out") + " 2> " + Quoted(scratch / "err");
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadFile(scratch / "out");
  outcome.err = ReadFile(scratch / "err");
  return outcome;
}

// Installs this build under `prefix`, as the README does.
void Install(const std::string& prefix, const TempDir& scratch) {
  const std::string command = std::string(LIGAFALA_CMAKE_COMMAND) + " --install " +
                              Quoted(LIGAFALA_BUILD_DIR) + " --prefix " + Quoted(prefix) + " > " +
                              Quoted(scratch / "install.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(scratch / "install.log");
}

// A build without the voice data installs no voice; a silent one under each
// name the shipped settings give lets the program start.
void CompleteTheVoice(const std::string& image) {
#ifndef LIGAFALA_VOICE_DIR
  const std::regex difones("^DIFONES[0-9]*=([^\r]*)");
  for (const std::string& line : ReadLines(image + "/windows/SONTRA.INI")) {
    std::smatch match;
    if (std::regex_search(line, match, difones)) {
      testing_support::InstallSilentVoice(image, match[1].str());
    }
  }
#else
  (void)image;
#endif
}

std::vector<std::string> Heard(const std::string& traceFile) {
  std::vector<std::string> heard;
  for (const std::string& line : ReadLines(traceFile)) heard.push_back(line.substr(line.find(' ') + 1));
  return heard;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

}  // namespace

TEST(InstallTest, OptionsAreAnsweredWithoutAWindowOrASound) {
  const struct {
    const char* arguments;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // part of standard error
  } cases[] = {
      {"--help", 0, "Uso: ligafala [--help | --version]\n", ""},
      {"-h", 0, "Uso: ligafala", ""},
      {"--version", 0, "Ligafala 3.3\n", ""},
      {"-V", 0, "Ligafala 3.3\n", ""},
      {"--version --help", 0, "Uso: ligafala", ""},
      {"--bogus", 2, "", "ligafala: op\xC3\xA7\xC3\xA3o desconhecida: --bogus\n"},
      {"--help tabela", 2, "", "ligafala: argumento inesperado: tabela\n"},
  };
  for (const std::string binary : {LIGAFALA_COMMAND, LIGAFALA_BINARY}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(binary + " " + c.arguments);
      TempDir scratch, home;
      const Outcome outcome = RunCommand(binary, c.arguments,
                                  {{"HOME", home.path()},
                                   {"TALMAR_SCREEN", scratch / "screen"},
                                   {"TALMAR_TRACE", scratch / "trace"},
                                   {"TALMAR_AUDIO_LOG", scratch / "audio"}},
                                  scratch);
      EXPECT_EQ(outcome.status, c.status) << outcome.err;
      EXPECT_EQ(outcome.out.substr(0, c.out.size()), c.out);
      if (c.status == 0) {
        EXPECT_EQ(outcome.err, "");
      } else {
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("ligafala --help"), std::string::npos) << outcome.err;
      }
      // No window was drawn, nothing was heard, no drive was made.
      EXPECT_FALSE(fs::exists(scratch / "screen"));
      EXPECT_FALSE(fs::exists(scratch / "trace"));
      EXPECT_FALSE(fs::exists(scratch / "audio"));
      EXPECT_TRUE(fs::is_empty(home.path()));
    }
  }
}

TEST(InstallTest, TheFirstStartMakesTheDriveAndNeitherReinstallingNorStartingReplacesTheSettings) {
  TempDir prefix, home, scratch;
  Install(prefix.path(), scratch);
  const std::string image = prefix / LIGAFALA_INSTALL_DIR;
  const std::string command = prefix / (std::string(LIGAFALA_BINDIR) + "/ligafala");
  ASSERT_TRUE(fs::exists(image + "/talmar/ligafala"));
  ASSERT_TRUE(fs::exists(image + "/windows/SONTRA.INI"));
  CompleteTheVoice(image);
  const std::string shippedManual = ReadFile(std::string(LIGAFALA_SOURCE_DIR) + "/data/manual/ligafala.txt");

  // The first start, with an empty home: the drive is made in its default
  // place, and the program greets the user and reaches the main menu.
  WriteFile(scratch / "keys", "sleep:50\n");
  const std::map<std::string, std::string> env = {{"HOME", home.path()},
                                                  {"TALMAR_AUDIO_PACE", "0"},
                                                  {"TALMAR_KEYS", scratch / "keys"},
                                                  {"TALMAR_TRACE", scratch / "trace"}};
  Outcome outcome = RunCommand(command, "", env, scratch);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string drive = home / ".local/share/talmar/drive_c";
  const std::vector<std::string> heard = Heard(scratch / "trace");
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(heard.front() == "sound som\\ligafala\\LFINIC" ||
              heard.front() == "say Ligafala 2015 - vers\xC3\xA3o ")
      << heard.front();
  EXPECT_TRUE(Contains(heard, "sound som\\ligafala\\LFMENUPRIN") || Contains(heard, "say Menu principal"));
  EXPECT_EQ(ReadFile(drive + "/windows/SONTRA.INI"), ReadFile(image + "/windows/SONTRA.INI"));
  EXPECT_EQ(ReadFile(drive + "/talmar/manual/ligafala.txt"), shippedManual);
  EXPECT_EQ(fs::status(drive + "/talmar/ligafala").permissions(),
            fs::status(image + "/talmar/ligafala").permissions());

  // The user changes the settings on the drive and in the installation,
  // keeps a file of their own, and the program's own files grow old.
  const std::string userLine = "; uma linha do usu\xE1rio\r\n";
  WriteFile(drive + "/windows/SONTRA.INI", ReadFile(drive + "/windows/SONTRA.INI") + userLine);
  WriteFile(image + "/windows/SONTRA.INI", ReadFile(image + "/windows/SONTRA.INI") + userLine);
  WriteFile(drive + "/talmar/notas.txt", "minhas notas");
  WriteFile(drive + "/talmar/manual/ligafala.txt", "manual antigo");
  WriteFile(image + "/talmar/manual/ligafala.txt", "manual antigo");

  // Installing again brings the program's files back and keeps the
  // settings; the next start does the same on the drive.
  Install(prefix.path(), scratch);
  EXPECT_EQ(ReadFile(image + "/talmar/manual/ligafala.txt"), shippedManual);
  const std::string installedIni = ReadFile(image + "/windows/SONTRA.INI");
  EXPECT_EQ(installedIni.substr(installedIni.size() - userLine.size()), userLine);
  const std::string userIni = ReadFile(drive + "/windows/SONTRA.INI");
  outcome = RunCommand(command, "", env, scratch);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(drive + "/windows/SONTRA.INI"), userIni);
  EXPECT_EQ(ReadFile(drive + "/talmar/notas.txt"), "minhas notas");
  EXPECT_EQ(ReadFile(drive + "/talmar/manual/ligafala.txt"), shippedManual);
  EXPECT_EQ(outcome.err, "");
}

// A drive that cannot be made is said on standard error, and the program
// still runs, from the installation itself; a drive given by the user is
// honoured, letter case and all.
TEST(InstallTest, TheCommandRunsOnTheUsersDriveOrElseOnTheInstallation) {
  TempDir prefix, home, scratch;
  Install(prefix.path(), scratch);
  const std::string image = prefix / LIGAFALA_INSTALL_DIR;
  const std::string command = prefix / (std::string(LIGAFALA_BINDIR) + "/ligafala");
  CompleteTheVoice(image);
  WriteFile(scratch / "keys", "sleep:50\n");
  WriteFile(scratch / "file", "");
  Outcome outcome = RunCommand(command, "",
                        {{"HOME", home.path()},
                         {"TALMAR_DRIVE_C", scratch / "file/drive"},
                         {"TALMAR_AUDIO_PACE", "0"},
                         {"TALMAR_KEYS", scratch / "keys"},
                         {"TALMAR_TRACE", scratch / "trace"}},
                        scratch);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find(scratch / "file/drive"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("usando a instala\xC3\xA7\xC3\xA3o em"), std::string::npos) << outcome.err;
  EXPECT_FALSE(Heard(scratch / "trace").empty());

  // A drive of the user's own whose folders are written in capitals.
  TempDir drive;
  WriteFile(drive / "TALMAR/Manual/LIGAFALA.TXT", "manual antigo");
  WriteFile(drive / "Windows/sontra.ini", "[TRADUTOR]\r\nVELOCIDADE=3\r\n");
  outcome = RunCommand(command, "",
                {{"HOME", home.path()},
                 {"TALMAR_DRIVE_C", drive.path()},
                 {"TALMAR_AUDIO_PACE", "0"},
                 {"TALMAR_KEYS", scratch / "keys"}},
                scratch);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ReadFile(drive / "Windows/sontra.ini"), "[TRADUTOR]\r\nVELOCIDADE=3\r\n");
  EXPECT_FALSE(fs::exists(drive / "windows"));
  EXPECT_FALSE(fs::exists(drive / "talmar"));
  EXPECT_NE(ReadFile(drive / "TALMAR/Manual/LIGAFALA.TXT"), "manual antigo");
  EXPECT_TRUE(fs::exists(drive / "TALMAR/ligafala"));
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(InstallTest, TheMenuEntryAndTheManualPageAreInPlaceAndValid) {
  TempDir prefix, scratch;
  Install(prefix.path(), scratch);
  const std::string entry = prefix / (std::string(LIGAFALA_DATADIR) + "/applications/ligafala.desktop");
  const std::string page = prefix / (std::string(LIGAFALA_MANDIR) + "/man1/ligafala.1");
  const std::string desktop = ReadFile(entry);
  for (const char* line : {"\nExec=ligafala\n", "\nTerminal=false\n", "\nCategories=Utility;Accessibility;Sports;\n"}) {
    EXPECT_NE(desktop.find(line), std::string::npos) << line;
  }
  if (std::system("command -v desktop-file-validate > /dev/null") == 0) {
    const std::string check = "desktop-file-validate " + Quoted(entry) + " > " + Quoted(scratch / "validate") + " 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(scratch / "validate");
    EXPECT_EQ(ReadFile(scratch / "validate").find("error"), std::string::npos) << ReadFile(scratch / "validate");
  }
  if (std::system("command -v man > /dev/null") == 0) {
    const std::string render = "MANWIDTH=80 man -l " + Quoted(page) + " > " + Quoted(scratch / "page") + " 2> " +
                               Quoted(scratch / "warnings");
    EXPECT_EQ(std::system(render.c_str()), 0) << ReadFile(scratch / "warnings");
    EXPECT_EQ(ReadFile(scratch / "warnings"), "");
    const std::string text = ReadFile(scratch / "page");
    for (const char* part : {"LIGAFALA(1)", "NOME", "TECLAS", "CONFIGURA\xC3\x87\xC3\x95" "ES", "ARQUIVOS",
                             "AMBIENTE", "TALMAR_DRIVE_C", "SONTRA.INI", "Ligafala 3.3"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part;
    }
  }
}
