/*
 * Runs the program's dialogue. MainMenu loops over the three series, the manual and the end.
 * SeriesMenu offers the table, the round and back for one series. ShowLeagueTable and
 * ShowRoundInfo fill a ListLines through FetchList and hand it to BrowseListLines. Every menu is
 * rebuilt on each pass with MenuBegin, then its options, then MenuRun, whose result 0 means Esc.
 * Every shown line and row passes through CleanListLine, which applies its replacement steps one
 * after another.
 */
#include "app/menus.h"

#include <array>

#include "app/launcher.h"
#include "app/messages.h"
#include "app/sources.h"
#include "console/console.h"
#include "console/menu_selector.h"
#include "platform/paths.h"
#include "speech/speech.h"

namespace {

// Placement of the menus: column, row, width, background. The heights are
// one less than the number of options, so that the last option of a short
// menu stays on the screen below the box once the menu closes.
constexpr int kMenuColumn = 1;
constexpr int kMenuRow = 10;
constexpr int kMenuWidth = 20;
constexpr int kListWidth = 40;
constexpr int kMenuBackground = 5;
constexpr int kMainMenuHeight = 5;
constexpr int kSeriesMenuHeight = 2;

// Choices are 1-based option positions, so options 1 to 3 are the series numbers themselves.
enum MainChoice { kChoiceEsc = 0, kChoiceManual = 4, kChoiceEnd = 5 };
// These values follow the order in which SeriesMenu adds its options: LFVERTAB, LFVERROD,
// LFVOLTAR.
enum SeriesChoice { kSeriesBack = 3, kSeriesTable = 1, kSeriesRound = 2 };

// The interval at which the farewell is polled until speech ends.
constexpr int kFarewellPollMs = 10;

// Asks "Confirma fim?" and reads one key, which is said back. Only S and s
// confirm; an extended key's code byte stays queued for the next menu.
bool ConfirmEnd() {
  SayMessage("LFCONFIM", 1);
  const uint8_t key = ReadKeySpoken();
  if (key == 'S' || key == 's') return true;
  // Any key other than S or s, Esc included, cancels and says so.
  SayMessage("LFCANCEL", 1);
  return false;
}

void OpenManual() {
  // When either file is missing, nothing is launched and nothing is said.
  if (!platform::FileExists(kEditorFile) || !platform::FileExists(kManualFile)) return;
  LaunchProgram(kEditorFile, "", kManualFile, kShowNormal);
  WaitForProgramReturn();
}

// Case-insensitive (A-Z only) replacement of every occurrence, scanning on
// after each replacement so the new text is never searched again.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view by,
                       bool ignoreCase) {
  // Folding raises only a-z, so accented letters match only when the bytes are equal. For example,
  // "Sport-PE" with "-pe" and ignoreCase set becomes "Sport".
  auto same = [ignoreCase](char a, char b) {
    if (!ignoreCase) return a == b;
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return fold(a) == fold(b);
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A match needs the whole search text to fit before the end of the line.
    bool match = i + find.size() <= text.size();
    for (std::size_t k = 0; match && k < find.size(); ++k) match = same(text[i + k], find[k]);
    if (match) {
      out += by;
      i += find.size();
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string_view RoundPagePath(int series) {
  switch (series) {
    case 1:
      return "/futebol/brasileirao-serie-a/";
    case 2:
      return "/futebol/brasileirao-serie-b/";
    case 3:
      return "/futebol/brasileirao-serie-c/";
    default:
      return "";
  }
}

// The recording is passed without its extension, and only when its .wav file exists; otherwise an
// empty first argument is passed.
void AddMessageOption(std::string_view key) {
  const std::string recording = "som\\ligafala\\" + std::string(key);
  const bool recorded = platform::FileExists(recording + ".wav");
  MenuAddOption(recorded ? std::string_view(recording) : std::string_view(), MessageText(key));
}

void MainMenu() {
  for (;;) {
    SayMessage("LFMENUPRIN", 1);
    SayMessage("LFDESSETAS", 1);
    MenuBegin(kMenuColumn, kMenuRow, kMenuWidth, kMainMenuHeight, kMenuBackground);
    for (std::string_view key : {"LFTABA", "LFTABB", "LFTABC", "LFMANUAL", "LFFINAL"}) {
      AddMessageOption(key);
    }
    const int choice = MenuRun();
    // Esc and the end option both ask for confirmation. A refusal falls through and redraws the
    // menu.
    if (choice == kChoiceEsc || choice == kChoiceEnd) {
      if (ConfirmEnd()) break;
    } else if (choice >= 1 && choice <= 3) {
      SeriesMenu(choice);
    } else if (choice == kChoiceManual) {
      OpenManual();
    }
  }
  SayMessage("LFFIM", 1);
  // A key pressed meanwhile stops the farewell.
  while (SpeechBusy()) ConsoleDelay(kFarewellPollMs);
}

// Esc (0) and Back both return to the main menu. Any other choice runs and then redraws this menu.
void SeriesMenu(int series) {
  for (;;) {
    SayMessage("LFDESSETAS", 1);
    MenuBegin(kMenuColumn, kMenuRow, kMenuWidth, kSeriesMenuHeight, kMenuBackground);
    for (std::string_view key : {"LFVERTAB", "LFVERROD", "LFVOLTAR"}) AddMessageOption(key);
    const int choice = MenuRun();
    if (choice == 0 || choice == kSeriesBack) return;
    if (choice == kSeriesTable) ShowLeagueTable(series);
    if (choice == kSeriesRound) ShowRoundInfo(series);
  }
}

// Rows may be shorter than lines; lines beyond them, or with an empty row, get no detail. The menu
// is rebuilt from its first line after every choice until MenuRun returns 0.
void BrowseListLines(const std::vector<std::string>& lines, const std::vector<std::string>& rows) {
  const int n = static_cast<int>(lines.size());
  do {
    SayMessage("LFDESSETAS", 1);
    MenuBegin(kMenuColumn, kMenuRow, kListWidth, n - 1, kMenuBackground);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      MenuAddOption("", CleanListLine(lines[i]));
      if (i < rows.size() && !rows[i].empty()) MenuSetOptionDetail(CleanListLine(rows[i]));
    }
  } while (MenuRun() != 0);
}

// When FetchList fails, the user stays in the series menu without a list.
void ShowLeagueTable(int series) {
  ListLines list;
  if (!FetchList(KeptKind::kTable, series, list)) return;
  BrowseListLines(list.lines, list.rows);
}

void ShowRoundInfo(int series) {
  ListLines list;
  if (!FetchList(KeptKind::kRound, series, list)) return;
  BrowseListLines(list.lines, list.rows);
}

// Steps run in order, each over the previous step's result. Matches are found anywhere in the
// line, not only at a name's end. "SER " is matched case-sensitively, so only upper case is
// removed.
std::string CleanListLine(std::string_view line) {
  struct Step {
    std::string_view find;
    std::string_view by;
    bool ignoreCase;
  };
  static constexpr std::array<Step, 10> kSteps = {{
      {"-al", "", true},
      {"-ma", "", true},
      {"-pe", "", true},
      {"-mt", "", true},
      {"-Ce", "", true},
      {"-Pa", "", true},
      {"-Sp", "", true},
      {"brasill", "Brasil de Pel\xF3tas", true},
      {"-Se", "", true},
      {"SER ", "", false},
  }};
  std::string text(line);
  for (const Step& step : kSteps) text = ReplaceAll(text, step.find, step.by, step.ignoreCase);
  return text;
}
