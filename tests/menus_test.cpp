// The main menu, the series menu, the end confirmation and the list views,
// run on the fake window with the speech core tracing what the user hears.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/menus.h"
#include "console/menu_selector.h"
#include "platform/keys.h"
#include "speech/speech_test_seam.h"
#include "tests/speech_fixture.h"

using platform::Message;
using testing_support::KeyPress;
using testing_support::kSilentVoice;

namespace {


using Keys = std::vector<std::vector<Message>>;
// One press each of the keys these menus use, shared by every test.
const std::vector<Message> kDown = KeyPress(platform::kVkDown);
const std::vector<Message> kUp = KeyPress(platform::kVkUp);
const std::vector<Message> kEnter = KeyPress(platform::kVkReturn);
const std::vector<Message> kEsc = KeyPress(platform::kVkEscape);
// Lowercase letters press their uppercase key by subtracting 32, the ASCII distance between cases,
// and keep their own byte: Letter('s') presses 83 with byte 115, and Letter('S') presses 83 with
// byte 83.
std::vector<Message> Letter(char c) {
  return KeyPress(static_cast<uint16_t>(c >= 'a' ? c - 32 : c), 0, static_cast<uint8_t>(c));
}

// The sentences as the trace shows them (UTF-8).
const std::string kMenu = "say Menu principal";
// The literal is split after \xA7 because a hex escape would otherwise take the following 'a' as
// another hex digit.
const std::string kArrows = "say D\xC3\xAAs\xC3\xA7" "a com as setas";
const std::string kSeriesA = "say Brasileir\xC3\xA3o s\xC3\xA9rie A";
const std::string kConfirm = "say Confirma fim?";
const std::string kQuestion = "char 63";  // the question mark is said as a symbol
const std::string kCancelled = "say Cancelado";
const std::string kFarewell = "say Fim do ligafala";

}  // namespace

namespace testing_support {


class MenusTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    speech_test_seam::UseBuiltInVoice(&kSilentVoice);
    MenuStart();
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\"));
    ClearLogs();
  }
  void TearDown() override {
    speech_test_seam::UseBuiltInVoice(nullptr);
    MenuEnd();
    SpeechTest::TearDown();
  }
  void Type(const Keys& keys) {
    for (const auto& key : keys) window_->onKeyWait.push_back(key);
  }

};

// Each run of MainMenu opens with the menu title, the arrows hint and its first option. Esc asks
// for confirmation, and the key pressed is echoed as a character code. Only S or s leads to the
// farewell; n, Enter (13) and Esc (27) are echoed, answered with Cancelado, and send the user back
// to the main menu.
TEST_F(MenusTest, OnlyCapitalOrSmallSConfirmsTheEnd) {
  using Said = std::vector<std::string>;
  const struct {
    const char* name;
    Keys keys;
    Said heard;
  } cases[] = {
      {"S", {kEsc, Letter('S')}, {kMenu, kArrows, kSeriesA, kConfirm, kQuestion, "char 83", kFarewell}},
      {"s after Terminar o programa",
       {KeyPress(platform::kVkEnd), kEnter, Letter('s')},
       {kMenu, kArrows, kSeriesA, "say Terminar o programa", kConfirm, kQuestion, "char 115", kFarewell}},
      {"n", {kEsc, Letter('n'), kEsc, Letter('s')},
       {kMenu, kArrows, kSeriesA, kConfirm, kQuestion, "char 110", kCancelled, kMenu, kArrows, kSeriesA,
        kConfirm, kQuestion, "char 115", kFarewell}},
      {"Enter", {kEsc, kEnter, kEsc, Letter('s')},
       {kMenu, kArrows, kSeriesA, kConfirm, kQuestion, "char 13", kCancelled, kMenu, kArrows, kSeriesA,
        kConfirm, kQuestion, "char 115", kFarewell}},
      {"Esc", {kEsc, kEsc, kEsc, Letter('s')},
       {kMenu, kArrows, kSeriesA, kConfirm, kQuestion, "char 27", kCancelled, kMenu, kArrows, kSeriesA,
        kConfirm, kQuestion, "char 115", kFarewell}},
      // The arrow's code byte 72 is left queued and read by the main menu as
      // the letter H, which no option starts with.
      {"an arrow", {kEsc, kUp, kEsc, Letter('s')},
       {kMenu, kArrows, kSeriesA, kConfirm, kQuestion, "char 0", kCancelled, kMenu, kArrows, kSeriesA, "beep",
        "beep", kConfirm, kQuestion, "char 115", kFarewell}},
  };
  // The empty queue after each case shows that no key was left unread for the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLogs();
    Type(c.keys);
    MainMenu();
    EXPECT_EQ(Heard(), c.heard);
    EXPECT_TRUE(window_->onKeyWait.empty());
  }
}

TEST_F(MenusTest, TheSeriesMenuGoesBackWithItsThirdOptionOrEsc) {
  // Enter opens the series menu, End and Enter pick its last option, which returns to the main
  // menu, and Esc then s ends the program.
  Type({kEnter, KeyPress(platform::kVkEnd), kEnter, kEsc, Letter('s')});
  MainMenu();
  EXPECT_EQ(Heard(), (std::vector<std::string>{
                         kMenu, kArrows, kSeriesA,
                         kArrows, "say Ver tabela de classifica\xC3\xA7\xC3\xA3o",
                         "say Voltar para o menu anterior",
                         kMenu, kArrows, kSeriesA,
                         kConfirm, kQuestion, "char 115", kFarewell}));
  ClearLogs();
  Type({kEsc});
  // Run on its own, the series menu says two things before Esc leaves it; only that count is
  // checked.
  SeriesMenu(2);
  EXPECT_EQ(Heard().size(), 2u);
}

TEST_F(MenusTest, ManualOptionDoesNothingWithoutTheEditorOrTheManual) {
  // The Manual option is tried with nothing installed, with only the editor, and with only the
  // manual. In each case it just returns to the main menu.
  for (const std::string& installed : {std::string(), std::string("talmar/plumet.exe"),
                                       std::string("manual/ligafala.txt")}) {
    SCOPED_TRACE(installed);
    if (!installed.empty()) Install(installed, "");
    ClearLogs();
    Type({Letter('m'), kEnter, kEsc, Letter('s')});
    MainMenu();
    EXPECT_EQ(Heard(), (std::vector<std::string>{kMenu, kArrows, kSeriesA, "say Manual do programa",
                                                 kMenu, kArrows, kSeriesA, kConfirm, kQuestion, "char 115",
                                                 kFarewell}));
    // Each file is removed before the next case, so every case has at most one of the two files.
    if (!installed.empty()) std::filesystem::remove(drive_ / installed);
  }
}

TEST_F(MenusTest, AListViewShowsCleanedLinesAndStartsAgainAfterEnter) {
  const std::vector<std::string> lines = {"Grupo A", "Sport-PE 1\xBA colocado", "Vasco-RJ 2\xBA colocado"};
  // Enter on a line starts the list over from the top, repeating the arrows hint and the first
  // line. Esc leaves.
  Type({kDown, kEnter, kDown, kDown, kEsc});
  BrowseListLines(lines);
  // When spoken, "-PE" is cleaned from the second line while "Vasco-RJ" keeps its suffix. The
  // CP1252 ordinal byte 0xBA is heard as UTF-8.
  EXPECT_EQ(Heard(), (std::vector<std::string>{kArrows, "say Grupo A", "say Sport 1\xC2\xBA colocado",
                                               kArrows, "say Grupo A", "say Sport 1\xC2\xBA colocado",
                                               "say Vasco-RJ 2\xC2\xBA colocado"}));
  // Three lines get a box of two rows: the last line stays on row 12.
  EXPECT_EQ(Row(12).substr(0, 41), "Vasco-RJ 2\xBA colocado                     ");
  EXPECT_EQ(ConsoleAttrAt(1, 12), 0x5F);
}

TEST_F(MenusTest, AnEmptyListBeepsAndLeavesOnEnter) {
  Type({kEnter});
  BrowseListLines({});
  // The hint is said, then one beep as the empty list starts and one for Enter, which leaves.
  EXPECT_EQ(Heard(), (std::vector<std::string>{kArrows, "beep", "beep"}));
}

TEST(CleanListLineTest, RemovesTheStateSuffixesAndNamesBrasilDePelotas) {
  const struct {
    std::string line;
    std::string cleaned;
  } cases[] = {
      {"Sport-PE", "Sport"},
      {"CRB-AL e CSA-al", "CRB e CSA"},
      {"Sampaio Corr\xEA" "a-MA", "Sampaio Corr\xEA" "a"},
      {"Cuiab\xE1-MT", "Cuiab\xE1"},
      {"Cear\xE1-CE Fortaleza-Ce", "Cear\xE1 Fortaleza"},
      {"Paysandu-PA Remo-pA", "Paysandu Remo"},
      {"Santos-SP Ponte-sp Guarani-Sp Ituano-sP", "Santos Ponte Guarani Ituano"},
      {"Confian\xE7" "a-SE", "Confian\xE7" "a"},
      {"Atl\xE9tico-MG Vasco-RJ", "Atl\xE9tico-MG Vasco-RJ"},
      {"brasill 3\xBA colocado", "Brasil de Pel\xF3tas 3\xBA colocado"},
      {"BRASILL", "Brasil de Pel\xF3tas"},
      {"SER Caxias", "Caxias"},
      {"Ser Caxias SERRA", "Ser Caxias SERRA"},
      // Suffixes go wherever they stand, not only at the end.
      {"Grupo-pernambucano", "Grupornambucano"},
      {"", ""},
  };
  // These cases show -PE, -AL, -MA, -MT, -CE, -PA, -SP and -SE removed in any letter case, while
  // -MG and -RJ stay. "brasill" in any case becomes the full club name, and a leading "SER " goes
  // only in capitals.
  for (const auto& c : cases) EXPECT_EQ(CleanListLine(c.line), c.cleaned) << c.line;
}

TEST(RoundPagePathTest, EachSeriesHasItsPage) {
  EXPECT_EQ(RoundPagePath(1), "/futebol/brasileirao-serie-a/");
  EXPECT_EQ(RoundPagePath(2), "/futebol/brasileirao-serie-b/");
  EXPECT_EQ(RoundPagePath(3), "/futebol/brasileirao-serie-c/");
  // Series numbers 1 to 3 each have a path; 4 gives the empty string.
  EXPECT_EQ(RoundPagePath(4), "");
}

}  // namespace testing_support
