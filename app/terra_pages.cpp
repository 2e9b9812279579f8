#include "app/terra_pages.h"

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "app/scrape_text.h"
#include "platform/cp1252.h"

namespace {

// Recover from broken markup, never reach the network (no DTD, no entity
// is fetched), and keep the parser's complaints to itself.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                              HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT | HTML_PARSE_NOBLANKS;

// One field's text is gathered from at most this many nodes and raw bytes
// (UTF-8 takes up to four bytes where Windows-1252 takes one), so that a
// field whose element holds the rest of a broken page costs little.
constexpr std::size_t kMaxFieldNodes = 4096;
constexpr std::size_t kMaxFieldRawBytes = 4 * kMaxFieldBytes;

constexpr char kOrdinalMark[] = "\xBA colocado ";
constexpr char kNotPlayed[] = ", partida n\xE3o realisada";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ExpressionFree {
  void operator()(xmlXPathCompExpr* expression) const { xmlXPathFreeCompExpr(expression); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
using Expression = std::unique_ptr<xmlXPathCompExpr, ExpressionFree>;
using Result = std::unique_ptr<xmlXPathObject, ObjectFree>;

void IgnoreGenericError(void*, const char*, ...) {}
void IgnoreStructuredError(void*, xmlErrorPtr) {}

void StartLibxml() {
  static const bool started = [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
    return true;
  }();
  (void)started;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether an attribute holds `word` as one of its blank-separated words.
bool HasAttributeWord(const xmlNode* node, const char* attribute, std::string_view word) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (xmlStrcasecmp(a->name, BAD_CAST attribute) != 0) continue;
    for (const xmlNode* text = a->children; text != nullptr; text = text->next) {
      if (text->content == nullptr) continue;
      const std::string_view value(reinterpret_cast<const char*>(text->content));
      std::size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() && IsBlankByte(value[i])) ++i;
        std::size_t end = i;
        while (end < value.size() && !IsBlankByte(value[end])) ++end;
        if (end > i && value.substr(i, end - i) == word) return true;
        i = end;
      }
    }
  }
  return false;
}

// Whether an element has the class `name` (letter case counts, as in HTML).
bool HasClass(const xmlNode* node, std::string_view name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && HasAttributeWord(node, "class", name);
}

// XPath: has-class('name') is true when the context node has that class.
// The expressions below read as the selectors that describe the pages.
void HasClassFunction(xmlXPathParserContextPtr parser, int arguments) {
  if (arguments != 1) {
    xmlXPathErr(parser, XPATH_INVALID_ARITY);
    return;
  }
  xmlChar* name = xmlXPathPopString(parser);
  const bool found =
      name != nullptr && HasClass(parser->context->node, reinterpret_cast<const char*>(name));
  xmlFree(name);
  valuePush(parser, xmlXPathNewBoolean(found ? 1 : 0));
}

// A page parsed into a tree, with an XPath context that knows has-class().
struct ParsedPage {
  std::unique_ptr<xmlDoc, DocFree> doc;
  std::unique_ptr<xmlXPathContext, ContextFree> xpath;
  explicit operator bool() const { return xpath != nullptr; }
};

ParsedPage ParsePage(std::string_view page) {
  StartLibxml();
  ParsedPage parsed;
  // The tree is UTF-8 either way; a page that is not valid UTF-8 is taken
  // as Windows-1252, as the program's own text is.
  std::string converted;
  if (!platform::IsValidUtf8(page)) {
    converted = platform::Cp1252ToUtf8(page);
    page = converted;
  }
  if (page.size() > static_cast<std::size_t>(INT_MAX)) return parsed;
  parsed.doc.reset(htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                  kParseOptions));
  if (!parsed.doc) return parsed;
  // Numbering the elements makes document order a comparison of numbers.
  xmlXPathOrderDocElems(parsed.doc.get());
  parsed.xpath.reset(xmlXPathNewContext(parsed.doc.get()));
  if (parsed.xpath &&
      xmlXPathRegisterFunc(parsed.xpath.get(), BAD_CAST "has-class", HasClassFunction) != 0) {
    parsed.xpath.reset();
  }
  return parsed;
}

Expression Compile(const ParsedPage& page, const char* expression) {
  return Expression(xmlXPathCtxtCompile(page.xpath.get(), BAD_CAST expression));
}

// The nodes an expression selects from `at`, in document order.
Result Select(const ParsedPage& page, const Expression& expression, xmlNode* at) {
  if (!expression) return nullptr;
  page.xpath->node = at;
  Result result(xmlXPathCompiledEval(expression.get(), page.xpath.get()));
  if (result && result->type != XPATH_NODESET) result.reset();
  return result;
}

int Count(const Result& result) {
  return result && result->nodesetval != nullptr ? result->nodesetval->nodeNr : 0;
}

xmlNode* Node(const Result& result, int i) { return result->nodesetval->nodeTab[i]; }

xmlNode* First(const ParsedPage& page, const Expression& expression, xmlNode* at) {
  const Result result = Select(page, expression, at);
  return Count(result) > 0 ? Node(result, 0) : nullptr;
}

void AppendRaw(std::string& out, const xmlChar* content) {
  if (content == nullptr) return;
  const std::string_view text(reinterpret_cast<const char*>(content));
  out.append(text.substr(0, kMaxFieldRawBytes - std::min(out.size(), kMaxFieldRawBytes)));
}

// The text of a node (an element's descendants' text in document order, an
// attribute's value), with runs of blanks made one blank and the ends
// trimmed, in Windows-1252 with the accents repaired; at most
// kMaxFieldBytes long.
std::string NodeText(const xmlNode* node) {
  if (node == nullptr) return std::string();
  std::string raw;
  if (node->type == XML_ATTRIBUTE_NODE) {
    for (const xmlNode* text = node->children; text != nullptr; text = text->next) {
      AppendRaw(raw, text->content);
    }
  } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    AppendRaw(raw, node->content);
  } else if (node->type == XML_ELEMENT_NODE) {
    std::size_t visited = 0;
    const xmlNode* at = node->children;
    while (at != nullptr && at != node && visited < kMaxFieldNodes &&
           raw.size() < kMaxFieldRawBytes) {
      ++visited;
      if (at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE) {
        AppendRaw(raw, at->content);
      } else if (at->type == XML_ELEMENT_NODE && at->children != nullptr) {
        at = at->children;
        continue;
      }
      while (at != node && at->next == nullptr) at = at->parent;
      if (at != node) at = at->next;
    }
  }
  // Blanks, line ends and no-break spaces (C2 A0) all count as one blank.
  std::string collapsed;
  collapsed.reserve(raw.size());
  bool blank = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    bool isBlank = IsBlankByte(raw[i]);
    if (!isBlank && raw[i] == '\xC2' && i + 1 < raw.size() && raw[i + 1] == '\xA0') {
      isBlank = true;
      ++i;
    }
    if (isBlank) {
      blank = !collapsed.empty();
      continue;
    }
    if (blank) collapsed += ' ';
    blank = false;
    collapsed += raw[i];
  }
  // UTF-8 made into the program's code page; a page that was made UTF-8
  // twice leaves the two-byte forms that the accent repair then mends.
  std::string text = platform::Utf8ToCp1252(collapsed, '?');
  RepairAccentsInPlace(text);
  if (text.size() > kMaxFieldBytes) text.resize(kMaxFieldBytes);
  return text;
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

bool IsElementNamed(const xmlNode* node, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// The nearest enclosing element of that name; nullptr when there is none
// within the depth the parser lets through.
const xmlNode* Enclosing(const xmlNode* node, const char* name) {
  int steps = 0;
  for (const xmlNode* at = node->parent; at != nullptr && steps <= kMaxTerraPageDepth;
       at = at->parent, ++steps) {
    if (IsElementNamed(at, name)) return at;
  }
  return nullptr;
}

// Visits the elements under `root` in document order, entering only those
// `enter` accepts, until `visit` returns false. Rows and matches do not
// enter the rows or matches nested in them, so every element is visited
// by one row's or one match's walk at most, and a page is read in time
// linear in its size.
template <typename Enter, typename Visit>
void VisitElementsWithin(xmlNode* root, Enter enter, Visit visit) {
  xmlNode* at = root->children;
  while (at != nullptr) {
    if (at->type == XML_ELEMENT_NODE) {
      if (!visit(at)) return;
      if (at->children != nullptr && enter(at)) {
        at = at->children;
        continue;
      }
    }
    while (at != root && at->next == nullptr) at = at->parent;
    if (at == root) return;
    at = at->next;
  }
}

xmlNode* AttributeNode(const xmlNode* node, const char* name) {
  for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (xmlStrcasecmp(a->name, BAD_CAST name) == 0) return reinterpret_cast<xmlNode*>(a);
  }
  return nullptr;
}

xmlNode* DocumentNode(const ParsedPage& page) { return reinterpret_cast<xmlNode*>(page.doc.get()); }

// A row's cells, each the first of its class; the rows of a table nested
// in the row are not looked into.
struct RowCells {
  xmlNode* position = nullptr;
  xmlNode* name = nullptr;
  xmlNode* linkTitle = nullptr;  // the title of the first link in the name cell that has one
  xmlNode* points = nullptr;
};

bool OutsideNestedTables(const xmlNode* node) {
  return !IsElementNamed(node, "table") && !IsElementNamed(node, "tr");
}

RowCells ReadRowCells(xmlNode* row) {
  RowCells cells;
  VisitElementsWithin(row, OutsideNestedTables, [&cells](xmlNode* node) {
    if (cells.position == nullptr && HasClass(node, "position")) cells.position = node;
    if (cells.points == nullptr && HasClass(node, "points")) cells.points = node;
    // A header cell of the name column is a column title.
    if (cells.name == nullptr && HasClass(node, "team-name") && !IsElementNamed(node, "th")) {
      cells.name = node;
    }
    return cells.position == nullptr || cells.name == nullptr || cells.points == nullptr;
  });
  if (cells.name != nullptr) {
    VisitElementsWithin(cells.name, OutsideNestedTables, [&cells](xmlNode* node) {
      if (!IsElementNamed(node, "a")) return true;
      xmlNode* title = AttributeNode(node, "title");
      if (title == nullptr || NodeText(title).empty()) return true;
      cells.linkTitle = title;
      return false;
    });
  }
  return cells;
}

// A match's parts: the teams from the first "Home x Away" name, and the
// first element of each class; matches nested in it are not looked into.
struct MatchParts {
  std::string home, away;
  xmlNode* homeGoals = nullptr;
  xmlNode* awayGoals = nullptr;
  xmlNode* date = nullptr;
  xmlNode* stadium = nullptr;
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

MatchParts ReadMatchParts(xmlNode* match) {
  MatchParts parts;
  auto outsideNestedMatches = [](const xmlNode* node) {
    return !(IsElementNamed(node, "li") && HasClass(node, "match"));
  };
  VisitElementsWithin(match, outsideNestedMatches, [&parts](xmlNode* node) {
    if (parts.home.empty() && IsElementNamed(node, "meta") &&
        HasAttributeWord(node, "itemprop", "name")) {
      SplitTeams(NodeText(AttributeNode(node, "content")), parts.home, parts.away);
    }
    if (HasClass(node, "goals")) {
      if (parts.homeGoals == nullptr && HasClass(node, "home")) parts.homeGoals = node;
      if (parts.awayGoals == nullptr && HasClass(node, "away")) parts.awayGoals = node;
    }
    if (parts.date == nullptr && HasClass(node, "date-manager")) parts.date = node;
    if (parts.stadium == nullptr && HasClass(node, "stadium")) parts.stadium = node;
    return true;
  });
  return parts;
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

struct TableGroup {
  const xmlNode* table = nullptr;
  std::string heading;
  std::vector<std::string> teams;
};

// "Grupo A", "Grupo B", ... for groups whose page gives no heading.
std::string FallbackHeading(std::size_t index) {
  if (index < 26) return std::string("Grupo ") + static_cast<char>('A' + index);
  return "Grupo " + std::to_string(index + 1);
}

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

// Days since 1970-01-01 of a date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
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
  const ParsedPage parsed = ParsePage(page);
  if (!parsed) return false;
  // Rows and headings in page order: a heading names the group of the
  // table that follows it.
  const Expression rowsAndHeadings =
      Compile(parsed, "//tr | //caption | //h1 | //h2 | //h3 | //h4 | //h5 | //h6");

  std::vector<TableGroup> groups;
  const xmlNode* heading = nullptr;
  const Result found = Select(parsed, rowsAndHeadings, DocumentNode(parsed));
  for (int i = 0; i < Count(found); ++i) {
    xmlNode* node = Node(found, i);
    if (!IsElementNamed(node, "tr")) {
      // A heading inside a team's row belongs to the row, not to a group.
      if (Enclosing(node, "tr") == nullptr) heading = node;
      continue;
    }
    // Column titles are no team.
    if (IsElementNamed(node->parent, "thead") || IsElementNamed(node->parent, "tfoot")) continue;
    const RowCells cells = ReadRowCells(node);
    if (cells.name == nullptr) continue;
    std::string name = NodeText(cells.linkTitle);
    if (name.empty()) name = NodeText(cells.name);
    const std::string points = LeadingNumber(NodeText(cells.points));
    if (name.empty() || points.empty()) continue;

    const xmlNode* table = Enclosing(node, "table");
    if (groups.empty() || groups.back().table != table) {
      groups.push_back(TableGroup{table, NodeText(heading), {}});
      heading = nullptr;
    }
    TableGroup& group = groups.back();
    // The page's own position; the row's place in its table when it gives
    // none.
    std::string position = LeadingNumber(NodeText(cells.position));
    if (position.empty() || position[0] == '-') {
      position = std::to_string(group.teams.size() + 1);
    }
    group.teams.push_back(name + " " + position + kOrdinalMark + points + " pontos");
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

bool ScrapeTerraRound(std::string_view page, std::vector<std::string>& lines) {
  const ParsedPage parsed = ParsePage(page);
  if (!parsed) return false;
  const Expression currentRound = Compile(
      parsed, "(//ul[has-class('rounds')]//li[has-class('round')][not(has-class('hide'))])[1]");
  const Expression roundTitle = Compile(parsed, "(.//h3)[1]");
  const Expression matches = Compile(parsed, ".//li[has-class('match')]");

  xmlNode* round = First(parsed, currentRound, DocumentNode(parsed));
  if (round == nullptr) return false;
  LineSink sink;
  bool titled = false;
  const Result found = Select(parsed, matches, round);
  for (int i = 0; i < Count(found); ++i) {
    const MatchParts parts = ReadMatchParts(Node(found, i));
    if (parts.home.empty()) continue;

    std::string line = parts.home + " x " + parts.away;
    const std::string when = NodeText(parts.date);
    if (!when.empty()) line += ", " + WeekdayInWords(when);
    const std::string place = NodeText(parts.stadium);
    if (!place.empty()) line += ", Local: " + place;
    // Goals are given only once the match has started; both must be numbers.
    const std::string homeScore = NodeText(parts.homeGoals);
    const std::string awayScore = NodeText(parts.awayGoals);
    if (AllDigits(homeScore) && AllDigits(awayScore)) {
      line += ", placar: " + parts.home + " " + homeScore + " x " + parts.away + " " + awayScore;
    } else {
      line += kNotPlayed;
    }
    // The round's title comes first, once there is a match to follow it.
    if (!titled) {
      titled = true;
      const std::string title = NodeText(First(parsed, roundTitle, round));
      if (!title.empty()) sink.Add(title);
    }
    if (!sink.Add(std::move(line))) break;
  }
  if (sink.lines.empty()) return false;
  for (std::string& line : sink.lines) lines.push_back(std::move(line));
  return true;
}
