// The lines of a list view and what the space bar says of each: a league
// table's line "NAME Nº colocado P pontos" has beside it the team's whole
// row as far as its source gives it; headings and matches have nothing
// beside them. Also the words these sentences and the dates of the sources
// are made of. All text is Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ListLines {
  std::vector<std::string> lines;
  // Beside each line (or empty); as long as `lines`, or empty for none.
  std::vector<std::string> rows;
};

// One team's row of a league table; a figure the source does not give is
// empty. Figures are decimal digits, the goal difference with a leading
// "-" when negative.
struct TeamRow {
  std::string name;
  int position = 0;
  std::string points, games, wins, draws, losses, goalsFor, goalsAgainst, goalDifference;
};

// The list line of a row: "NAME Nº colocado P pontos" ("NAME Nº
// colocado" when the points are not given).
std::string TeamLine(const TeamRow& row);
// What the space bar says: "Flamengo: primeiro, 72 pontos, 37 jogos, 22
// vitórias, 6 empates, 9 derrotas, 70 gols pró, 33 contra, saldo 37",
// leaving out what the row lacks.
std::string TeamRowSentence(const TeamRow& row);
// The row a list line of that shape tells (name, position and points);
// nothing for any other line.
std::optional<TeamRow> TeamRowOfLine(std::string_view line);
// The rows of lines that only tell what their text says.
std::vector<std::string> RowsOfLines(const std::vector<std::string>& lines);

// "primeiro", "décimo segundo", ... up to 99; larger numbers in digits
// with "º".
std::string OrdinalWords(int n);
// 0 = Sunday: "domingo", "segunda-feira", ...; 1 = January: "janeiro", ...
std::string_view WeekdayWord(int weekday);
std::string_view MonthWord(int month);
