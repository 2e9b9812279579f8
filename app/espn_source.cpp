#include "app/espn_source.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/calendar.h"
#include "app/scrape_text.h"
#include "net/page_fetch.h"
#include "platform/cp1252.h"
#include "speech/settings.h"

namespace {

using nlohmann::json;

constexpr char kDefaultSite[] = "https://site.api.espn.com";
constexpr std::string_view kRequestHeaders =
    "User-Agent: Mozilla/5.0 (compatible; Ligafala/3.3)\r\n"
    "Accept: application/json\r\n"
    "Accept-Language: pt-BR\r\n"
    "Accept-Encoding: identity\r\n"
    "Connection: close\r\n";

// Only these members are kept when an answer is read; the service's many
// others (logos, links, odds, broadcasts) are skipped as they are parsed,
// so memory follows what is used, not the answer's size.
constexpr std::string_view kUsedKeys[] = {
    "children", "name",  "standings", "entries", "team",         "displayName",
    "shortDisplayName", "stats", "value", "displayValue", "events", "date",
    "competitions", "venue", "fullName", "competitors", "homeAway", "score",
    "status", "type", "state", "completed", "week", "number"};

// Longest figure taken from an answer (a count of games, goals, points).
constexpr std::size_t kMaxFigureChars = 9;
// Brasília keeps UTC-3 the whole year.
constexpr int64_t kBrasiliaOffsetMinutes = -3 * 60;

bool IsUsedKey(const std::string& key) {
  return std::find(std::begin(kUsedKeys), std::end(kUsedKeys), key) != std::end(kUsedKeys);
}

// Builds the answer's tree from the parser's events, leaving out the
// members the readers do not use and whatever nests deeper than
// kMaxEspnDepth: those are only counted past, never stored, so memory
// follows what is used, not the answer's size or depth.
class UsedParts : public nlohmann::json_sax<json> {
 public:
  explicit UsedParts(std::string_view answer) : answer_(answer) {}
  json root;

  bool null() override { return Add(json()); }
  bool boolean(bool value) override { return Add(json(value)); }
  bool number_integer(number_integer_t value) override { return Add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Add(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Add(json(value)); }
  bool string(string_t& value) override { return Add(json(std::move(value))); }
  bool binary(binary_t&) override { return Add(json()); }
  bool start_object(std::size_t) override { return Open(json::value_t::object); }
  bool start_array(std::size_t) override { return Open(json::value_t::array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (!GoesOn()) return false;
    if (skipped_ > 0) return true;
    skipNext_ = !IsUsedKey(name);
    if (!skipNext_) key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Where a new value goes: the root, the end of the open array, or the
  // open object's member named by the last key.
  json* Place(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    json& member = container[key_];
    member = std::move(value);
    return &member;
  }
  // False, which ends the parse, once more values would be stored than
  // any answer of the service holds.
  bool Add(json value) {
    if (!GoesOn()) return false;
    if (skipped_ > 0 || std::exchange(skipNext_, false)) return true;
    if (++stored_ > kMaxEspnValues) return false;
    Place(std::move(value));
    return true;
  }
  bool Open(json::value_t type) {
    if (!GoesOn()) return false;
    if (skipped_ > 0 || std::exchange(skipNext_, false) ||
        open_.size() >= static_cast<std::size_t>(kMaxEspnDepth)) {
      ++skipped_;
      return true;
    }
    if (++stored_ > kMaxEspnValues) return false;
    open_.push_back(Place(json(type)));
    return true;
  }
  bool Close() {
    if (skipped_ > 0) {
      --skipped_;
    } else if (!open_.empty()) {
      open_.pop_back();
    }
    return true;
  }

  // Every so many events the reading of a fetched answer ticks and hears
  // Esc, as the fetch did; Esc ends it.
  bool GoesOn() {
    constexpr std::size_t kEventsBetweenLooks = 1u << 16;
    return ++events_ % kEventsBetweenLooks != 0 || FetchedPageGoesOn(answer_);
  }

  std::string_view answer_;
  std::size_t events_ = 0;
  std::vector<json*> open_;  // the containers being filled, innermost last
  std::size_t skipped_ = 0;  // depth inside a value left out
  std::size_t stored_ = 0;   // values stored so far
  bool skipNext_ = false;    // the next value belongs to an unused member
  std::string key_;
};

// The answer as JSON, deep values and unused members left out; a discarded
// value when it is no JSON or too large. Never throws.
json ParseAnswer(std::string_view answer) {
  if (answer.size() > kMaxPageBytes) return json(json::value_t::discarded);
  UsedParts parts(answer);
  try {
    if (!json::sax_parse(answer.begin(), answer.end(), &parts)) {
      return json(json::value_t::discarded);
    }
  } catch (const json::exception&) {
    return json(json::value_t::discarded);
  }
  return std::move(parts.root);
}

const json* Member(const json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The first element of an array member; null when there is none.
const json* FirstOf(const json* object, const char* key) {
  const json* array = Member(object, key);
  if (array == nullptr || !array->is_array() || array->empty()) return nullptr;
  return &array->front();
}

std::string_view StringOf(const json* value) {
  return value != nullptr && value->is_string() ? std::string_view(value->get_ref<const std::string&>())
                                                : std::string_view();
}

// A text of the answer in Windows-1252: control characters made blanks,
// blanks trimmed, at most kMaxFieldBytes.
std::string TextOf(const json* value) {
  std::string text = platform::Utf8ToCp1252(StringOf(value).substr(0, 4 * kMaxFieldBytes));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  text = TrimBlanks(text);
  if (text.size() > kMaxFieldBytes) text.resize(kMaxFieldBytes);
  return text;
}

// An integer figure in decimal digits ("-" first when negative): from a
// whole number, or from a text such as "72", "+37" or "-4"; empty for
// anything else.
std::string FigureOf(const json* value) {
  if (value == nullptr) return {};
  if (value->is_number_integer()) {
    const std::string digits = value->dump();
    return digits.size() <= kMaxFigureChars ? digits : std::string();
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (!std::isfinite(number) || std::fabs(number) >= 1e8 || number != std::floor(number)) {
      return {};
    }
    return std::to_string(static_cast<long long>(number));
  }
  std::string_view text = TrimBlanksView(StringOf(value));
  std::string figure;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') figure = "-";
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > kMaxFigureChars) return {};
  for (char c : text) {
    if (c < '0' || c > '9') return {};
  }
  figure += text;
  return figure == "-0" ? "0" : figure;
}

// A stat's figure: its value, else its displayed text.
std::string StatFigure(const json& stat) {
  std::string figure = FigureOf(Member(&stat, "value"));
  return figure.empty() ? FigureOf(Member(&stat, "displayValue")) : figure;
}

std::string TeamName(const json* team) {
  for (const char* key : {"displayName", "shortDisplayName", "name"}) {
    std::string name = TextOf(Member(team, key));
    if (!name.empty()) return name;
  }
  return {};
}

struct RankedRow {
  TeamRow row;
  int rank = 0;  // the service's, 0 when it gives none
};

std::optional<RankedRow> ReadEntry(const json& entry) {
  RankedRow ranked;
  ranked.row.name = TeamName(Member(&entry, "team"));
  if (ranked.row.name.empty()) return std::nullopt;
  const json* stats = Member(&entry, "stats");
  if (stats != nullptr && stats->is_array()) {
    TeamRow& row = ranked.row;
    const std::pair<std::string_view, std::string*> fields[] = {
        {"points", &row.points},       {"gamesPlayed", &row.games},
        {"wins", &row.wins},           {"ties", &row.draws},
        {"losses", &row.losses},       {"pointsFor", &row.goalsFor},
        {"pointsAgainst", &row.goalsAgainst}, {"pointDifferential", &row.goalDifference}};
    for (const json& stat : *stats) {
      const std::string_view name = StringOf(Member(&stat, "name"));
      if (name == "rank") {
        const std::string figure = StatFigure(stat);
        if (!figure.empty() && figure.front() != '-') ranked.rank = std::stoi(figure);
        continue;
      }
      for (const auto& [field, target] : fields) {
        if (name == field && target->empty()) *target = StatFigure(stat);
      }
    }
  }
  // Points, games and the other counts are never negative.
  for (std::string* count : {&ranked.row.points, &ranked.row.games, &ranked.row.wins,
                             &ranked.row.draws, &ranked.row.losses, &ranked.row.goalsFor,
                             &ranked.row.goalsAgainst}) {
    if (!count->empty() && count->front() == '-') count->clear();
  }
  return ranked;
}

// The teams of one group, in the service's ranking when every team has a
// rank, else in the answer's order.
std::vector<TeamRow> ReadGroup(const json* entries) {
  std::vector<RankedRow> ranked;
  if (entries == nullptr || !entries->is_array()) return {};
  for (const json& entry : *entries) {
    if (std::optional<RankedRow> row = ReadEntry(entry)) ranked.push_back(std::move(*row));
  }
  const bool allRanked = std::all_of(ranked.begin(), ranked.end(),
                                     [](const RankedRow& r) { return r.rank > 0; });
  if (allRanked) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const RankedRow& a, const RankedRow& b) { return a.rank < b.rank; });
  }
  std::vector<TeamRow> rows;
  rows.reserve(ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    ranked[i].row.position = allRanked ? ranked[i].rank : static_cast<int>(i + 1);
    rows.push_back(std::move(ranked[i].row));
  }
  return rows;
}

// Appends a line within what is left of the reading's byte allowance.
bool Append(std::vector<std::string>& lines, std::string line, std::size_t& allowance) {
  if (line.size() > allowance) return false;
  allowance -= line.size();
  lines.push_back(std::move(line));
  return true;
}


bool ReadDigits(std::string_view& text, std::size_t count, int& value) {
  if (text.size() < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Minutes since 1970 in Brasília time of an ISO 8601 instant.
std::optional<int64_t> BrasiliaMinutes(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, 4, year) || !Take(text, '-') || !ReadDigits(text, 2, month) ||
      !Take(text, '-') || !ReadDigits(text, 2, day) || !Take(text, 'T') ||
      !ReadDigits(text, 2, hour) || !Take(text, ':') || !ReadDigits(text, 2, minute)) {
    return std::nullopt;
  }
  if (Take(text, ':') && !ReadDigits(text, 2, second)) return std::nullopt;
  if (Take(text, '.')) {
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') text.remove_prefix(1);
  }
  int offset = 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    const int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    int offsetHours = 0, offsetMinutes = 0;
    if (!ReadDigits(text, 2, offsetHours)) return std::nullopt;
    Take(text, ':');
    if (!text.empty() && !ReadDigits(text, 2, offsetMinutes)) return std::nullopt;
    offset = sign * (offsetHours * 60 + offsetMinutes);
  } else {
    Take(text, 'Z');
  }
  if (!text.empty() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute - offset +
         kBrasiliaOffsetMinutes;
}

std::string TwoDigits(int64_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

std::string DayAndMonth(const CivilDay& day) {
  return TwoDigits(day.day) + "/" + TwoDigits(day.month);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The score of one side: a text, a number, or an object with its value
// and displayed text.
std::string ScoreOf(const json* score) {
  if (score != nullptr && score->is_object()) {
    std::string figure = FigureOf(Member(score, "displayValue"));
    return figure.empty() ? FigureOf(Member(score, "value")) : figure;
  }
  return FigureOf(score);
}

struct Side {
  std::string name, score;
};

// One line per match; the match's instant in `minutes` when it has one.
std::optional<std::string> ReadMatch(const json& event, std::optional<int64_t>& minutes) {
  const json* competition = FirstOf(&event, "competitions");
  if (competition == nullptr) competition = &event;
  const json* competitors = Member(competition, "competitors");
  if (competitors == nullptr || !competitors->is_array()) return std::nullopt;
  std::optional<Side> home, away;
  std::vector<Side> unplaced;
  for (const json& competitor : *competitors) {
    Side side{TeamName(Member(&competitor, "team")), ScoreOf(Member(&competitor, "score"))};
    if (side.name.empty()) continue;
    const std::string_view where = StringOf(Member(&competitor, "homeAway"));
    if (where == "home" && !home) {
      home = std::move(side);
    } else if (where == "away" && !away) {
      away = std::move(side);
    } else {
      unplaced.push_back(std::move(side));
    }
  }
  // Sides the answer does not place are home first, then away.
  for (Side& side : unplaced) {
    if (!home) {
      home = std::move(side);
    } else if (!away) {
      away = std::move(side);
    }
  }
  if (!home || !away) return std::nullopt;

  std::string_view instant = StringOf(Member(&event, "date"));
  if (instant.empty()) instant = StringOf(Member(competition, "date"));
  minutes = BrasiliaMinutes(instant);
  std::string venue = TextOf(Member(Member(competition, "venue"), "fullName"));
  if (venue.empty()) venue = TextOf(Member(Member(&event, "venue"), "fullName"));

  const json* status = Member(competition, "status");
  if (status == nullptr) status = Member(&event, "status");
  const json* type = Member(status, "type");
  const std::string_view state = StringOf(Member(type, "state"));
  const json* completed = Member(type, "completed");
  // A match not yet started has no score worth saying, whatever it shows.
  const bool started = state == "in" || state == "post" ||
                       (state.empty() && completed != nullptr && completed->is_boolean() &&
                        completed->get<bool>());

  std::string line = home->name + " x " + away->name;
  if (minutes) line += ", " + EspnMatchDate(instant);
  if (!venue.empty()) line += ", Local: " + venue;
  if (started && !home->score.empty() && !away->score.empty()) {
    line += ", placar: " + home->name + " " + home->score + " x " + away->name + " " + away->score;
  } else {
    line += ", partida n\xE3o realisada";
  }
  return line;
}

}  // namespace

std::string EspnSite() {
  std::string site = ReadSetting("LIGAFALA", "SITEESPN");
  return site.empty() ? kDefaultSite : site;
}

namespace {

std::string EspnRequest(std::string_view before, int series, std::string_view after,
                        std::string_view hostHeader) {
  std::string request = "GET ";
  request += before;
  request += std::to_string(std::clamp(series, 1, 3));
  request += after;
  request += " HTTP/1.1\r\nHost: ";
  request += hostHeader;
  request += "\r\n";
  request += kRequestHeaders;
  return request;
}

}  // namespace

std::string EspnTableRequest(int series, std::string_view hostHeader) {
  return EspnRequest("/apis/v2/sports/soccer/bra.", series, "/standings?lang=pt&region=br",
                     hostHeader);
}

std::string EspnRoundRequest(int series, std::string_view hostHeader) {
  return EspnRequest("/apis/site/v2/sports/soccer/bra.", series, "/scoreboard?lang=pt&region=br",
                     hostHeader);
}

std::string EspnMatchDate(std::string_view instant) {
  const std::optional<int64_t> minutes = BrasiliaMinutes(instant);
  if (!minutes) return {};
  const int64_t days = FloorDiv(*minutes, 1440);
  const int64_t inDay = *minutes - days * 1440;
  const CivilDay day = CivilFromDays(days);
  return std::string(WeekdayWord(day.weekday)) + " " + DayAndMonth(day) + " " +
         TwoDigits(inDay / 60) + ":" + TwoDigits(inDay % 60);
}

bool ReadEspnTable(std::string_view answer, ListLines& out) {
  const json root = ParseAnswer(answer);
  if (root.is_discarded() || !root.is_object()) return false;
  struct Group {
    std::string heading;
    std::vector<TeamRow> rows;
  };
  std::vector<Group> groups;
  const json* children = Member(&root, "children");
  if (children != nullptr && children->is_array()) {
    for (const json& child : *children) {
      Group group{TextOf(Member(&child, "name")),
                  ReadGroup(Member(Member(&child, "standings"), "entries"))};
      if (!group.rows.empty()) groups.push_back(std::move(group));
    }
  } else {
    Group group{{}, ReadGroup(Member(Member(&root, "standings"), "entries"))};
    if (!group.rows.empty()) groups.push_back(std::move(group));
  }
  if (groups.empty()) return false;
  ListLines read;
  std::size_t allowance = kMaxScrapedBytes;
  for (Group& group : groups) {
    if (groups.size() > 1) {
      if (!Append(read.lines, group.heading.empty() ? "Grupo" : group.heading, allowance)) break;
      read.rows.emplace_back();
    }
    for (TeamRow& row : group.rows) {
      if (!Append(read.lines, TeamLine(row), allowance)) break;
      read.rows.push_back(TeamRowSentence(row));
    }
  }
  read.rows.resize(read.lines.size());
  // Earlier lines of `out` keep their rows beside them.
  out.rows.resize(out.lines.size());
  out.lines.insert(out.lines.end(), read.lines.begin(), read.lines.end());
  out.rows.insert(out.rows.end(), read.rows.begin(), read.rows.end());
  return true;
}

bool ReadEspnRound(std::string_view answer, std::vector<std::string>& lines) {
  const json root = ParseAnswer(answer);
  if (root.is_discarded() || !root.is_object()) return false;
  const json* events = Member(&root, "events");
  if (events == nullptr || !events->is_array()) return false;
  std::vector<std::string> matches;
  std::optional<int64_t> first, last;
  std::size_t allowance = kMaxScrapedBytes;
  for (const json& event : *events) {
    std::optional<int64_t> minutes;
    std::optional<std::string> line = ReadMatch(event, minutes);
    if (!line) continue;
    if (!Append(matches, std::move(*line), allowance)) break;
    if (minutes) {
      first = first ? std::min(*first, *minutes) : *minutes;
      last = last ? std::max(*last, *minutes) : *minutes;
    }
  }
  if (matches.empty()) return false;
  const std::string number = FigureOf(Member(Member(&root, "week"), "number"));
  if (!number.empty() && number.front() != '-') {
    lines.push_back(number + "\xAA Rodada");
  } else if (first) {
    const std::string from = DayAndMonth(CivilFromDays(FloorDiv(*first, 1440)));
    const std::string to = DayAndMonth(CivilFromDays(FloorDiv(*last, 1440)));
    lines.push_back("Jogos de " + from + (to == from ? "" : " a " + to));
  }
  lines.insert(lines.end(), std::make_move_iterator(matches.begin()),
               std::make_move_iterator(matches.end()));
  return true;
}

bool FetchEspnTable(int series, ListLines& out) {
  const std::string site = EspnSite();
  std::string answer;
  return FetchBody(site, EspnTableRequest(series, ParseSite(site).hostHeader), answer) &&
         ReadEspnTable(answer, out);
}

bool FetchEspnRound(int series, ListLines& out) {
  const std::string site = EspnSite();
  std::string answer;
  if (!FetchBody(site, EspnRoundRequest(series, ParseSite(site).hostHeader), answer) ||
      !ReadEspnRound(answer, out.lines)) {
    return false;
  }
  out.rows.resize(out.lines.size());
  return true;
}
