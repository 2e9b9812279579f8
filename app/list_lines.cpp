/*
 * Builds the list line of a league-table row and the sentence the space bar says for it, and reads
 * such a line back. TeamLine writes the name, the position, the ordinal mark with "colocado", the
 * points and " pontos". TeamRowOfLine takes apart only lines ending in " pontos", recovering name,
 * position and points. RowsOfLines turns each line into its sentence through TeamRowSentence, or
 * into an empty row. The word tables keep every index inside their arrays and return a fallback
 * for anything out of range.
 */
#include "app/list_lines.h"

#include <array>
#include <charconv>

namespace {

// The trailing blank separates the mark from the points. TeamLine drops it when no points follow,
// and TeamRowOfLine relies on it to find where the points begin.
constexpr std::string_view kOrdinalMark = "\xBA colocado ";
constexpr std::string_view kPointsWord = " pontos";

// Empty text counts as no number, so a line with nothing between the blank and the mark is
// rejected.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ", 72 pontos": a figure with its word, singular for 1; nothing when the
// figure is not given.
void AppendFigure(std::string& out, std::string_view figure, std::string_view one,
                  std::string_view many) {
  // Only the exact figure "1" takes the singular, so "01" would read as plural.
  if (figure.empty()) return;
  out += ", ";
  out += figure;
  out += ' ';
  out += figure == "1" ? one : many;
}

}  // namespace

std::string TeamLine(const TeamRow& row) {
  std::string line = row.name;
  line += ' ';
  line += std::to_string(row.position);
  // A line without points ends at "colocado" and lacks " pontos", so TeamRowOfLine cannot read it
  // back.
  if (row.points.empty()) {
    line += kOrdinalMark.substr(0, kOrdinalMark.size() - 1);
    return line;
  }
  line += kOrdinalMark;
  line += row.points;
  line += kPointsWord;
  return line;
}

std::string TeamRowSentence(const TeamRow& row) {
  std::string sentence = row.name + ": " + OrdinalWords(row.position);
  AppendFigure(sentence, row.points, "ponto", "pontos");
  AppendFigure(sentence, row.games, "jogo", "jogos");
  AppendFigure(sentence, row.wins, "vit\xF3ria", "vit\xF3rias");
  AppendFigure(sentence, row.draws, "empate", "empates");
  AppendFigure(sentence, row.losses, "derrota", "derrotas");
  AppendFigure(sentence, row.goalsFor, "gol pr\xF3", "gols pr\xF3");
  if (!row.goalsAgainst.empty()) sentence += ", " + row.goalsAgainst + " contra";
  if (!row.goalDifference.empty()) {
    sentence += ", saldo ";
    // A leading "-" is spoken as "menos", so "-5" becomes "saldo menos 5". Any other sign is kept
    // as given.
    if (row.goalDifference.front() == '-') {
      sentence += "menos " + row.goalDifference.substr(1);
    } else {
      sentence += row.goalDifference;
    }
  }
  return sentence;
}

// The line is read from its end. For "Sport 12", the mark, "colocado 40 pontos": " pontos" is cut,
// the last mark is found, "40" lies after it, and "12" lies between the blank before the mark and
// the mark. A name containing blanks keeps them. At most four digits are accepted, so from_chars
// cannot overflow. A blank at index 0 would leave no name and is rejected, and so is position 0.
std::optional<TeamRow> TeamRowOfLine(std::string_view line) {
  if (line.size() < kPointsWord.size() ||
      line.substr(line.size() - kPointsWord.size()) != kPointsWord) {
    return std::nullopt;
  }
  line.remove_suffix(kPointsWord.size());
  const std::size_t mark = line.rfind(kOrdinalMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view points = line.substr(mark + kOrdinalMark.size());
  const std::size_t blank = line.rfind(' ', mark);
  if (blank == std::string_view::npos || blank == 0) return std::nullopt;
  const std::string_view position = line.substr(blank + 1, mark - blank - 1);
  TeamRow row;
  if (!AllDigits(position) || position.size() > 4) return std::nullopt;
  std::from_chars(position.data(), position.data() + position.size(), row.position);
  if (row.position < 1) return std::nullopt;
  row.name = std::string(line.substr(0, blank));
  row.points = std::string(points);
  return row;
}

// Each line gets exactly one row, empty for headings and matches, which keeps rows as long as
// lines.
std::vector<std::string> RowsOfLines(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  rows.reserve(lines.size());
  for (const std::string& line : lines) {
    const std::optional<TeamRow> row = TeamRowOfLine(line);
    rows.push_back(row ? TeamRowSentence(*row) : std::string());
  }
  return rows;
}

// An ordinal is the tens word, a blank, then the units word. 12 gives the tens word at index 1, a
// blank and "segundo"; 30 gives the tens word alone; 5 gives "quinto". 0, negative numbers and
// numbers above 99 come back as digits followed by the ordinal sign.
std::string OrdinalWords(int n) {
  static constexpr std::array<std::string_view, 10> kUnits = {
      "", "primeiro", "segundo", "terceiro", "quarto", "quinto",
      "sexto", "s\xE9timo", "oitavo", "nono"};
  static constexpr std::array<std::string_view, 10> kTens = {
      "", "d\xE9" "cimo", "vig\xE9simo", "trig\xE9simo", "quadrag\xE9simo", "quinquag\xE9simo",
      "sexag\xE9simo", "septuag\xE9simo", "octog\xE9simo", "nonag\xE9simo"};
  if (n < 1 || n > 99) return std::to_string(n) + "\xBA";
  std::string words(kTens[static_cast<std::size_t>(n / 10)]);
  if (n % 10 != 0) {
    if (!words.empty()) words += ' ';
    words += kUnits[static_cast<std::size_t>(n % 10)];
  }
  return words;
}

// Anything outside 0..6 gives an empty word.
std::string_view WeekdayWord(int weekday) {
  static constexpr std::array<std::string_view, 7> kWeekdays = {
      "domingo", "segunda-feira", "ter\xE7" "a-feira", "quarta-feira",
      "quinta-feira", "sexta-feira", "s\xE1" "bado"};
  return weekday >= 0 && weekday < 7 ? kWeekdays[static_cast<std::size_t>(weekday)] : "";
}

// Anything outside 1..12 gives an empty word.
std::string_view MonthWord(int month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "janeiro", "fevereiro", "mar\xE7o", "abril", "maio", "junho",
      "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"};
  return month >= 1 && month <= 12 ? kMonths[static_cast<std::size_t>(month - 1)] : "";
}
