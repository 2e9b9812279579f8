// The lists kept for when every source fails: written whole in the Windows
// folder and read back exactly, a file cut short or damaged never taken for
// a list, a program killed while writing leaving the old copy or the new,
// and the time said in words. Also the words of the rows the space bar says.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/kept_data.h"
#include "app/list_lines.h"
#include "tests/console_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

class KeptDataTest : public testing_support::ConsoleTest {};

ListLines SomeTable(int teams, char mark) {
  ListLines list;
  for (int i = 1; i <= teams; ++i) {
    TeamRow row;
    row.name = "Time " + std::string(1, mark) + std::to_string(i);
    row.position = i;
    row.points = std::to_string(100 - i);
    list.lines.push_back(TeamLine(row));
    list.rows.push_back(TeamRowSentence(row));
  }
  return list;
}

TEST_F(KeptDataTest, KeptListsComeBackWholeAndApart) {
  ListLines table = SomeTable(3, 'A');
  table.lines.insert(table.lines.begin(), "Grupo\tA\r\n");  // a heading with no row
  table.rows.insert(table.rows.begin(), "");
  ASSERT_TRUE(KeepList(KeptKind::kTable, 1, table, 1765672200));
  ASSERT_TRUE(KeepList(KeptKind::kRound, 1, {{"38\xAA Rodada", "Bahia x Remo"}, {}}, 7));
  EXPECT_FALSE(KeptListOf(KeptKind::kTable, 2));

  const std::optional<KeptList> kept = KeptListOf(KeptKind::kTable, 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->fetchedAt, 1765672200);
  table.lines[0] = "Grupo A  ";  // tabs and line ends became blanks
  EXPECT_EQ(kept->list.lines, table.lines);
  EXPECT_EQ(kept->list.rows, table.rows);
  const std::optional<KeptList> round = KeptListOf(KeptKind::kRound, 1);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->list.lines, (Lines{"38\xAA Rodada", "Bahia x Remo"}));
  EXPECT_EQ(round->list.rows, (Lines{"", ""}));
  EXPECT_TRUE(std::filesystem::exists(drive_ / "windows/LIGAFALA.TBA"));
  EXPECT_TRUE(std::filesystem::exists(drive_ / "windows/LIGAFALA.RDA"));
}

// Every shorter piece of a kept file, and damaged ones, are no list.
TEST_F(KeptDataTest, CutOrDamagedFilesAreNoList) {
  const std::string whole = KeptFileText({42, SomeTable(3, 'B')});
  ASSERT_TRUE(ParseKeptFile(whole));
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(ParseKeptFile(whole.substr(0, size))) << size;
  }
  for (const char* damaged :
       {"LIGAFALA GUARDADO 1\r\nHORA=x\r\nA\t\r\nFIM=1\r\n",
        "LIGAFALA GUARDADO 1\r\nHORA=1\r\nA\t\r\nFIM=2\r\n",
        "LIGAFALA GUARDADO 1\r\nHORA=1\r\nA sem tab\r\nFIM=1\r\n",
        "LIGAFALA GUARDADO 1\r\nHORA=1\r\nFIM=0\r\n",
        "LIGAFALA GUARDADO 9\r\nHORA=1\r\nA\t\r\nFIM=1\r\n"}) {
    EXPECT_FALSE(ParseKeptFile(damaged)) << damaged;
  }
}

// A child writes two different tables over and over and is killed at a
// moment of chance; the file is then one of them whole.
TEST_F(KeptDataTest, AProgramKilledWhileWritingLeavesOneWholeCopy) {
  const ListLines small = SomeTable(20, 'S');
  const ListLines large = SomeTable(20000, 'L');
  ASSERT_TRUE(KeepList(KeptKind::kTable, 3, small, 1));
  std::srand(12345);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) KeepList(KeptKind::kTable, 3, i % 2 == 0 ? large : small, i);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + std::rand() % 60000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::optional<KeptList> kept = KeptListOf(KeptKind::kTable, 3);
    ASSERT_TRUE(kept);
    const ListLines& expected = kept->fetchedAt % 2 == 0 ? large : small;
    EXPECT_EQ(kept->list.lines, expected.lines);
    EXPECT_EQ(kept->list.rows, expected.rows);
  }
}

TEST_F(KeptDataTest, TheTimeInWords) {
  const ScopedEnv brasilia(std::map<std::string, std::string>{{"TZ", "<-03>3"}});
  tzset();
  EXPECT_EQ(KeptTimeWords(1765672200), "s\xE1" "bado, 13 de dezembro, \xE0s 21:30");
  EXPECT_EQ(KeptTimeWords(1735700400), "quarta-feira, 1 de janeiro, \xE0s 00:00");
  const ScopedEnv utc(std::map<std::string, std::string>{{"TZ", "UTC"}});
  tzset();
  EXPECT_EQ(KeptTimeWords(1765672200), "domingo, 14 de dezembro, \xE0s 00:30");
}

TEST(ListLinesTest, RowsOfTheOtherSourcesLines) {
  const std::pair<std::string, std::string> cases[] = {
      {"Botafogo 1\xBA colocado 79 pontos", "Botafogo: primeiro, 79 pontos"},
      {"Am\xE9rica - MG 12\xBA colocado 1 pontos", "Am\xE9rica - MG: d\xE9" "cimo segundo, 1 ponto"},
      {"Time 20 20\xBA colocado 0 pontos", "Time 20: vig\xE9simo, 0 pontos"},
      {"Grupo A", ""},
      {"1\xBA colocado 3 pontos", ""},
      {"X 0\xBA colocado 3 pontos", ""},
      {"Bahia x Remo, partida n\xE3o realisada", ""},
  };
  std::vector<std::string> lines;
  for (const auto& [line, row] : cases) lines.push_back(line);
  const std::vector<std::string> rows = RowsOfLines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(rows[i], cases[i].second) << lines[i];
  EXPECT_EQ(OrdinalWords(21), "vig\xE9simo primeiro");
  EXPECT_EQ(OrdinalWords(100), "100\xBA");
}

}  // namespace
