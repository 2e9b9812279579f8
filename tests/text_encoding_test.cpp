// Text files the user may have saved from any editor: the settings file and
// the manual read the same whether they are Windows-1252, UTF-8 (with or
// without a signature) or UTF-16 with its byte-order mark, with CR LF, LF or
// bare CR line ends; a settings file far larger than it should be is still
// read past its first megabytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp1252.h"
#include "platform/paths.h"
#include "platform/paths_test_seam.h"
#include "platform/profile.h"
#include "speech/settings.h"
#include "tests/silent_voice.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadLines;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Windows-1252 text in the other encodings, as editors save it.
std::string Utf8(std::string_view cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// Maps each Windows-1252 byte to its code point and writes it as one 16-bit unit, so no surrogates
// ever appear; 0x80 becomes U+20AC, written AC 20 little-endian or 20 AC big-endian.
std::string Utf16(std::string_view cp1252, bool bigEndian, bool mark) {
  std::string out;
  const auto unit = [&out, bigEndian](char32_t value) {
    const char high = static_cast<char>(value >> 8);
    const char low = static_cast<char>(value & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  // The mark U+FEFF comes out as FF FE little-endian or FE FF big-endian.
  if (mark) unit(0xFEFF);
  for (const char c : cp1252) unit(platform::Cp1252ToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

// Replaces each CR LF with ending and copies the text after the last CR LF unchanged: "a\r\nb"
// with "\n" gives "a\nb".
std::string WithLineEnds(std::string_view crlfText, std::string_view ending) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t end; (end = crlfText.find("\r\n", pos)) != std::string_view::npos; pos = end + 2) {
    out += std::string(crlfText.substr(pos, end - pos)) + std::string(ending);
  }
  return out + std::string(crlfText.substr(pos));
}

TEST(TextEncodingTest, FilesOfEveryEncodingBecomeWindows1252) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    // When set, the input is taken as cut off by a reading bound; the table expects the trailing
    // partial sequence to become "?" per byte instead of the whole text being kept as raw bytes.
    bool cutShort = false;
  } const cases[] = {
      {"Windows-1252 stays as it is", "Op\xE7\xE3o \x96 1\xBA", "Op\xE7\xE3o \x96 1\xBA"},
      {"ASCII stays as it is", "abc\r\n", "abc\r\n"},
      {"UTF-8 without signature", "Op\xC3\xA7\xC3\xA3o \xE2\x80\x93 1\xC2\xBA", "Op\xE7\xE3o \x96 1\xBA"},
      {"UTF-8 with signature", "\xEF\xBB\xBF" "abc", "abc"},
      {"UTF-8 beyond the code page gives ?", "seta \xE2\x86\x92 \xF0\x9F\x98\x80", "seta ? ?"},
      {"a UTF-8 character cut off by the bound", "S\xC3\xA9rie \xE2\x80", "S\xE9rie ??", true},
      {"bytes that are not UTF-8 throughout", "S\xC3\xA9rie caf\xE9", "S\xC3\xA9rie caf\xE9"},
      {"UTF-16 LE with mark", Utf16("Op\xE7\xE3o \x80", false, true), "Op\xE7\xE3o \x80"},
      {"UTF-16 BE with mark", Utf16("Op\xE7\xE3o \x80", true, true), "Op\xE7\xE3o \x80"},
      {"UTF-16 LE without mark", Utf16("[S]\r\n", false, false), "[S]\r\n"},
      {"UTF-16 surrogate pair and odd byte", std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE" "b\0c", 11), "a?b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // Each case's description is printed on failure, since the loop runs inside a single test.
    EXPECT_EQ(platform::TextFileToCp1252(c.bytes, c.cutShort), c.text) << c.what;
  }
}

class SettingsEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TALMAR_DRIVE_C makes the temporary folder the program's drive C:, so "windows/..." inside it
    // is where the settings files are looked up.
    env_ = std::make_unique<ScopedEnv>(
        std::map<std::string, std::string>{{"TALMAR_DRIVE_C", drive_.path()}});
    paths_test_seam::Reset();
  }
  void TearDown() override {
    env_.reset();
    paths_test_seam::Reset();
  }
  std::string Get(std::string_view section, std::string_view key, std::string_view file) {
    return platform::GetProfileString(section, key, "<none>", 255, file);
  }

  TempDir drive_;
  std::unique_ptr<ScopedEnv> env_;
};

// The same settings, with accented section names, keys and values, in every
// form an editor may save them: each reads the same.
TEST_F(SettingsEncodingTest, EveryEncodingAndLineEndReadsTheSame) {
  // The lines exercise accented section and key names, blanks around '=', a value in double quotes
  // with a trailing blank, and the same key VOZ in two sections.
  const std::string settings =
      "[SONTRA]\r\nPGMSONTRA=C:\\talmar\r\n"
      "[Configura\xE7\xF5" "es]\r\nT\xCDTULO=Classifica\xE7\xE3o da S\xE9rie A \x96 1\xBA turno\r\n"
      "Voz = \"Jo\xE3o\" \r\n"
      "[SERVFALA]\r\nVOZ=2\r\n";
  struct Form {
    const char* what;
    std::string bytes;
  } const forms[] = {
      {"Windows-1252 CR LF", settings},
      {"Windows-1252 LF", WithLineEnds(settings, "\n")},
      {"Windows-1252 CR", WithLineEnds(settings, "\r")},
      {"UTF-8 CR LF", Utf8(settings)},
      {"UTF-8 CR", Utf8(WithLineEnds(settings, "\r"))},
      {"UTF-8 with signature LF", "\xEF\xBB\xBF" + Utf8(WithLineEnds(settings, "\n"))},
      {"UTF-16 LE with mark", Utf16(settings, false, true)},
      {"UTF-16 BE with mark", Utf16(settings, true, true)},
      {"UTF-16 LE with mark, LF", Utf16(WithLineEnds(settings, "\n"), false, true)},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    // The file is written in lower case and looked up as TESTE.INI; each form overwrites the
    // previous one.
    WriteFile(drive_ / "windows/teste.ini", form.bytes);
    EXPECT_EQ(Get("SONTRA", "PGMSONTRA", "TESTE.INI"), "C:\\talmar");
    // Section and key are asked in the other letter case, accented letters included (Ç for ç, í
    // for Í), so matching must fold case across Windows-1252 letters.
    EXPECT_EQ(Get("CONFIGURA\xC7\xD5" "ES", "t\xEDtulo", "TESTE.INI"),
              "Classifica\xE7\xE3o da S\xE9rie A \x96 1\xBA turno");
    // The expected value drops the blanks around the value and its enclosing quotes.
    EXPECT_EQ(Get("configura\xE7\xF5" "es", "VOZ", "TESTE.INI"), "Jo\xE3o");
    EXPECT_EQ(Get("SERVFALA", "VOZ", "TESTE.INI"), "2");
    EXPECT_EQ(Get("SERVFALA", "TOM", "TESTE.INI"), "<none>");
  }
}

// The shared settings file of the product family, through the speech core's
// reader: a UTF-8 SONTRA.INI reads as its Windows-1252 twin.
TEST_F(SettingsEncodingTest, AUtf8SharedSettingsFileReadsAsItsWindows1252Twin) {
  const std::string twin =
      "[SONTRA]\r\nPGMSONTRA=C:\\Fala\xE7\xE3o\r\n"
      "[TRADUTOR]\r\nDIRLETRAS=@\\som\\letras\xE7\r\n"
      "[LIGAFALA]\r\nSAUDA\xC7\xC3O=Ol\xE1, torcedor! \x93Vamos l\xE1\x94\r\n";
  std::vector<std::string> read[2];
  for (int form = 0; form < 2; ++form) {
    WriteFile(drive_ / "windows/SONTRA.INI", form == 0 ? twin : Utf8(twin));
    for (const auto& [section, key] : {std::pair{"TRADUTOR", "DIRLETRAS"},
                                       std::pair{"LIGAFALA", "sauda\xE7\xE3o"},
                                       std::pair{"", "PGMSONTRA"}}) {
      // An empty section is passed for PGMSONTRA; only the equality of the two forms checks that
      // read.
      read[form].push_back(ReadSetting(section, key));
    }
  }
  EXPECT_EQ(read[0], read[1]);
  // The expected value shows the leading @ of DIRLETRAS replaced by the PGMSONTRA value.
  EXPECT_EQ(read[1][0], "C:\\Fala\xE7\xE3o\\som\\letras\xE7");
  // The curly quotes 0x93 and 0x94 become three-byte UTF-8 sequences in the second form and must
  // come back as single Windows-1252 bytes.
  EXPECT_EQ(read[1][1], "Ol\xE1, torcedor! \x93Vamos l\xE1\x94");
}

// A settings file of many megabytes: keys past the first 4 MB count; the
// file is read up to 16 MB and no further.
TEST_F(SettingsEncodingTest, KeysPastTheFirstMegabytesAreFound) {
  // Five megabytes of empty lines push the key past the first 4 MB; the second file repeats this
  // with a signature and an accented section name.
  const std::string filler(5 * 1024 * 1024, '\n');
  WriteFile(drive_ / "windows/grande.ini", "[S]\r\n" + filler + "k=longe\r\n");
  EXPECT_EQ(Get("S", "k", "grande.ini"), "longe");
  WriteFile(drive_ / "windows/grande.ini",
            "\xEF\xBB\xBF[S\xC3\xA9]\r\n" + filler + "k=S\xC3\xA9rie\r\n");
  EXPECT_EQ(Get("S\xE9", "k", "grande.ini"), "S\xE9rie");
  WriteFile(drive_ / "windows/enorme.ini",
            "[S]\r\na=1\r\n" + std::string(17 * 1024 * 1024, '\n') + "k=v\r\n");
  EXPECT_EQ(Get("S", "a", "enorme.ini"), "1");
  EXPECT_EQ(Get("S", "k", "enorme.ini"), "<none>");
}

// The text reader shows and says a manual saved as UTF-8 as it does the
// Windows-1252 one.
TEST(ManualEncodingTest, TheReaderSaysAUtf8ManualAsItsWindows1252Twin) {
  const std::string manual = "MANUAL DO PROGRAMA\r\nSe\xE7\xE3o 1: Classifica\xE7\xE3o\r\n";
  std::vector<std::string> heard[2];
  for (int form = 0; form < 2; ++form) {
    TempDir drive, scratch;
    // An empty shared settings file is written so the reader finds one on the drive.
    WriteFile(drive / "windows/SONTRA.INI", "");
    testing_support::InstallSilentVoice(drive.path());
    WriteFile(drive / "talmar/manual/ligafala.txt", form == 0 ? manual : Utf8(manual));
    // The keys file gives Down, then Esc, to move through the manual and then leave.
    WriteFile(scratch / "keys", "Down\nEsc\n");
    std::vector<std::string> strings = {"TALMAR_VIDEO=headless", "TALMAR_AUDIO=null",
                                        "TALMAR_AUDIO_PACE=0", "TALMAR_DRIVE_C=" + drive.path(),
                                        "TALMAR_KEYS=" + (scratch / "keys"),
                                        "TALMAR_TRACE=" + (scratch / "trace")};
    for (const char* keep : {"HOME", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(keep)) strings.push_back(std::string(keep) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = READER_BINARY;
    // The relative path, with a backslash, is resolved from the working folder set below,
    // drive/talmar.
    std::string argument = "manual\\ligafala.txt";
    char* argv[] = {binary.data(), argument.data(), nullptr};
    const std::string folder = drive / "talmar";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output goes to /dev/null; what is said is read from the trace file instead.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Polls every 5 ms for about 20 seconds; FAIL() returns from the test, so the temporary
    // folders are still removed.
    for (int waited = 0; waitpid(pid, &status, WNOHANG) != pid; waited += 5) {
      if (waited > 20000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the reader did not end";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string& line : ReadLines(scratch / "trace")) {
      // Drops the first word of each trace line; a line without a space is kept whole, since npos
      // plus one is 0.
      const std::string event = line.substr(line.find(' ') + 1);
      if (event.rfind("say ", 0) == 0) heard[form].push_back(event);
    }
  }
  EXPECT_EQ(heard[0], heard[1]);
  // The said texts in the trace are UTF-8 even though the manual's first form is Windows-1252.
  EXPECT_EQ(heard[1], (std::vector<std::string>{"say MANUAL DO PROGRAMA",
                                                "say Se\xC3\xA7\xC3\xA3o 1: Classifica\xC3\xA7\xC3\xA3o"}));
}

}  // namespace
