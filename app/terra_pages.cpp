#include "app/terra_pages.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "app/calendar.h"
#include "app/page_markup.h"
#include "app/scrape_text.h"
#include "net/page_fetch.h"
#include "platform/cp1252.h"

namespace {

constexpr char kOrdinalMark[] = "\xBA colocado ";
constexpr char kNotPlayed[] = ", partida n\xE3o realisada";

// While a page just fetched is read, the fetch's tick and Esc go on.
std::string_view readingPage;
bool ReadingGoesOn() { return FetchedPageGoesOn(readingPage); }

MarkupOutcome Walk(std::string_view page, const MarkupQuery& query, MarkupReader& reader) {
  readingPage = page;
  const MarkupOutcome outcome = WalkMarkup(page, query, reader, ReadingGoesOn);
  readingPage = {};
  return outcome;
}

// The digits at the start of a text, with a minus sign before them kept;
// empty when it does not start with a number.
std::string LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digitsStart) return std::string();
  return std::string(text.substr(0, i));
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Lines of one scrape stay within the scrapers' common allowance.
struct LineSink {
  std::vector<std::string> lines;
  std::size_t allowance = kMaxScrapedBytes;
  bool Add(std::string line) {
    if (line.size() > allowance) return false;
    allowance -= line.size();
    lines.push_back(std::move(line));
    return true;
  }
};

// "Grupo A", "Grupo B", ... for groups whose page gives no heading.
std::string FallbackHeading(std::size_t index) {
  if (index < 26) return std::string("Grupo ") + static_cast<char>('A' + index);
  return "Grupo " + std::to_string(index + 1);
}

// The table page: one team per row of a table that has a name cell (not a
// column title) and a number of points; rows inside a row's cells are rows
// of their own, and are no cells of the row around them. A heading (h1 to
// h6, or a table's caption) outside every row names the group of the table
// whose team comes next.
class TableReader : public MarkupReader {
 public:
  enum Word : uint32_t { kPosition = 1, kPoints = 2, kTeamName = 4 };
  static const MarkupQuery& Query() {
    static const MarkupQuery query{
        {{"class", "position"}, {"class", "points"}, {"class", "team-name"}}, {"title"}};
    return query;
  }

  void Opened(MarkupWalk& walk, const MarkupElement& element) override {
    Frame frame;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      frame.table = parent.table;
      frame.cellsOf = parent.cellsOf;
      frame.linksOf = parent.linksOf;
    }
    const int parentCellsOf = frame.cellsOf;
    // The row's cells: the first element of each class.
    if (parentCellsOf >= 0) {
      Row& row = rows_[static_cast<std::size_t>(parentCellsOf)];
      if (row.position < 0 && (element.words & kPosition) != 0) row.position = walk.GatherText();
      if (row.points < 0 && (element.words & kPoints) != 0) row.points = walk.GatherText();
      // A header cell of the name column is a column title.
      if (row.name < 0 && (element.words & kTeamName) != 0 && element.tag != MarkupTag::kTh) {
        row.name = walk.GatherText();
        frame.linksOf = parentCellsOf;
      }
    }
    // The title of the first link in the name cell that has one.
    if (frame.linksOf >= 0 && element.tag == MarkupTag::kA) {
      Row& row = rows_[static_cast<std::size_t>(frame.linksOf)];
      if (!row.linked) {
        row.linkTitle = MarkupText(element.values[0]);
        row.linked = !row.linkTitle.empty();
      }
    }
    if (element.tag == MarkupTag::kTable || element.tag == MarkupTag::kTr) {
      frame.cellsOf = -1;
      frame.linksOf = -1;
    }
    if (element.tag == MarkupTag::kTable) frame.table = ++tables_;
    if (element.tag == MarkupTag::kTr) {
      frame.tr = true;
      // Column titles are no team.
      const bool titles = !frames_.empty() && (frames_.back().tag == MarkupTag::kThead ||
                                               frames_.back().tag == MarkupTag::kTfoot);
      if (!titles) {
        Row row;
        row.serial = ++rowSerial_;
        row.table = frame.table;
        row.heading = latest_.serial;
        rows_.push_back(row);
        frame.cellsOf = static_cast<int>(rows_.size()) - 1;
        frame.row = true;
      }
      ++openRows_;
    } else if ((element.tag == MarkupTag::kHeading || element.tag == MarkupTag::kCaption) &&
               openRows_ == 0) {
      // A heading inside a team's row belongs to the row, not to a group.
      latest_ = Heading{};
      latest_.serial = ++headingSerial_;
      frame.heading = latest_.serial;
      frame.headingField = walk.GatherText();
    }
    frame.tag = element.tag;
    frames_.push_back(frame);
  }

  void Closing(MarkupWalk& walk, const MarkupElement&) override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.tr) --openRows_;
    if (frame.row) EndRow(walk);
    if (frame.heading != 0) {
      std::string text = walk.Text(frame.headingField);
      if (wanted_.erase(frame.heading) != 0) headings_[frame.heading] = text;
      if (latest_.serial == frame.heading) {
        latest_.closed = true;
        latest_.text = std::move(text);
      }
    }
  }

  // The lines, once the page was read through.
  bool Lines(std::vector<std::string>& lines) {
    std::sort(teams_.begin(), teams_.end(),
              [](const Team& a, const Team& b) { return a.serial < b.serial; });
    struct Group {
      int table = 0;
      std::string heading;
      std::vector<std::string> teams;
    };
    std::vector<Group> groups;
    uint64_t usedHeading = 0;
    for (Team& team : teams_) {
      if (groups.empty() || groups.back().table != team.table) {
        Group group;
        group.table = team.table;
        // A heading names one group only.
        if (team.heading != 0 && team.heading != usedHeading) {
          group.heading = headings_[team.heading];
        }
        usedHeading = team.heading;
        groups.push_back(std::move(group));
      }
      Group& group = groups.back();
      // The page's own position; the row's place in its table when it
      // gives none.
      std::string position = std::move(team.position);
      if (position.empty() || position[0] == '-') position = std::to_string(group.teams.size() + 1);
      group.teams.push_back(team.name + " " + position + kOrdinalMark + team.points + " pontos");
    }
    if (groups.empty()) return false;
    LineSink sink;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups.size() > 1) {
        const std::string& title = groups[g].heading;
        if (!sink.Add(title.empty() ? FallbackHeading(g) : title)) break;
      }
      bool full = false;
      for (std::string& team : groups[g].teams) {
        if (!sink.Add(std::move(team))) {
          full = true;
          break;
        }
      }
      if (full) break;
    }
    for (std::string& line : sink.lines) lines.push_back(std::move(line));
    return true;
  }

 private:
  struct Frame {
    MarkupTag tag = MarkupTag::kOther;
    int table = 0;        // the table the element is in, or is
    int cellsOf = -1;     // the open row whose cells the element's children may be
    int linksOf = -1;     // the open row whose name cell holds the element's children
    bool tr = false;
    bool row = false;     // a row that may be a team's (the last of rows_)
    uint64_t heading = 0;
    int headingField = -1;
  };
  struct Row {
    uint64_t serial = 0;
    int table = 0;
    uint64_t heading = 0;  // the latest heading when the row began
    int position = -1, name = -1, points = -1;
    bool linked = false;
    std::string linkTitle;
  };
  struct Team {
    uint64_t serial = 0;
    int table = 0;
    uint64_t heading = 0;
    std::string name, position, points;
  };
  struct Heading {
    uint64_t serial = 0;
    bool closed = false;
    std::string text;
  };

  std::string TakeText(MarkupWalk& walk, int field) {
    return field < 0 ? std::string() : walk.Text(field);
  }

  void EndRow(MarkupWalk& walk) {
    Row row = std::move(rows_.back());
    rows_.pop_back();
    const std::string position = TakeText(walk, row.position);
    const std::string nameText = TakeText(walk, row.name);
    const std::string points = LeadingNumber(TakeText(walk, row.points));
    if (row.name < 0) return;
    std::string name = row.linked ? std::move(row.linkTitle) : nameText;
    if (name.empty() || points.empty()) return;
    // The heading's text, kept now or once the heading (around the row) ends.
    if (row.heading != 0 && headings_.count(row.heading) == 0) {
      if (latest_.serial == row.heading && latest_.closed) {
        headings_[row.heading] = latest_.text;
      } else {
        wanted_.insert(row.heading);
      }
    }
    teams_.push_back(
        Team{row.serial, row.table, row.heading, std::move(name), LeadingNumber(position), points});
  }

  std::vector<Frame> frames_;
  std::vector<Row> rows_;
  std::vector<Team> teams_;
  int tables_ = 0;
  uint64_t rowSerial_ = 0;
  uint64_t headingSerial_ = 0;
  int openRows_ = 0;
  Heading latest_;
  std::unordered_map<uint64_t, std::string> headings_;
  std::unordered_set<uint64_t> wanted_;
};

// Splits "Home x Away" at its first " x "; false when a side is missing.
bool SplitTeams(const std::string& both, std::string& home, std::string& away) {
  for (std::size_t at = 1; at + 3 < both.size(); ++at) {
    if (both[at] == ' ' && (both[at + 1] == 'x' || both[at + 1] == 'X') && both[at + 2] == ' ') {
      home = both.substr(0, at);
      away = both.substr(at + 3);
      return true;
    }
  }
  return false;
}

// The round page: the current round is the first item of class "round",
// not "hide", inside a list of class "rounds"; its title is its first h3,
// and its matches the items of class "match" inside it. A match's parts
// are the first of each class inside it, out of the matches nested in it.
// Nothing after the current round is read.
class RoundReader : public MarkupReader {
 public:
  enum Word : uint32_t {
    kGoals = 1, kHome = 2, kAway = 4, kDate = 8, kStadium = 16, kMatch = 32, kRound = 64,
    kHide = 128, kRounds = 256, kName = 512,
  };
  static const MarkupQuery& Query() {
    static const MarkupQuery query{{{"class", "goals"},
                                    {"class", "home"},
                                    {"class", "away"},
                                    {"class", "date-manager"},
                                    {"class", "stadium"},
                                    {"class", "match"},
                                    {"class", "round"},
                                    {"class", "hide"},
                                    {"class", "rounds"},
                                    {"itemprop", "name"}},
                                   {"content"}};
    return query;
  }

  void Opened(MarkupWalk& walk, const MarkupElement& element) override {
    Frame frame;
    if (!frames_.empty()) frame.partsOf = frames_.back().partsOf;
    const uint32_t words = element.words;
    if (state_ == State::kInRound) {
      if (frame.partsOf >= 0) {
        Match& match = matches_[static_cast<std::size_t>(frame.partsOf)];
        if (match.home.empty() && element.tag == MarkupTag::kMeta && (words & kName) != 0) {
          SplitTeams(MarkupText(element.values[0]), match.home, match.away);
        }
        if ((words & kGoals) != 0) {
          if (match.homeGoals < 0 && (words & kHome) != 0) match.homeGoals = walk.GatherText();
          if (match.awayGoals < 0 && (words & kAway) != 0) match.awayGoals = walk.GatherText();
        }
        if (match.date < 0 && (words & kDate) != 0) match.date = walk.GatherText();
        if (match.stadium < 0 && (words & kStadium) != 0) match.stadium = walk.GatherText();
      }
      if (title_ < 0 && !titled_ && element.name == "h3") {
        title_ = walk.GatherText();
        frame.title = true;
      }
      if (element.tag == MarkupTag::kLi && (words & kMatch) != 0) {
        Match match;
        match.serial = ++matchSerial_;
        matches_.push_back(std::move(match));
        frame.partsOf = static_cast<int>(matches_.size()) - 1;
        frame.match = true;
      }
    }
    if (element.tag == MarkupTag::kUl && (words & kRounds) != 0) {
      frame.rounds = true;
      ++openRoundLists_;
    }
    if (state_ == State::kBefore && element.tag == MarkupTag::kLi && (words & kRound) != 0 &&
        (words & kHide) == 0 && openRoundLists_ > 0) {
      state_ = State::kInRound;
      frame.round = true;
    }
    frames_.push_back(frame);
  }

  void Closing(MarkupWalk& walk, const MarkupElement&) override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.match) EndMatch(walk);
    if (frame.title) {
      titled_ = true;
      titleText_ = walk.Text(title_);
    }
    if (frame.rounds) --openRoundLists_;
    if (frame.round) state_ = State::kAfter;
  }

  bool Finished() const override { return state_ == State::kAfter; }

  bool Lines(std::vector<std::string>& lines) {
    std::sort(lines_.begin(), lines_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    LineSink sink;
    // The round's title comes first, once there is a match to follow it.
    if (!lines_.empty() && !titleText_.empty()) sink.Add(titleText_);
    for (auto& [serial, line] : lines_) {
      if (!sink.Add(std::move(line))) break;
    }
    if (sink.lines.empty()) return false;
    for (std::string& line : sink.lines) lines.push_back(std::move(line));
    return true;
  }

 private:
  enum class State { kBefore, kInRound, kAfter };
  struct Frame {
    int partsOf = -1;  // the open match whose parts the element's children may be
    bool match = false;
    bool title = false;
    bool rounds = false;
    bool round = false;
  };
  struct Match {
    uint64_t serial = 0;
    std::string home, away;
    int homeGoals = -1, awayGoals = -1, date = -1, stadium = -1;
  };

  std::string TakeText(MarkupWalk& walk, int field) {
    return field < 0 ? std::string() : walk.Text(field);
  }

  void EndMatch(MarkupWalk& walk) {
    const Match match = std::move(matches_.back());
    matches_.pop_back();
    const std::string when = TakeText(walk, match.date);
    const std::string place = TakeText(walk, match.stadium);
    const std::string homeScore = TakeText(walk, match.homeGoals);
    const std::string awayScore = TakeText(walk, match.awayGoals);
    if (match.home.empty()) return;
    std::string line = match.home + " x " + match.away;
    if (!when.empty()) line += ", " + WeekdayInWords(when);
    if (!place.empty()) line += ", Local: " + place;
    // Goals are given only once the match has started; both must be numbers.
    if (AllDigits(homeScore) && AllDigits(awayScore)) {
      line += ", placar: " + match.home + " " + homeScore + " x " + match.away + " " + awayScore;
    } else {
      line += kNotPlayed;
    }
    lines_.emplace_back(match.serial, std::move(line));
  }

  State state_ = State::kBefore;
  std::vector<Frame> frames_;
  std::vector<Match> matches_;
  std::vector<std::pair<uint64_t, std::string>> lines_;
  uint64_t matchSerial_ = 0;
  int openRoundLists_ = 0;
  int title_ = -1;
  bool titled_ = false;
  std::string titleText_;
};

struct Weekday {
  std::string_view abbreviation;  // folded: capitals, no accents
  std::string_view full;          // folded
  std::string_view words;         // Windows-1252
};
constexpr Weekday kWeekdays[] = {
    {"DOM", "DOMINGO", "domingo"},
    {"SEG", "SEGUNDA", "segunda-feira"},
    {"TER", "TERCA", "ter\xE7" "a-feira"},
    {"QUA", "QUARTA", "quarta-feira"},
    {"QUI", "QUINTA", "quinta-feira"},
    {"SEX", "SEXTA", "sexta-feira"},
    {"SAB", "SABADO", "s\xE1" "bado"},
};
// The weekdays from Sunday; 1970-01-01, day 0 of the count below, was a
// Thursday.
constexpr std::string_view kWeekdaysFromSunday[] = {
    "domingo",      "segunda-feira", "ter\xE7" "a-feira", "quarta-feira",
    "quinta-feira", "sexta-feira",   "s\xE1" "bado",
};
constexpr int64_t kWeekdayOfDayZero = 4;

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// A word in capitals without the accents the weekdays carry.
std::string FoldWord(std::string_view word) {
  std::string folded;
  for (char c : word) {
    uint8_t byte = platform::FoldCp1252Case(static_cast<uint8_t>(c));
    if (byte == 0xC1) byte = 'A';  // Á
    if (byte == 0xC7) byte = 'C';  // Ç
    folded += static_cast<char>(byte);
  }
  return folded;
}

bool ValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] && (month != 2 || day <= (leap ? 29 : 28));
}

// The weekday of the first day/month/year in the text; empty when none.
std::string_view WeekdayOfDate(std::string_view text) {
  auto number = [&text](std::size_t& i, std::size_t most) {
    int value = 0;
    std::size_t digits = 0;
    while (i < text.size() && digits < most && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    const bool more = i < text.size() && text[i] >= '0' && text[i] <= '9';
    return digits == 0 || more ? -1 : value;
  };
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (text[start] < '0' || text[start] > '9') continue;
    if (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') continue;
    std::size_t i = start;
    const int day = number(i, 2);
    if (day < 0 || i >= text.size() || text[i] != '/') continue;
    ++i;
    const int month = number(i, 2);
    if (month < 0 || i >= text.size() || text[i] != '/') continue;
    ++i;
    const std::size_t yearStart = i;
    const int year = number(i, 4);
    if (year < 0 || i - yearStart != 4 || !ValidDate(year, month, day)) continue;
    const int64_t days = DaysFromCivil(year, month, day);
    const int64_t fromSunday = ((days + kWeekdayOfDayZero) % 7 + 7) % 7;
    return kWeekdaysFromSunday[fromSunday];
  }
  return {};
}

}  // namespace

std::string WeekdayInWords(std::string_view date) {
  std::size_t i = 0;
  while (i < date.size()) {
    if (!IsLetter(static_cast<uint8_t>(date[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < date.size() && IsLetter(static_cast<uint8_t>(date[end]))) ++end;
    const std::string word = FoldWord(date.substr(i, end - i));
    for (const Weekday& weekday : kWeekdays) {
      // A weekday already in words stays as it is.
      if (word == weekday.full) return std::string(date);
      if (word == weekday.abbreviation || (weekday.abbreviation == "QUI" && word == "QUIN")) {
        const std::size_t cut = end < date.size() && date[end] == '.' ? end + 1 : end;
        std::string out(date.substr(0, i));
        out += weekday.words;
        out += date.substr(cut);
        return out;
      }
    }
    i = end;
  }
  const std::string_view weekday = WeekdayOfDate(date);
  if (weekday.empty()) return std::string(date);
  return std::string(weekday) + " " + std::string(date);
}

int FindChampionshipId(std::string_view page) {
  constexpr std::string_view kMarker = "idChampionship=";
  // Longer numbers are no identifier (and would not fit).
  constexpr std::size_t kMaxDigits = 9;
  for (std::size_t at = page.find(kMarker); at != std::string_view::npos;
       at = page.find(kMarker, at + 1)) {
    const std::size_t begin = at + kMarker.size();
    std::size_t end = begin;
    while (end < page.size() && page[end] >= '0' && page[end] <= '9') ++end;
    if (end == begin || end - begin > kMaxDigits) continue;
    int id = 0;
    for (std::size_t i = begin; i < end; ++i) id = id * 10 + (page[i] - '0');
    if (id > 0) return id;
  }
  return 0;
}

bool ScrapeTerraTable(std::string_view page, std::vector<std::string>& lines) {
  TableReader reader;
  if (Walk(page, TableReader::Query(), reader) != MarkupOutcome::kRead) return false;
  return reader.Lines(lines);
}

bool ScrapeTerraRound(std::string_view page, std::vector<std::string>& lines) {
  RoundReader reader;
  if (Walk(page, RoundReader::Query(), reader) != MarkupOutcome::kRead) return false;
  return reader.Lines(lines);
}
