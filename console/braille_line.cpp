#include "console/braille_line.h"
#include "console/braille_line_test_seam.h"

#include <algorithm>
#include <memory>
#include <string>

#include "console/appearance.h"
#include "console/console.h"
#include "platform/braille_display.h"

namespace {

constexpr int kCells = kConsoleColumns * kConsoleRows;
// How long the start waits for a display to answer: a local server answers
// within milliseconds, and the program must not hang on one that does not.
constexpr int kConnectWaitMs = 1000;
// How long the end waits for the server to take the display back.
constexpr int kCloseWaitMs = 300;

struct BrailleLineState {
  bool lookForDisplay = false;
  std::unique_ptr<platform::BrailleDisplay> display;
  // The line: console cells [firstCell, endCell), counted row by row from
  // 0. It begins at the first column of a row and holds at least that row.
  int firstCell = -1;  // -1 until speech first names a row
  int endCell = -1;
  bool typing = false;
  bool newLine = true;
  bool speech = true;
  // What the display was last asked to show.
  std::string shown;
  int shownCursor = -1;
};
BrailleLineState brailleLine;

uint8_t CellAt(int cell) {
  return ConsoleCharAt(cell % kConsoleColumns + 1, cell / kConsoleColumns + 1);
}

// The cursor as a cell; the place past the last column counts as the first
// cell of the next row.
int CursorCell() { return (ConsoleWhereY() - 1) * kConsoleColumns + ConsoleWhereX() - 1; }

bool RowIsBlank(int row) {
  for (int column = 1; column <= kConsoleColumns; ++column) {
    if (ConsoleCharAt(column, row) != ' ') return false;
  }
  return true;
}

bool TextAt(int cell, std::string_view text) {
  if (cell < 0 || cell + static_cast<int>(text.size()) > kCells) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (CellAt(cell + static_cast<int>(i)) != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

void ShowCells(int first, int end) {
  brailleLine.firstCell = first;
  brailleLine.endCell = std::max(end, first + kConsoleColumns);
  // Every announcement shows its line from the start again, even the same
  // line said again after the user panned along it.
  brailleLine.newLine = true;
  BrailleLineRefresh();
}

void ShowRow(int row) { ShowCells((row - 1) * kConsoleColumns, row * kConsoleColumns); }

}  // namespace

void BrailleLineStart(bool lookForDisplay) {
  if (brailleLine.display) brailleLine.display->Close(0);
  brailleLine = BrailleLineState{};
  brailleLine.lookForDisplay = lookForDisplay;
}

void BrailleLineOpen() {
  if (!ConsoleBrailleLineWanted()) {
    if (brailleLine.display) brailleLine.display->Close(0);
    brailleLine.display.reset();
    return;
  }
  if (!brailleLine.display && brailleLine.lookForDisplay) {
    brailleLine.display = platform::OpenBrailleDisplay();
  }
  if (!brailleLine.display) return;
  brailleLine.speech = ConsoleSpeechWithBrailleLine();
  // The first words are shown (or, without speech, not heard) only when
  // the display is there before they are said.
  brailleLine.display->WaitConnected(kConnectWaitMs);
  brailleLine.newLine = true;
  BrailleLineRefresh();
}

void BrailleLineClose() {
  if (brailleLine.display) brailleLine.display->Close(kCloseWaitMs);
  brailleLine.display.reset();
}

void BrailleLineFollowSpeech(std::string_view text) {
  if (!brailleLine.display || brailleLine.typing) return;
  const int cursor = CursorCell();
  const int length = static_cast<int>(text.size());
  if (length > 0 && TextAt(cursor, text)) {
    // Just highlighted: the text starts at the cursor.
    ShowCells(cursor / kConsoleColumns * kConsoleColumns, cursor + length);
    return;
  }
  if (length > 0 && TextAt(cursor - length, text)) {
    // Just written: the text ends at the cursor.
    const int first = cursor - length;
    ShowCells(first / kConsoleColumns * kConsoleColumns, cursor);
    return;
  }
  int row = ConsoleWhereY();
  while (row > 1 && RowIsBlank(row)) --row;
  ShowRow(RowIsBlank(row) ? ConsoleWhereY() : row);
}

void BrailleLineRefresh() {
  if (!brailleLine.display || brailleLine.firstCell < 0) return;
  int cursor = -1;
  if (brailleLine.typing) {
    // The typing goes on to the next row when it passes the last column.
    const int row = ConsoleWhereY();
    if ((row - 1) * kConsoleColumns != brailleLine.firstCell) return ShowRow(row);
    cursor = std::min(ConsoleWhereX(), kConsoleColumns) - 1;
  }
  std::string line;
  const int end = std::min(brailleLine.endCell, kCells);
  for (int cell = brailleLine.firstCell; cell < end; ++cell) line += static_cast<char>(CellAt(cell));
  if (!brailleLine.newLine && line == brailleLine.shown && cursor == brailleLine.shownCursor) return;
  brailleLine.display->Show(line, cursor, brailleLine.newLine);
  brailleLine.shown = std::move(line);
  brailleLine.shownCursor = cursor;
  brailleLine.newLine = false;
}

void BrailleLineScrolled() {
  if (brailleLine.firstCell < kConsoleColumns) return;  // its first row is gone
  brailleLine.firstCell -= kConsoleColumns;
  brailleLine.endCell -= kConsoleColumns;
}

void BrailleLineTyping(bool typing) {
  if (!brailleLine.display) return;
  brailleLine.typing = typing;
  if (typing) {
    ShowRow(ConsoleWhereY());
  } else {
    BrailleLineRefresh();
  }
}

void BrailleLineFront(bool front) {
  if (brailleLine.display) brailleLine.display->Hold(front);
}

bool BrailleLineSilencesSpeech() {
  return brailleLine.display && !brailleLine.speech && brailleLine.display->Showing();
}

namespace braille_line_test_seam {

void UseDisplay(std::unique_ptr<platform::BrailleDisplay> display) {
  brailleLine.display = std::move(display);
}

int Row() { return brailleLine.firstCell < 0 ? 0 : brailleLine.firstCell / kConsoleColumns + 1; }

}  // namespace braille_line_test_seam
