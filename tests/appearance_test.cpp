/*
 * Tests the console's appearance and input settings: the defaults with no settings file, the VIDEO
 * keys, colour-map parsing, the magnifier's view under a right-button drag, and the two braille
 * chord modes. Each test writes settings text through the ConsoleTest fixture's Settings and then
 * calls ConsoleClearScreen before checking. Results are read from the fixture's fake window, from
 * the key queue, or from an audio log.
 */
#include <gtest/gtest.h>

#include "console/appearance.h"
#include "console/braille_keyboard.h"
#include "console/console_test_seam.h"
#include "console/magnifier.h"
#include "platform/keys.h"
#include "platform/observe_test_seam.h"
#include "tests/console_fixture.h"

using platform::Rgb;
using testing_support::ConsoleTest;
using testing_support::KeyPress;

using AppearanceTest = ConsoleTest;

TEST_F(AppearanceTest, NoSettingsFileGivesTheDefaultsForTheWorkArea) {
  ConsoleClearScreen();
  EXPECT_EQ(window_->font.face, "Lucida Console");
  EXPECT_EQ(window_->font.width, 13);
  EXPECT_EQ(window_->font.height, 28);
  EXPECT_EQ(window_->font.weight, 700);
  // Attribute 15 is letter colour 15 on background 0.
  EXPECT_EQ(ConsoleTextAttr, 15);
  EXPECT_EQ(ConsoleAttrAt(1, 1), 15);
  EXPECT_FALSE(window_->maximised);
  EXPECT_EQ(MagnifierFactor(), 2);
  EXPECT_EQ(BrailleMode(), 0);
  EXPECT_FALSE(ConsoleColoursLocked());
}

TEST_F(AppearanceTest, KeysOfTheSettingsFile) {
  Settings(
      "[VIDEO]\r\nCANTOTELA=Nao\r\nFONTE=DejaVu Sans Mono\r\nLARGURALETRA=10\r\n"
      "ALTURALETRA=20x\r\nPESOLETRA=\r\nCORFUNDO=1\r\nCORLETRA=14\r\nAMPLIF=47\r\n");
  ConsoleClearScreen();
  EXPECT_TRUE(window_->maximised);
  EXPECT_EQ(window_->font.face, "DejaVu Sans Mono");
  EXPECT_EQ(window_->font.width, 10);
  EXPECT_EQ(window_->font.height, 20);  // the valid leading part
  EXPECT_EQ(window_->font.weight, 0);   // empty: the system's default weight
  // The background goes in the high nibble and the letter colour in the low one: 1 * 16 + 14 =
  // 0x1E.
  EXPECT_EQ(ConsoleTextAttr, 0x1E);
  EXPECT_EQ(MagnifierFactor(), 4);  // only the first character counts
}

TEST_F(AppearanceTest, ColourMapParsing) {
  const Rgb white{255, 255, 255}, yellow{255, 255, 0}, black{0, 0, 0};
  // Colour 0 takes palette entry 15 and colour 1 takes entry 14. Entries that are not listed keep
  // their own index, so 2 stays green and 15 stays white.
  Settings("[VIDEO]\r\nTABCORES=15,14\r\n");
  ConsoleClearScreen();
  EXPECT_EQ(ConsoleColourOf(0), white);
  EXPECT_EQ(ConsoleColourOf(1), yellow);
  EXPECT_EQ(ConsoleColourOf(2), (Rgb{0, 255, 0}));
  EXPECT_EQ(ConsoleColourOf(15), white);

  const struct {
    const char* text;
    std::vector<int> map;  // the first entries after parsing
  } cases[] = {
      {"3,4,x5,6", {3, 4, 0, 3}},  // stops at the invalid entry, which gives 0
      {"7,12abc,9", {7, 12, 2, 3}},
      {"20,1", {20, 1, 2, 3}},
      {"", {0, 1, 2, 3}},
      {"$F,0x0E", {15, 14, 2, 3}},
  };
  for (const auto& c : cases) {
    // AppearanceStart resets the map to identity, so one case cannot leak into the next.
    AppearanceStart();
    ParseColourMap(c.text);
    for (std::size_t i = 0; i < c.map.size(); ++i) {
      EXPECT_EQ(ColourMapEntry(static_cast<int>(i)), c.map[i]) << c.text << " entry " << i;
    }
  }
  AppearanceStart();
  ParseColourMap("20");
  EXPECT_EQ(ConsoleColourOf(0), black);  // entries above 15 paint black
}

TEST_F(AppearanceTest, MagnifierViewKeepsThePointUnderTheMouse) {
  Settings("[VIDEO]\r\nAMPLIF=0\r\n");
  ConsoleClearScreen();
  EXPECT_EQ(MagnifierFactor(), 2);  // 0 would divide by zero
  // The window is 80 columns by 25 rows of the default 13 by 28 font, plus the fixed margins.
  const int width = 8 + 80 * 13, height = 8 + 20 + 25 * 28;
  platform::Message down;
  down.id = platform::kMsgRButtonDown;
  down.x = 400;
  down.y = 300;
  console_test_seam::WindowProc(down);
  ASSERT_EQ(window_->stretchSources.size(), 1u);
  const platform::Rect source = window_->stretchSources[0];
  // With factor 2 the source is half the window, placed so the clicked point stays put: 200 + 400
  // / 2 = 400, and 150 + 300 / 2 = 300.
  EXPECT_EQ(source.left, 200);
  EXPECT_EQ(source.top, 150);
  EXPECT_EQ(source.Width(), width / 2);
  EXPECT_EQ(source.Height(), height / 2);
  platform::Message move = down;
  move.id = platform::kMsgMouseMove;
  move.x = 0;
  console_test_seam::WindowProc(move);
  // Moving to x = 0 gives 0 - 0 / 2 = 0, so the view follows the mouse.
  EXPECT_EQ(window_->stretchSources.back().left, 0);
  platform::Message up = down;
  up.id = platform::kMsgRButtonUp;
  console_test_seam::WindowProc(up);
  EXPECT_FALSE(MagnifierActive());
  console_test_seam::WindowProc(move);  // no longer magnifying
  // One source came from the press and one from the move; after the release the move adds none.
  EXPECT_EQ(window_->stretchSources.size(), 2u);
}

class BrailleTest : public ConsoleTest {
 protected:
  // All the downs go first and then all the ups in the same order, so the last key released is the
  // last one listed.
  void Chord(std::initializer_list<uint16_t> keys) {
    std::vector<platform::Message> messages;
    for (uint16_t vk : keys) {
      platform::Message down;
      down.id = platform::kMsgKeyDown;
      down.wparam = vk;
      messages.push_back(down);
    }
    for (uint16_t vk : keys) {
      platform::Message up;
      up.id = platform::kMsgKeyUp;
      up.wparam = vk;
      messages.push_back(up);
    }
    Press(messages);
  }
  // The queued key codes are gathered as characters so a whole sequence can be compared as one
  // string.
  std::string Queued() {
    std::string text;
    for (int key : DrainQueue()) text += static_cast<char>(key);
    return text;
  }
};

TEST_F(BrailleTest, ModeOneReadsTheTableWhenTheLastKeyIsReleased) {
  Settings("[BRAILLE]\r\nMODO=1\r\n");
  ConsoleClearScreen();
  ASSERT_EQ(BrailleMode(), 1);
  // F goes down, D goes down, then F comes up. The chord is not finished until every key of it has
  // been released.
  Press({KeyPress('F')[0], KeyPress('D')[0], KeyPress('F')[1]});
  EXPECT_EQ(ConsoleKeyQueueCount(), 0);  // D still held
  Press({KeyPress('D')[1]});
  EXPECT_EQ(Queued(), "b");
  Chord({'F', 'D', 'S', 'J', 'K', 'L'});
  EXPECT_EQ(Queued(), "\xE9");
  Chord({platform::kVkSpace});
  EXPECT_EQ(Queued(), " ");
  Chord({platform::kVkSpace, 'F', 'J'});
  EXPECT_EQ(Queued(), "\x03");
  Chord({'Q'});  // not a chord key: an empty chord, the table's space
  EXPECT_EQ(Queued(), " ");
  // Typed letters are the chord keyboard's: A's character is ignored and
  // its release is an empty chord; other characters pass as usual.
  Press(KeyPress('A', 0, 'a'));
  Press(KeyPress(platform::kVkOther, 0, '5'));
  EXPECT_EQ(Queued(), " 5");
  // Ctrl keys pass through as usual.
  Press(KeyPress('F', platform::kModCtrl));
  EXPECT_EQ(Queued(), "\x06");
}

TEST_F(BrailleTest, ModeTwoNumbersCapitalsAndCapsLock) {
  Settings("[BRAILLE]\r\nMODO=2\r\n");
  ConsoleClearScreen();
  const std::initializer_list<uint16_t> numberSign = {'S', 'J', 'K', 'L'};
  const std::initializer_list<uint16_t> capitalSign = {'J', 'L'};
  // The number sign turns the letter chords that follow into digits until a space.
  Chord(numberSign);
  Chord({'F'});
  Chord({'F', 'D'});
  Chord({'D', 'J', 'K'});  // j
  EXPECT_EQ(Queued(), "120");
  Chord({platform::kVkSpace});  // ends number mode
  Chord({'F'});
  EXPECT_EQ(Queued(), " a");
  // One capital sign capitalises only the next letter.
  Chord(capitalSign);
  Chord({'F'});
  Chord({'F'});
  EXPECT_EQ(Queued(), "Aa");
  // Two capital signs in a row capitalise every letter up to the next space.
  Chord(capitalSign);
  Chord(capitalSign);
  Chord({'F'});
  Chord({'F', 'D'});
  Chord({'F', 'J'});
  EXPECT_EQ(Queued(), "ABC");
  Chord({platform::kVkSpace});
  Chord({'F'});
  EXPECT_EQ(Queued(), " a");
}

TEST_F(BrailleTest, ModeKeysPlayTheirTones) {
  testing_support::TempDir logs;
  testing_support::ScopedEnv log({{"TALMAR_AUDIO_LOG", logs / "audio.log"}});
  observe_test_seam::Reset();
  ConsoleClearScreen();
  // Three Ctrl+Alt+F11 presses are expected to leave mode 1.
  for (int i = 0; i < 3; ++i) Press(KeyPress(platform::kVkF11, platform::kModCtrl | platform::kModAlt));
  EXPECT_EQ(BrailleMode(), 1);
  Press(KeyPress(platform::kVkF12, platform::kModCtrl | platform::kModAlt));
  EXPECT_EQ(BrailleMode(), 0);
  Press(KeyPress(platform::kVkF12, platform::kModCtrl | platform::kModAlt));  // already off: silent
  std::string tones;
  for (const std::string& line : testing_support::ReadLines(logs / "audio.log")) {
    // Each log line holds a prefix before its first space. The stop events are skipped, and the
    // first five characters of every other event are dropped to keep its frequency.
    const std::string event = line.substr(line.find(' ') + 1);
    if (event != "tone-stop") tones += event.substr(5) + " ";
  }
  EXPECT_EQ(tones, "800 1600 800 400 800 1600 100 ");
  // The reset runs again so the observed audio state is not carried into later tests.
  observe_test_seam::Reset();
}
