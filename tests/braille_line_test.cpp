// The console's line on a Braille display, with a display that records what
// it is asked to show: which row speech is about, how the line follows the
// cells, the cursor while a line is typed, holding the display while the
// console is in front, and the settings. The keys of a real display are
// translated by the BrlAPI display; the end-to-end tests drive a real one.
#include <gtest/gtest.h>

#include <functional>

#include "console/braille_line.h"
#include "console/braille_line_test_seam.h"
#include "console/console.h"
#include "console/console_test_seam.h"
#include "platform/keys.h"
#include "platform/window_test_seam.h"
#include "tests/console_fixture.h"
#include "tests/fake_window.h"

#ifdef TALMAR_HAVE_BRLAPI
#include <brlapi.h>
#endif

namespace {

using platform::BrailleKeyAction;
using testing_support::ConsoleTest;
using testing_support::FakeWindow;

// Shared through a shared_ptr between the test and the RecordingDisplay, so the test can still
// read every call after the console has taken the display. `shown` and `holds` keep the calls in
// order, `showing` is whatever the test sets, and `closed` only ever goes from false to true.
struct DisplayRecord {
  struct Shown {
    std::string line;
    // The 0-based cell where the next typed character goes, or -1 when no cursor is shown. For
    // example, after the prompt "Nome: " it is 6, one past its six characters.
    int cursor;
    // True when the line is shown from its start. False when the same line is redrawn and the
    // display keeps the place the user panned to.
    bool newLine;
  };
  std::vector<Shown> shown;
  std::vector<bool> holds;
  bool showing = true;
  bool closed = false;
};

// Keeps every call in the shared record and drives nothing. WaitConnected reports a connection at
// once and Close only marks the record, so no test ever waits on either.
class RecordingDisplay final : public platform::BrailleDisplay {
 public:
  explicit RecordingDisplay(std::shared_ptr<DisplayRecord> record) : record_(std::move(record)) {}
  void Show(std::string_view line, int cursorColumn, bool newLine) override {
    record_->shown.push_back({std::string(line), cursorColumn, newLine});
  }
  void Hold(bool hold) override { record_->holds.push_back(hold); }
  // Read from the record on every call, so a test can change it between two calls to the console.
  bool Showing() const override { return record_->showing; }
  bool WaitConnected(int /*waitMs*/) override { return true; }
  void Close(int /*waitMs*/) override { record_->closed = true; }

 private:
  std::shared_ptr<DisplayRecord> record_;
};

// One console row as the display gets it: the text and blanks to column 80.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class BrailleLineTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // Every test starts with empty settings, a fresh console and a display that records.
    Open("");
  }

  // A fresh console with these settings and a recording display; the
  // window is created (and the settings read) by the first write.
  void Open(const std::string& settings) {
    // The order matters. The backend and the reset come first, then the settings and the display,
    // all before Write("") reads the settings. With LINHA=N, that first write already closes this
    // display.
    window_test_seam::UseBackend(std::make_unique<FakeWindow>());
    console_test_seam::Reset();
    Settings(settings);
    // A new record for each Open, so calls to a display from an earlier Open never mix with this
    // one's.
    record_ = std::make_shared<DisplayRecord>();
    braille_line_test_seam::UseDisplay(std::make_unique<RecordingDisplay>(record_));
    Write("");
  }

  // Columns and rows count from 1. WriteAt(31, 4, …) leaves 30 blank cells before the text.
  void WriteAt(int column, int row, const std::string& text) {
    ConsoleGotoXY(column, row);
    Write(text);
  }

  std::shared_ptr<DisplayRecord> record_;
};

TEST_F(BrailleLineTest, TheLineIsTheRowSpeechIsAbout) {
  // Accented letters here are one byte each, so Padded's 80 - size() counts cells. "Brasileir\xE3o
  // s\xE9rie A" is 19 bytes and gets 61 blanks.
  const std::string option = "Brasileir\xE3o s\xE9rie A";
  const std::string round =
      "Flamengo x Vasco, quarta-feira 12/03 16:00, Local: Maracan\xE3, placar: Flamengo 2 x Vasco 1";
  // Sixty letters written from column 31 run to cell 90 and wrap onto row 5. The expected line is
  // 30 blanks plus the 60 letters, 90 cells, with no padding because it is already longer than a
  // row.
  const std::string sentence(60, 'e');
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string spoken;
    int row;
    std::string line;
  };
  // When the spoken text is empty or is not on the screen (the spelled "3.3"), the expected row is
  // the one the last text was written on. That is row 1 for the greeting, even though its "\r\n"
  // moved the cursor to row 2.
  const std::vector<Case> cases = {
      {"an option just highlighted, the cursor on its first cell",
       [&] { WriteAt(1, 10, option); ConsoleGotoXY(1, 10); }, option, 10, Padded(option)},
      {"a sentence just written", [&] { WriteAt(1, 3, "Erro ao realizar conex\xE3o"); },
       "Erro ao realizar conex\xE3o", 3, Padded("Erro ao realizar conex\xE3o")},
      {"the version spelled after the greeting's line end",
       [&] { Write("Ligafala 2015 - vers\xE3o \r\n"); }, "3.3", 1, Padded("Ligafala 2015 - vers\xE3o ")},
      {"a recording, which brings no text", [&] { WriteAt(1, 5, "Menu principal"); }, "", 5,
       Padded("Menu principal")},
      {"an option longer than the row: the line goes on over what wrapped",
       [&] { WriteAt(1, 10, round); ConsoleGotoXY(1, 10); }, round, 10, round},
      {"a sentence that wrapped: from the first column of its first row",
       [&] { WriteAt(31, 4, sentence); }, sentence, 4,
       std::string(30, ' ') + sentence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing first keeps the previous case's text from matching this case's speech.
    ConsoleClearScreen();
    c.write();
    // Writing may already show something; only the call made because of the speech is checked.
    record_->shown.clear();
    BrailleLineFollowSpeech(c.spoken);
    EXPECT_EQ(braille_line_test_seam::Row(), c.row);
    ASSERT_EQ(record_->shown.size(), 1u);
    EXPECT_EQ(record_->shown[0].line, c.line);
    EXPECT_EQ(record_->shown[0].cursor, -1);
    EXPECT_TRUE(record_->shown[0].newLine);
  }
}

TEST_F(BrailleLineTest, TheLineFollowsItsCellsAndNothingElse) {
  WriteAt(1, 10, "Brasileir\xE3o s\xE9rie A");
  ConsoleGotoXY(1, 10);
  BrailleLineFollowSpeech("Brasileir\xE3o s\xE9rie A");
  record_->shown.clear();
  // The highlight taken off: the same text again, nothing to show.
  WriteAt(1, 10, "Brasileir\xE3o s\xE9rie A");
  // Other rows change.
  WriteAt(1, 12, "Manual do programa");
  // Rewriting the same text on row 10 and writing on row 12 must both leave the display untouched.
  EXPECT_TRUE(record_->shown.empty());
  // Its own row changes: shown again, where the user had panned to.
  WriteAt(1, 10, "Ver tabela de classifica\xE7\xE3o");
  ASSERT_EQ(record_->shown.size(), 1u);
  EXPECT_EQ(record_->shown[0].line, Padded("Ver tabela de classifica\xE7\xE3o"));
  // Its own row changed under it, so it is redrawn, not started anew.
  EXPECT_FALSE(record_->shown[0].newLine);
  // The grid scrolls: the line moves up with its text, which is unchanged.
  WriteAt(1, 25, "\r\n");
  EXPECT_EQ(braille_line_test_seam::Row(), 9);
  EXPECT_EQ(record_->shown.size(), 1u);
  // Said again: shown from its start again.
  ConsoleGotoXY(1, 9);
  BrailleLineFollowSpeech("Ver tabela de classifica\xE7\xE3o");
  ASSERT_EQ(record_->shown.size(), 2u);
  // Following the speech again starts the line from its start, even though the text matches what
  // is shown.
  EXPECT_TRUE(record_->shown[1].newLine);
}

TEST_F(BrailleLineTest, ATypedLineShowsTheCursorWhereTheNextCharacterGoes) {
  WriteAt(1, 20, "Nome: ");
  // The keys are queued before ConsoleReadLine, so it reads them without waiting. The backspace
  // takes back the 'b', so the line ends as "ac".
  for (const char key : std::string("ab\bc\r")) ConsoleQueueKey(static_cast<uint8_t>(key));
  char buffer[16];
  ConsoleReadLine(buffer, static_cast<int>(sizeof buffer));
  std::vector<std::pair<std::string, int>> seen;
  for (const DisplayRecord::Shown& shown : record_->shown) seen.emplace_back(shown.line, shown.cursor);
  // A cursor after "Nome: " at 6, then 7 and 8 for 'a' and 'b', 7 again after the backspace, and 8
  // for 'c'. Enter shows the finished line with no cursor (-1).
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{Padded("Nome: "), 6},
                                                           {Padded("Nome: a"), 7},
                                                           {Padded("Nome: ab"), 8},
                                                           {Padded("Nome: a"), 7},
                                                           {Padded("Nome: ac"), 8},
                                                           {Padded("Nome: ac"), -1}}));
  // Speech while typing does not take the line away from the typing.
  EXPECT_EQ(braille_line_test_seam::Row(), 20);
}

// Losing the focus lets the display go (Hold(false)), and getting it back takes it again
// (Hold(true)). Neither one closes it.
TEST_F(BrailleLineTest, TheDisplayIsHeldWhileTheConsoleIsInFront) {
  platform::Message focus;
  focus.id = platform::kMsgKillFocus;
  console_test_seam::WindowProc(focus);
  focus.id = platform::kMsgSetFocus;
  console_test_seam::WindowProc(focus);
  EXPECT_EQ(record_->holds, (std::vector<bool>{false, true}));
  EXPECT_FALSE(record_->closed);
}

TEST_F(BrailleLineTest, SpeechIsSilentOnlyWhenFalaSaysSoAndTheDisplayShowsTheProgram) {
  struct Case {
    const char* settings;
    bool showing;
    bool silent;
  };
  // In these cases "N" and "nao" silence the speech, while "S" and an empty value do not. A
  // display that is not showing, or LINHA=N, turns the silence off again.
  const Case cases[] = {
      {"", true, false},
      {"[BRAILLE]\nFALA=S\n", true, false},
      {"[BRAILLE]\nFALA=N\n", true, true},
      {"[BRAILLE]\nFALA=nao\n", true, true},
      {"[BRAILLE]\nFALA=\n", true, false},  // empty: the default
      // The display is not there (yet, or any more): the user hears it all.
      {"[BRAILLE]\nFALA=N\n", false, false},
      {"[BRAILLE]\nFALA=N\nLINHA=N\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + (c.showing ? " showing" : " not showing"));
    Open(c.settings);
    // Set after Open, because each Open makes a new record.
    record_->showing = c.showing;
    EXPECT_EQ(BrailleLineSilencesSpeech(), c.silent);
  }
}

TEST_F(BrailleLineTest, LinhaNLeavesTheDisplayAlone) {
  Open("[BRAILLE]\nLINHA=N\n");
  // Closed by the first write in Open, before anything is said. Afterwards speech shows nothing
  // and the followed row stays 0.
  EXPECT_TRUE(record_->closed);
  WriteAt(1, 10, "Brasileir\xE3o s\xE9rie A");
  BrailleLineFollowSpeech("Brasileir\xE3o s\xE9rie A");
  EXPECT_TRUE(record_->shown.empty());
  EXPECT_EQ(braille_line_test_seam::Row(), 0);
}

#ifdef TALMAR_HAVE_BRLAPI
TEST(BrailleKeyTest, TheDisplaysKeysAreTheProgramsKeys) {
  using Kind = BrailleKeyAction::Kind;
  struct Case {
    const char* what;
    uint64_t code;
    Kind kind;
    uint16_t vk;
    uint8_t mods;
    uint8_t character;
  };
  // A BrlAPI key code is a type flag combined with a command or a keysym. The routing argument
  // sits in the low bits, so cell 40 is ROUTE | 39.
  const uint64_t cmd = BRLAPI_KEY_TYPE_CMD;
  const uint64_t sym = BRLAPI_KEY_TYPE_SYM;
  // Both routing keys give Return whatever the cell. The pan keys give a pan kind and no key.
  // Unicode keysyms are turned into one Windows-1252 byte: the euro sign becomes 0x80, and a
  // character with no such byte gives kNone.
  const Case cases[] = {
      {"line up", cmd | BRLAPI_KEY_CMD_LNUP, Kind::kKey, platform::kVkUp, 0, 0},
      {"line down", cmd | BRLAPI_KEY_CMD_LNDN, Kind::kKey, platform::kVkDown, 0, 0},
      {"top", cmd | BRLAPI_KEY_CMD_TOP, Kind::kKey, platform::kVkHome, 0, 0},
      {"bottom", cmd | BRLAPI_KEY_CMD_BOT_LEFT, Kind::kKey, platform::kVkEnd, 0, 0},
      {"routing key over cell 1", cmd | BRLAPI_KEY_CMD_ROUTE, Kind::kKey, platform::kVkReturn, 0, 0},
      {"routing key over cell 40", cmd | BRLAPI_KEY_CMD_ROUTE | 39, Kind::kKey, platform::kVkReturn, 0, 0},
      {"pan left", cmd | BRLAPI_KEY_CMD_FWINLT, Kind::kPanLeft, 0, 0, 0},
      {"pan right", cmd | BRLAPI_KEY_CMD_FWINRT, Kind::kPanRight, 0, 0, 0},
      {"line start", cmd | BRLAPI_KEY_CMD_LNBEG, Kind::kPanStart, 0, 0, 0},
      {"line end", cmd | BRLAPI_KEY_CMD_LNEND, Kind::kPanEnd, 0, 0, 0},
      {"BRLTTY's help stays BRLTTY's", cmd | BRLAPI_KEY_CMD_HELP, Kind::kNone, 0, 0, 0},
      {"keyboard Enter", sym | BRLAPI_KEY_SYM_LINEFEED, Kind::kKey, platform::kVkReturn, 0, 0},
      {"keyboard Esc", sym | BRLAPI_KEY_SYM_ESCAPE, Kind::kKey, platform::kVkEscape, 0, 0},
      {"keyboard Down", sym | BRLAPI_KEY_SYM_DOWN, Kind::kKey, platform::kVkDown, 0, 0},
      {"keyboard F2", sym | (BRLAPI_KEY_SYM_FUNCTION + 1), Kind::kKey, platform::kVkF1 + 1, 0, 0},
      {"a terminal's carriage return", sym | 0x0D, Kind::kKey, platform::kVkReturn, 0, 0},
      {"a terminal's escape", sym | 0x1B, Kind::kKey, platform::kVkEscape, 0, 0},
      {"a terminal's delete", sym | 0x7F, Kind::kKey, platform::kVkBack, 0, 0},
      {"a letter", sym | 's', Kind::kCharacter, 0, 0, 's'},
      {"a Latin-1 letter", sym | 0xE3, Kind::kCharacter, 0, 0, 0xE3},
      {"the euro sign", sym | BRLAPI_KEY_SYM_UNICODE | 0x20AC, Kind::kCharacter, 0, 0, 0x80},
      {"a character Windows-1252 lacks", sym | BRLAPI_KEY_SYM_UNICODE | 0x4E2D, Kind::kNone, 0, 0, 0},
      {"a C1 control", sym | 0x85, Kind::kNone, 0, 0, 0},
      {"Ctrl with a letter", sym | BRLAPI_KEY_FLG_CONTROL | 'c', Kind::kKey, platform::kVkA + 2,
       platform::kModCtrl, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every field is compared, so a case that expects no virtual key, modifier or character must
    // expect 0 for it.
    const BrailleKeyAction action = platform::TranslateBrailleKey(c.code);
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.vk, c.vk);
    EXPECT_EQ(action.mods, c.mods);
    EXPECT_EQ(action.character, c.character);
  }
}
#endif

}  // namespace
