/*
 * Tests the console module on the fake window that ConsoleTest installs: cursor movement and
 * wrapping, control bytes, scrolling, painting, the translation of key presses into the key queue,
 * line input, titles, colours, and how the process ends. Each test clears the screen first. It
 * then drives the console through its plain entry points and checks the grid through ConsoleCharAt
 * and ConsoleAttrAt. It also checks what the fake window recorded: beeps, pixel copies, painted
 * runs and titles.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "console/text_output.h"
#include "platform/keys.h"
#include "tests/console_fixture.h"

using platform::kModAlt;
using platform::kModCtrl;
using platform::kModShift;
using testing_support::ConsoleTest;
using testing_support::KeyPress;

// Wrapping waits for the next character. After 80 characters the cursor sits at column 81 of row
// 1. Only a following printable character moves to the next row, so 80 'y' then 'z' puts z at
// column 1 of row 3 and leaves the cursor at column 2.
TEST_F(ConsoleTest, WrapsAfterTheLastColumnOnlyWhenTheNextCharacterComes) {
  ConsoleClearScreen();
  Write(std::string(80, 'x'));
  EXPECT_EQ(ConsoleWhereX(), 81);
  EXPECT_EQ(ConsoleWhereY(), 1);
  Write("\r\n");  // a line end right after the 80th character moves one row
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(ConsoleWhereX(), 1);
  Write(std::string(80, 'y') + "z");
  EXPECT_EQ(ConsoleCharAt(1, 3), 'z');
  EXPECT_EQ(ConsoleWhereX(), 2);
  Write("\n");  // a line feed alone also returns the carriage
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST_F(ConsoleTest, BackspaceControlBytesAndBell) {
  ConsoleClearScreen();
  // A backspace at column 1 does nothing. Inside a line it moves back and blanks that cell in the
  // current attribute, as the checks on column 2 show.
  Write("\b");
  EXPECT_EQ(ConsoleWhereX(), 1);
  ConsoleTextAttr = 0x1E;
  Write("ab\b");
  EXPECT_EQ(ConsoleWhereX(), 2);
  EXPECT_EQ(ConsoleCharAt(2, 1), ' ');
  EXPECT_EQ(ConsoleAttrAt(2, 1), 0x1E);
  // Tab and these other control bytes are written as nothing: the cursor stays at column 2 and the
  // row still reads "a" then blanks.
  Write(std::string("\t\x01\x0b\x0c\x1f", 5));
  EXPECT_EQ(ConsoleWhereX(), 2);
  EXPECT_EQ(Row(1).substr(0, 3), "a  ");
  EXPECT_EQ(window_->beeps, 0);
  Write("\a");
  EXPECT_EQ(window_->beeps, 1);
  EXPECT_EQ(ConsoleWhereX(), 2);
}

TEST_F(ConsoleTest, ALineEndOnTheLastRowScrolls) {
  ConsoleClearScreen();
  for (int row = 1; row <= 25; ++row) {
    ConsoleGotoXY(1, row);
    Write("row" + std::to_string(row));
  }
  ConsoleTextAttr = 0x4E;
  // With all 25 rows filled, a line end on row 25 scrolls by one row. Row 1 then holds "row2", and
  // the new row 25 is blank in the attribute current at the scroll (0x4E).
  Write("\r\n");
  EXPECT_EQ(ConsoleWhereY(), 25);
  EXPECT_EQ(Row(1).substr(0, 4), "row2");
  EXPECT_EQ(Row(24).substr(0, 5), "row25");
  EXPECT_EQ(Row(25), std::string(80, ' '));
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(ConsoleAttrAt(column, 25), 0x4E);
  // Without the slow-machine setting the whole window is repainted.
  EXPECT_EQ(window_->copies, 0);
  EXPECT_GE(window_->runs.size(), 25u);
}

TEST_F(ConsoleTest, SlowMachineScrollCopiesPixelsWhenTheWindowIsActive) {
  // LENTO=Sim under [VIDEO] makes a scroll copy pixels (one copy, no painted runs) while the
  // window is active. An inactive window falls back to a repaint.
  Settings("[VIDEO]\r\nLENTO=Sim\r\n");
  ConsoleClearScreen();
  ConsoleGotoXY(1, 25);
  window_->runs.clear();
  Write("\n");
  EXPECT_EQ(window_->copies, 1);
  EXPECT_TRUE(window_->runs.empty());
  window_->active = false;  // not the active window: repaint instead
  Write("\n");
  EXPECT_EQ(window_->copies, 1);
  EXPECT_FALSE(window_->runs.empty());
}

TEST_F(ConsoleTest, GotoClampsToTheGrid) {
  ConsoleClearScreen();
  const struct {
    int column, row, x, y;
  } cases[] = {{0, 0, 1, 1}, {200, 200, 80, 25}, {-5, 3, 1, 3}, {80, 25, 80, 25}, {7, 9, 7, 9}};
  for (const auto& c : cases) {
    ConsoleGotoXY(c.column, c.row);
    EXPECT_EQ(ConsoleWhereX(), c.x) << c.column;
    EXPECT_EQ(ConsoleWhereY(), c.y) << c.row;
  }
  // Reading outside the grid gives a blank rather than failing.
  EXPECT_EQ(ConsoleCharAt(0, 1), ' ');
  EXPECT_EQ(ConsoleCharAt(81, 26), ' ');
}

TEST_F(ConsoleTest, WritesPaintRunsOfEqualAttribute) {
  ConsoleClearScreen();
  window_->runs.clear();
  ConsoleTextAttr = 0x0F;
  Write("ab");
  ConsoleTextAttr = 0x5E;
  Write("cd");
  ConsoleGotoXY(1, 1);
  window_->runs.clear();
  ConsoleTextAttr = 0x0F;
  // A carriage return writes no cell, so nothing is painted.
  Write("\r");  // nothing written: nothing painted
  EXPECT_TRUE(window_->runs.empty());
  ConsoleGotoXY(1, 2);
  Write("xy");
  ConsoleTextAttr = 0x5E;
  Write("z");
  // Characters of one attribute paint as one run: "xy" in 0x0F, then "z" in 0x5E. The run for
  // column 3 starts at x 26, two 13-pixel cells in. Attribute 0x5E gives a yellow foreground and a
  // magenta background.
  ASSERT_EQ(window_->runs.size(), 2u);
  EXPECT_EQ(window_->runs[0].text, "xy");
  EXPECT_EQ(window_->runs[1].text, "z");
  EXPECT_EQ(window_->runs[1].x, 2 * 13);
  EXPECT_EQ(window_->runs[1].y, 28);
  EXPECT_EQ(window_->runs[1].fg, (platform::Rgb{255, 255, 0}));
  EXPECT_EQ(window_->runs[1].bg, (platform::Rgb{142, 0, 142}));
  // A paint of the whole window draws each row in its runs.
  window_->runs.clear();
  platform::InvalidateRect(nullptr, false);
  platform::UpdateWindow();
  // The 23 untouched rows paint as one run each. Rows 1 and 2 each paint as three runs (text, the
  // other attribute, the rest of the row), 29 in all.
  EXPECT_EQ(window_->runs.size(), 29u);
}

// A delay ends when a key comes (an Esc during a fetch's waits is seen at
// once); a key that was already waiting leaves it whole, so a loop around
// it does not spin.
TEST_F(ConsoleTest, ADelayEndsWhenAKeyComesButNotForAKeyAlreadyWaiting) {
  ConsoleClearScreen();
  using Clock = std::chrono::steady_clock;
  // Another thread posts Esc after 50 ms, so the 10-second delay must end early, well inside 5
  // seconds.
  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const platform::Message& message : KeyPress(platform::kVkEscape)) platform::PostMessage(message);
  });
  auto start = Clock::now();
  ConsoleDelay(10000);
  const auto cut = Clock::now() - start;
  typist.join();
  EXPECT_LT(cut, std::chrono::seconds(5));
  ASSERT_EQ(ConsoleKeyQueueCount(), 1);
  start = Clock::now();
  // The Esc is still queued, yet this delay runs its full 100 ms; the check allows 95 ms for clock
  // slack.
  ConsoleDelay(100);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
  EXPECT_EQ(DrainQueue(), std::vector<int>{27});
}

TEST_F(ConsoleTest, KeysReachTheQueueWithTheirCodes) {
  ConsoleClearScreen();
  const struct {
    std::vector<platform::Message> press;
    std::vector<int> queued;
  } cases[] = {
      {KeyPress(platform::kVkUp), {0, 72}},
      {KeyPress(platform::kVkUp, kModCtrl), {0, 113}},
      {KeyPress(platform::kVkInsert, kModShift), {0, 254}},
      {KeyPress(platform::kVkInsert, kModCtrl), {0, 255}},
      {KeyPress(platform::kVkDelete, kModCtrl), {0, 83}},
      {KeyPress(platform::kVkPrior, kModCtrl), {0, 132}},
      {KeyPress(platform::kVkF1), {0, 59}},
      {KeyPress(platform::kVkF12, kModCtrl), {0, 105}},
      {KeyPress(platform::kVkReturn), {13}},
      {KeyPress(platform::kVkReturn, kModCtrl), {10}},
      {KeyPress(platform::kVkBack), {8}},
      {KeyPress(platform::kVkBack, kModCtrl), {127}},
      {KeyPress(platform::kVkEscape), {27}},
      {KeyPress(platform::kVkTab), {9}},
      {KeyPress('C', kModCtrl), {3}},
      {KeyPress('A', 0, 'a'), {'a'}},
      {KeyPress(platform::kVkOther, 0, 0xE7), {0xE7}},
      // Alt+arrow reads as the plain arrow; Alt+letter stays the system's.
      {KeyPress(platform::kVkLeft, kModAlt), {0, 75}},
      {KeyPress('X', kModAlt), {}},
      {KeyPress(platform::kVkF10), {}},
      // With Ctrl also held the Alt codes reach the program.
      {KeyPress('A', kModCtrl | kModAlt), {0, 30}},
      {KeyPress('Z', kModCtrl | kModAlt), {0, 44}},
      {KeyPress('1', kModCtrl | kModAlt), {0, 120}},
      {KeyPress('0', kModCtrl | kModAlt), {0, 129}},
  };
  // Extended keys queue as 0 followed by a scan code, other keys as one code. Alt with a letter,
  // and F10, queue nothing.
  for (const auto& c : cases) {
    Press(c.press);
    EXPECT_EQ(DrainQueue(), c.queued) << "key " << c.press[0].wparam << " mods "
                                      << int(c.press[0].mods);
  }
}

TEST_F(ConsoleTest, AFullQueueDropsKeys) {
  ConsoleClearScreen();
  // Sixty-three keys leave one free place. Up needs two places, so it is dropped whole, and so is
  // Ctrl+Alt+A.
  for (int i = 0; i < 63; ++i) ConsoleQueueKey('a');
  Press(KeyPress(platform::kVkUp));  // needs two places
  EXPECT_EQ(ConsoleKeyQueueCount(), 63);
  Press(KeyPress('A', kModCtrl | kModAlt));
  EXPECT_EQ(ConsoleKeyQueueCount(), 63);
  // A one-code key fills the last place, giving 64. The 'c' and Down after it are dropped, so the
  // queue ends with 'b'.
  Press(KeyPress('B', 0, 'b'));
  EXPECT_EQ(ConsoleKeyQueueCount(), 64);
  Press(KeyPress('C', 0, 'c'));
  Press(KeyPress(platform::kVkDown));
  EXPECT_EQ(ConsoleKeyQueueCount(), 64);
  const std::vector<int> keys = DrainQueue();
  EXPECT_EQ(keys.back(), 'b');
}

TEST_F(ConsoleTest, ReadKeyWaitsWithTheCaretAndReadsExtendedKeysInTwoCalls) {
  ConsoleClearScreen();
  // The fake window delivers Down while the console waits. The key comes back in two reads, 0 then
  // 80, and the caret is hidden again afterwards.
  window_->onKeyWait.push_back(KeyPress(platform::kVkDown));
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_EQ(ConsoleReadKey(), 80);
  EXPECT_FALSE(window_->caretVisible);
}

TEST_F(ConsoleTest, ReadLineEchoesAndHonoursBackspaceAndCapacity) {
  ConsoleClearScreen();
  for (const char c : std::string("abc")) window_->onKeyWait.push_back(KeyPress('A', 0, c));
  window_->onKeyWait.push_back(KeyPress(platform::kVkBack));
  window_->onKeyWait.push_back(KeyPress('D', 0, 'd'));
  window_->onKeyWait.push_back(KeyPress('E', 0, 'e'));  // beyond capacity 5 - 2
  window_->onKeyWait.push_back(KeyPress(platform::kVkReturn));
  char buffer[5];
  // A capacity of 5 keeps 2 places for CR LF, leaving 3 characters. "abc" then backspace then 'd'
  // gives "abd"; 'e' is refused; Return appends CR LF and the call returns 5. The echo stays on
  // row 1 and the cursor moves to row 2.
  ASSERT_EQ(ConsoleReadLine(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "abd\r\n");
  EXPECT_EQ(Row(1).substr(0, 4), "abd ");
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ConsoleTest, TitleIsTrimmedAndCut) {
  ConsoleClearScreen();
  // Spaces at both ends are trimmed. A title over 140 characters is cut to 140 plus "...", while
  // exactly 140 is kept whole.
  ConsoleSetTitle("  Ligafala 3.3 ");
  EXPECT_EQ(window_->titles.back(), "Ligafala 3.3");
  ConsoleSetTitle(std::string(150, 'x'));
  EXPECT_EQ(window_->titles.back(), std::string(140, 'x') + "...");
  ConsoleSetTitle(std::string(140, 'y'));
  EXPECT_EQ(window_->titles.back(), std::string(140, 'y'));
}

TEST_F(ConsoleTest, ColourLockIgnoresColourChangesButNotDirectAssignment) {
  // The lock is also found under a lowercase section and key with the value "s". After the clear
  // the attribute is 0x0F, and colour calls leave it so.
  Settings("[video]\r\ncoresfixas = s\r\n");
  ConsoleClearScreen();
  EXPECT_EQ(ConsoleTextAttr, 0x0F);
  ConsoleSetTextColor(14);
  ConsoleSetBackColor(5);
  EXPECT_EQ(ConsoleTextAttr, 0x0F);
  ConsoleTextAttr = 0x5E;
  EXPECT_EQ(ConsoleTextAttr, 0x5E);
}

TEST_F(ConsoleTest, ColourChangesWithoutTheLock) {
  ConsoleClearScreen();
  // 14 + 16 sets only the low four bits, so the foreground is 0x0E. Background 5 then fills the
  // high four bits, giving 0x5E.
  ConsoleSetTextColor(14 + 16);
  EXPECT_EQ(ConsoleTextAttr, 0x0E);
  ConsoleSetBackColor(5);
  EXPECT_EQ(ConsoleTextAttr, 0x5E);
}

TEST_F(ConsoleTest, StandardOutputWritesLineEndsAsCrLf) {
  ConsoleClearScreen();
  // WriteLine ends with CR LF, and byte 0xE9 is stored as written. The 200 dashes fill rows 2 and
  // 3 and put 40 on row 4, leaving the cursor at column 41.
  WriteLine("S\xE9rie A");
  WriteText(std::string(200, '-'));
  EXPECT_EQ(Row(1).substr(0, 8), "S\xE9rie A ");
  EXPECT_EQ(Row(2), std::string(80, '-'));
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(ConsoleWhereX(), 41);
}

using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, BreakAndQuitEndWith255AndCloseWith0) {
  // Each exit check runs in a child process started afresh, so the console is set up anew for
  // every one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ConsoleStart();
  ConsoleClearScreen();
  // Ctrl with Cancel ends the process with code 255, and so does a pumped quit message. A close
  // message ends it with code 0.
  EXPECT_EXIT(Press(KeyPress(platform::kVkCancel, kModCtrl)), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        platform::PostQuitMessage(0);
        ConsolePumpWindowMessages();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        platform::Message close;
        close.id = platform::kMsgClose;
        Press({close});
      },
      ::testing::ExitedWithCode(0), "");
}
