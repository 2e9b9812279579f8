#include "app/page_markup.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "app/scrape_text.h"
#include "platform/cp1252.h"

namespace {

// An element's text is gathered from at most this many nodes and raw bytes
// (UTF-8 takes up to four bytes where Windows-1252 takes one).
constexpr std::size_t kMaxFieldNodes = 4096;
constexpr std::size_t kMaxFieldRawBytes = 4 * kMaxFieldBytes;
// Names longer than this are cut (the rest reads as a broken attribute).
constexpr std::size_t kMaxNameBytes = 100;
// Longer words can be no word a reader asks for.
constexpr std::size_t kMaxWordBytes = 64;
constexpr std::size_t kMaxEntityNameBytes = 32;
// `goesOn` is asked each time this many more bytes of the page were read.
constexpr std::size_t kGoesOnStepBytes = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return IsLetter(c) || c == '_' || c == ':' || c == '.'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct NamedTag {
  std::string_view name;
  MarkupTag tag;
};
// Elements that have no content and no end tag.
constexpr std::string_view kVoidElements[] = {
    "area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img", "input",
    "isindex", "link", "meta", "param", "source", "track", "wbr",
};
struct TagFacts {
  MarkupTag tag = MarkupTag::kOther;
  bool isVoid = false;
};
constexpr NamedTag kTags[] = {
    {"a", MarkupTag::kA},          {"address", MarkupTag::kAddress},
    {"b", MarkupTag::kB},          {"big", MarkupTag::kBig},
    {"blockquote", MarkupTag::kBlockquote}, {"body", MarkupTag::kBody},
    {"caption", MarkupTag::kCaption}, {"center", MarkupTag::kCenter},
    {"col", MarkupTag::kCol},      {"colgroup", MarkupTag::kColgroup},
    {"dd", MarkupTag::kDd},        {"dir", MarkupTag::kDir},
    {"div", MarkupTag::kDiv},      {"dl", MarkupTag::kDl},
    {"dt", MarkupTag::kDt},        {"fieldset", MarkupTag::kFieldset},
    {"font", MarkupTag::kFont},    {"form", MarkupTag::kForm},
    {"h1", MarkupTag::kHeading},   {"h2", MarkupTag::kHeading},
    {"h3", MarkupTag::kHeading},   {"h4", MarkupTag::kHeading},
    {"h5", MarkupTag::kHeading},   {"h6", MarkupTag::kHeading},
    {"head", MarkupTag::kHead},    {"html", MarkupTag::kHtml},
    {"i", MarkupTag::kI},          {"legend", MarkupTag::kLegend},
    {"li", MarkupTag::kLi},        {"listing", MarkupTag::kListing},
    {"menu", MarkupTag::kMenu},    {"meta", MarkupTag::kMeta},
    {"noscript", MarkupTag::kNoscript}, {"ol", MarkupTag::kOl},
    {"optgroup", MarkupTag::kOptgroup}, {"option", MarkupTag::kOption},
    {"p", MarkupTag::kP},          {"pre", MarkupTag::kPre},
    {"s", MarkupTag::kS},          {"script", MarkupTag::kScript},
    {"small", MarkupTag::kSmall},  {"span", MarkupTag::kSpan},
    {"strike", MarkupTag::kStrike}, {"style", MarkupTag::kStyle},
    {"table", MarkupTag::kTable},  {"tbody", MarkupTag::kTbody},
    {"td", MarkupTag::kTd},        {"tfoot", MarkupTag::kTfoot},
    {"th", MarkupTag::kTh},        {"thead", MarkupTag::kThead},
    {"title", MarkupTag::kTitle},  {"tr", MarkupTag::kTr},
    {"tt", MarkupTag::kTt},        {"u", MarkupTag::kU},
    {"ul", MarkupTag::kUl},        {"xmp", MarkupTag::kXmp},
};

// A name of up to 8 bytes as one number, for a quick search; 0 for longer
// names.
uint64_t NameKey(std::string_view name) {
  uint64_t key = 0;
  if (name.size() <= 8) std::memcpy(&key, name.data(), name.size());
  return key;
}

TagFacts FactsOf(std::string_view name) {
  using Entry = std::pair<uint64_t, TagFacts>;
  static const std::vector<Entry> table = [] {
    std::vector<Entry> entries;
    auto facts = [&entries](std::string_view known) -> TagFacts& {
      const uint64_t key = NameKey(known);
      for (Entry& entry : entries) {
        if (entry.first == key) return entry.second;
      }
      entries.emplace_back(key, TagFacts{});
      return entries.back().second;
    };
    for (const NamedTag& named : kTags) {
      if (named.name.size() <= 8) facts(named.name).tag = named.tag;
    }
    for (std::string_view known : kVoidElements) facts(known).isVoid = true;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.first < b.first; });
    return entries;
  }();
  if (name == "blockquote") return TagFacts{MarkupTag::kBlockquote, false};
  const uint64_t key = NameKey(name);
  if (key == 0) return TagFacts{};
  const auto found = std::lower_bound(table.begin(), table.end(), key,
                                      [](const Entry& entry, uint64_t k) { return entry.first < k; });
  return found != table.end() && found->first == key ? found->second : TagFacts{};
}

MarkupTag TagOf(std::string_view name) { return FactsOf(name).tag; }

constexpr uint64_t Bit(MarkupTag tag) { return uint64_t{1} << static_cast<int>(tag); }

// The open elements that an element's start tag closes while they are the
// innermost one, as libxml2's HTML parser closes them.
uint64_t ClosedByStartOf(MarkupTag tag) {
  using T = MarkupTag;
  constexpr uint64_t kPreLike = Bit(T::kPre) | Bit(T::kListing) | Bit(T::kXmp);
  constexpr uint64_t kLists = Bit(T::kAddress) | Bit(T::kDir) | Bit(T::kMenu) | kPreLike;
  constexpr uint64_t kColumns = Bit(T::kCaption) | Bit(T::kCol) | Bit(T::kColgroup);
  constexpr uint64_t kCells = Bit(T::kTd) | Bit(T::kTh);
  constexpr uint64_t kSections = Bit(T::kThead) | Bit(T::kTbody) | Bit(T::kTfoot);
  const uint64_t p = Bit(T::kP);
  switch (tag) {
    case T::kA: return Bit(T::kA);
    case T::kAddress:
    case T::kMenu:
    case T::kOl:
    case T::kPre: return p | Bit(T::kUl);
    case T::kBlockquote:
    case T::kCaption:
    case T::kDir:
    case T::kDiv:
    case T::kHeading:
    case T::kListing:
    case T::kTitle:
    case T::kXmp: return p;
    case T::kCenter: return p | Bit(T::kB) | Bit(T::kI) | Bit(T::kFont);
    case T::kCol: return p | Bit(T::kCaption) | Bit(T::kCol);
    case T::kColgroup: return p | kColumns;
    case T::kDd: return p | kLists | Bit(T::kDt);
    case T::kDl: return p | kLists | Bit(T::kDt);
    case T::kDt: return p | kLists | Bit(T::kDd);
    case T::kFieldset:
      return p | Bit(T::kA) | Bit(T::kHeading) | Bit(T::kLegend) | kPreLike;
    case T::kForm:
      return p | kLists | Bit(T::kDl) | Bit(T::kForm) | Bit(T::kHeading) | Bit(T::kOl) |
             Bit(T::kUl);
    case T::kLi:
      return p | Bit(T::kAddress) | Bit(T::kDl) | Bit(T::kHeading) | Bit(T::kLi) | kPreLike;
    case T::kNoscript: return Bit(T::kScript);
    case T::kOptgroup:
    case T::kOption: return Bit(T::kOption);
    case T::kP:
      return p | Bit(T::kB) | Bit(T::kBig) | Bit(T::kHeading) | Bit(T::kI) | Bit(T::kS) |
             Bit(T::kSmall) | Bit(T::kStrike) | Bit(T::kTt) | Bit(T::kU);
    case T::kTable: return p | Bit(T::kA) | Bit(T::kHeading) | kPreLike;
    case T::kTbody: return p | kColumns | kSections | kCells | Bit(T::kTr);
    case T::kTfoot: return p | kColumns | Bit(T::kThead) | Bit(T::kTbody) | kCells | Bit(T::kTr);
    case T::kTd:
    case T::kTh:
      return p | kCells | Bit(T::kA) | Bit(T::kB) | Bit(T::kI) | Bit(T::kU) | Bit(T::kSpan) |
             Bit(T::kFont);
    case T::kThead: return kColumns;
    case T::kTr: return p | kColumns | kCells | Bit(T::kTr);
    case T::kUl: return p | kLists | Bit(T::kOl);
    default: return 0;
  }
}

// An end tag closes the elements inside the one it names only when none of
// them ranks above it: a stray "</div>" does not close a cell, nor a stray
// "</td>" a row.
int EndRank(MarkupTag tag) {
  switch (tag) {
    case MarkupTag::kDiv: return 150;
    case MarkupTag::kTd:
    case MarkupTag::kTh: return 160;
    case MarkupTag::kTr: return 170;
    case MarkupTag::kThead:
    case MarkupTag::kTbody:
    case MarkupTag::kTfoot: return 180;
    case MarkupTag::kTable: return 190;
    case MarkupTag::kHead:
    case MarkupTag::kBody: return 200;
    case MarkupTag::kHtml: return 220;
    default: return 100;
  }
}

// The character an HTML entity name stands for; 0 for none. libxml2 knows
// the names: its table is read once, through the one lookup it offers that
// visits every entry (by the characters, all of which lie below U+2800).
uint32_t EntityValue(std::string_view name) {
  static const auto* const entities = [] {
    auto* map = new std::unordered_map<std::string_view, uint32_t>;
    for (unsigned value = 1; value < 0x2800; ++value) {
      const htmlEntityDesc* entity = htmlEntityValueLookup(value);
      if (entity != nullptr && entity->name != nullptr) {
        map->emplace(entity->name, entity->value);
      }
    }
    return map;
  }();
  const auto found = entities->find(name);
  return found == entities->end() ? 0 : found->second;
}

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A character or entity reference at page[i] == '&': the UTF-8 it stands
// for in `out` (empty for a reference to no valid character) and the index
// after it. False when it is no reference: the '&' is then text.
bool ReadReference(std::string_view page, std::size_t i, std::string& out, std::size_t& next) {
  out.clear();
  std::size_t at = i + 1;
  if (at < page.size() && page[at] == '#') {
    ++at;
    const bool hex = at < page.size() && (page[at] == 'x' || page[at] == 'X');
    if (hex) ++at;
    uint32_t value = 0;
    bool any = false;
    while (at < page.size()) {
      const char c = page[at];
      int digit = -1;
      if (IsDigit(c)) digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(digit),
                                 0x110000);
      any = true;
      ++at;
    }
    if (at < page.size() && page[at] == ';') ++at;
    if (any && IsXmlChar(value)) platform::AppendUtf8(out, value);
    next = at;
    return true;
  }
  std::size_t end = at;
  while (end < page.size() && end - at < kMaxEntityNameBytes &&
         (IsLetter(page[end]) || IsDigit(page[end]))) {
    ++end;
  }
  if (end == at || end >= page.size() || page[end] != ';') return false;
  const uint32_t value = EntityValue(page.substr(at, end - at));
  if (value == 0) return false;
  platform::AppendUtf8(out, value);
  next = end + 1;
  return true;
}

// The attributes of one start tag, as far as the query asks.
class AttributeTaker {
 public:
  AttributeTaker(const MarkupQuery& query, bool utf8) : query_(query), utf8_(utf8) {
    for (const auto& [attribute, word] : query.words) AddName(attribute);
    for (std::string_view attribute : query.texts) AddName(attribute);
  }

  void StartTag() {
    words_ = 0;
    for (std::string& raw : raw_) raw.clear();
    seen_ = 0;
  }

  // An attribute's name. Of attributes of the same name, the first counts.
  void Name(std::string_view name) {
    wanted_ = -1;
    text_ = -1;
    for (std::size_t n = 0; n < names_.size(); ++n) {
      if (names_[n] != name) continue;
      if ((seen_ & (1u << n)) != 0) return;
      seen_ |= 1u << n;
      wanted_ = static_cast<int>(n);
      break;
    }
    if (wanted_ < 0) return;
    for (std::size_t t = 0; t < query_.texts.size() && t < 4; ++t) {
      if (query_.texts[t] == name) text_ = static_cast<int>(t);
    }
    word_.clear();
    wordTooLong_ = false;
  }

  bool Wanted() const { return wanted_ >= 0; }

  // Part of the attribute's value.
  void Value(std::string_view bytes, bool utf8) {
    if (wanted_ < 0) return;
    if (text_ >= 0) {
      std::string& raw = raw_[text_];
      const std::size_t room = kMaxFieldRawBytes - std::min(raw.size(), kMaxFieldRawBytes);
      if (room > 0) {
        const std::string_view part = bytes.substr(0, room);
        if (utf8 || utf8_) {
          raw.append(part);
        } else {
          raw += platform::Cp1252ToUtf8(part);
        }
        if (raw.size() > kMaxFieldRawBytes) raw.resize(kMaxFieldRawBytes);
      }
    }
    // The value's blank-separated words, matched as they end.
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (IsBlank(bytes[i])) {
        EndWord();
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < bytes.size() && !IsBlank(bytes[end])) ++end;
      if (word_.empty() && !wordTooLong_ && end < bytes.size()) {
        Match(bytes.substr(i, end - i));
      } else if (word_.size() + (end - i) <= kMaxWordBytes) {
        word_.append(bytes.substr(i, end - i));
      } else {
        wordTooLong_ = true;
      }
      i = end;
    }
  }

  void EndValue() {
    if (wanted_ >= 0) EndWord();
    wanted_ = -1;
  }

  void Fill(MarkupElement& element) const {
    element.words = words_;
    for (std::size_t t = 0; t < 4; ++t) element.values[t] = raw_[t];
  }

 private:
  void AddName(std::string_view name) {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  }

  void Match(std::string_view word) {
    if (word.empty() || word.size() > kMaxWordBytes) return;
    const std::string_view name = names_[static_cast<std::size_t>(wanted_)];
    for (std::size_t q = 0; q < query_.words.size() && q < 32; ++q) {
      if (query_.words[q].second == word && query_.words[q].first == name) {
        words_ |= uint32_t{1} << q;
      }
    }
  }

  void EndWord() {
    if (!wordTooLong_) Match(word_);
    word_.clear();
    wordTooLong_ = false;
  }

  const MarkupQuery& query_;
  bool utf8_;
  std::vector<std::string_view> names_;  // the attributes the query names
  uint32_t seen_ = 0;                    // of names_, those met in this tag
  uint32_t words_ = 0;
  std::string raw_[4];
  int wanted_ = -1;  // in names_; -1 while the attribute is none of them
  int text_ = -1;    // in the query's texts
  std::string word_;
  bool wordTooLong_ = false;
};

// Whether the page is well-formed UTF-8: ASCII bytes are skipped a word at
// a time, and each run of other bytes must be well-formed by itself.
bool IsUtf8(std::string_view page) {
  std::size_t i = 0;
  const std::size_t size = page.size();
  while (i < size) {
    while (i + 8 <= size) {
      uint64_t word = 0;
      std::memcpy(&word, page.data() + i, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    while (i < size && static_cast<uint8_t>(page[i]) < 0x80) ++i;
    if (i >= size) break;
    const std::size_t start = i;
    while (i < size && static_cast<uint8_t>(page[i]) >= 0x80) ++i;
    if (!platform::IsValidUtf8(page.substr(start, i - start))) return false;
  }
  return true;
}

struct OpenElement {
  MarkupElement element;
  std::string name;
};

// One reading of a page.
class Walker {
 public:
  Walker(std::string_view page, const MarkupQuery& query, MarkupReader& reader,
         bool (*goesOn)())
      : page_(page),
        reader_(reader),
        goesOn_(goesOn),
        utf8_(IsUtf8(page)),
        walk_(utf8_),
        attributes_(query, utf8_) {
    open_.reserve(kMaxMarkupDepth);
  }

  MarkupOutcome Run() {
    std::size_t nextCheck = kGoesOnStepBytes;
    std::size_t i = 0;
    const std::size_t size = page_.size();
    while (i < size && outcome_ == MarkupOutcome::kRead && !reader_.Finished()) {
      if (goesOn_ != nullptr && i >= nextCheck) {
        nextCheck = i + kGoesOnStepBytes;
        if (!goesOn_()) return MarkupOutcome::kAbandoned;
      }
      const char c = page_[i];
      if (c == '&') {
        std::size_t next = i;
        if (ReadReference(page_, i, reference_, next)) {
          Text(reference_, true);
          i = next;
        } else {
          Text(page_.substr(i, 1), false);
          ++i;
        }
      } else if (c != '<') {
        std::size_t end = i + 1;
        while (end < size && page_[end] != '<' && page_[end] != '&') ++end;
        Text(page_.substr(i, end - i), false);
        i = end;
      } else {
        i = Markup(i);
      }
    }
    if (outcome_ != MarkupOutcome::kRead) return outcome_;
    while (!open_.empty() && !reader_.Finished()) Pop();
    return MarkupOutcome::kRead;
  }

 private:
  void Text(std::string_view bytes, bool utf8) {
    if (!inText_) {
      inText_ = true;
      walk_.CountNode();
    }
    walk_.AddText(bytes, utf8);
  }

  // Whatever begins with '<' at page[i]; the index after it.
  std::size_t Markup(std::size_t i) {
    const std::size_t size = page_.size();
    const char next = i + 1 < size ? page_[i + 1] : '\0';
    if (next == '/') {
      inText_ = false;
      return EndTag(i + 2);
    }
    if (next == '!' && page_.substr(i, 4) == "<!--") {
      inText_ = false;
      walk_.CountNode();
      const std::size_t end = page_.find("-->", i + 4);
      return end == std::string_view::npos ? size : end + 3;
    }
    if (next == '!' || next == '?') {
      // A declaration or processing instruction; a "<!" that is neither a
      // comment nor a document type is text.
      std::string lowered;
      for (std::size_t k = i + 2; k < size && k < i + 9; ++k) lowered += Lower(page_[k]);
      if (next == '?' || lowered == "doctype") {
        const std::size_t end = page_.find('>', i + 2);
        return end == std::string_view::npos ? size : end + 1;
      }
    }
    if (!IsNameStart(next)) {
      Text(page_.substr(i, 1), false);
      return i + 1;
    }
    inText_ = false;
    return StartTag(i + 1);
  }

  // A name at page[i]: lower case, cut at kMaxNameBytes.
  std::size_t Name(std::size_t i, std::string& name) {
    name.clear();
    while (i < page_.size() && IsNameChar(page_[i]) && name.size() < kMaxNameBytes) {
      name += Lower(page_[i]);
      ++i;
    }
    return i;
  }

  std::size_t SkipBlanks(std::size_t i) const {
    while (i < page_.size() && IsBlank(page_[i])) ++i;
    return i;
  }

  bool TagEnds(std::size_t i) const {
    return i >= page_.size() || page_[i] == '>' ||
           (page_[i] == '/' && i + 1 < page_.size() && page_[i + 1] == '>');
  }

  // An attribute value at page[i] (after "=" and blanks); the index after it.
  std::size_t Value(std::size_t i) {
    const std::size_t size = page_.size();
    char quote = '\0';
    if (i < size && (page_[i] == '"' || page_[i] == '\'')) quote = page_[i++];
    const bool wanted = attributes_.Wanted();
    while (i < size) {
      const char c = page_[i];
      if (quote != '\0' ? c == quote : (IsBlank(c) || c == '>')) break;
      if (c == '&' && wanted) {
        std::size_t next = i;
        if (ReadReference(page_, i, reference_, next)) {
          attributes_.Value(reference_, true);
          i = next;
          continue;
        }
      }
      std::size_t end = i + 1;
      while (end < size && page_[end] != '&' &&
             (quote != '\0' ? page_[end] != quote : !(IsBlank(page_[end]) || page_[end] == '>'))) {
        ++end;
      }
      if (wanted) attributes_.Value(page_.substr(i, end - i), false);
      i = end;
    }
    attributes_.EndValue();
    if (quote != '\0' && i < size) ++i;
    return i;
  }

  std::size_t StartTag(std::size_t i) {
    const std::size_t size = page_.size();
    std::string& name = tagName_;
    i = Name(i, name);
    attributes_.StartTag();
    i = SkipBlanks(i);
    std::string& attribute = attributeName_;
    while (!TagEnds(i)) {
      if (!IsNameStart(page_[i])) {
        // Broken attribute: skipped up to a blank or the tag's end.
        while (!TagEnds(i) && !IsBlank(page_[i])) ++i;
        i = SkipBlanks(i);
        continue;
      }
      i = Name(i, attribute);
      attributes_.Name(attribute);
      i = SkipBlanks(i);
      if (i < size && page_[i] == '=') {
        i = SkipBlanks(i + 1);
        i = Value(i);
      } else {
        attributes_.EndValue();
      }
      i = SkipBlanks(i);
    }
    bool closed = true;  // a tag cut by the page's end opens and closes
    if (i < size && page_[i] == '>') {
      closed = false;
      ++i;
    } else if (i < size) {
      i += 2;  // "/>"
    }
    const TagFacts facts = FactsOf(name);
    const MarkupTag tag = facts.tag;
    // The document's own wrappers add nothing.
    if (tag == MarkupTag::kHtml || tag == MarkupTag::kHead || tag == MarkupTag::kBody) return i;

    const uint64_t closes = ClosedByStartOf(tag);
    while (!open_.empty() && (closes & Bit(open_.back().element.tag)) != 0) {
      Pop();
      if (reader_.Finished()) return size;
    }
    if (open_.size() >= static_cast<std::size_t>(kMaxMarkupDepth)) {
      outcome_ = MarkupOutcome::kTooDeep;
      return size;
    }
    walk_.CountNode();
    open_.emplace_back();
    OpenElement& opened = open_.back();
    opened.name = name;
    opened.element.name = opened.name;
    opened.element.tag = tag;
    opened.element.depth = static_cast<int>(open_.size());
    attributes_.Fill(opened.element);
    walk_.SetDepth(opened.element.depth);
    reader_.Opened(walk_, opened.element);
    if (closed || facts.isVoid) {
      Pop();
      return i;
    }
    if (tag == MarkupTag::kScript || tag == MarkupTag::kStyle) return RawText(i);
    return i;
  }

  // The content of a script or style element, skipped up to its end tag.
  std::size_t RawText(std::size_t i) {
    const std::string& name = open_.back().name;
    std::size_t end = i;
    while (true) {
      end = page_.find("</", end);
      if (end == std::string_view::npos) {
        end = page_.size();
        break;
      }
      bool same = end + 2 + name.size() <= page_.size();
      for (std::size_t k = 0; same && k < name.size(); ++k) {
        same = Lower(page_[end + 2 + k]) == name[k];
      }
      if (same) break;
      end += 2;
    }
    // A script's or a style's text is no text of the page.
    walk_.CountNode();
    inText_ = false;
    return end;
  }

  std::size_t EndTag(std::size_t i) {
    const std::size_t size = page_.size();
    if (i >= size || !IsNameStart(page_[i])) return i;
    std::string& name = tagName_;
    i = Name(i, name);
    const std::size_t end = page_.find('>', i);
    i = end == std::string_view::npos ? size : end + 1;
    const MarkupTag tag = TagOf(name);
    if (tag == MarkupTag::kHtml || tag == MarkupTag::kBody) {
      while (!open_.empty() && !reader_.Finished()) Pop();
      return i;
    }
    const int rank = EndRank(tag);
    std::size_t k = open_.size();
    while (k > 0) {
      const OpenElement& at = open_[k - 1];
      if (at.name == name) break;
      if (EndRank(at.element.tag) > rank) return i;
      --k;
    }
    if (k == 0) return i;
    while (open_.size() >= k && !reader_.Finished()) Pop();
    return i;
  }

  void Pop() {
    inText_ = false;
    const int depth = static_cast<int>(open_.size());
    walk_.CloseTexts(depth);
    reader_.Closing(walk_, open_.back().element);
    open_.pop_back();
    walk_.SetDepth(static_cast<int>(open_.size()));
  }

  std::string_view page_;
  MarkupReader& reader_;
  bool (*goesOn_)();
  bool utf8_;
  MarkupWalk walk_;
  AttributeTaker attributes_;
  std::vector<OpenElement> open_;  // never moved: the elements' names are seen through views
  std::string reference_;
  std::string tagName_, attributeName_;
  bool inText_ = false;
  MarkupOutcome outcome_ = MarkupOutcome::kRead;
};

}  // namespace

std::string MarkupText(std::string_view raw) {
  // Blanks, line ends and no-break spaces (C2 A0) all count as one blank.
  std::string collapsed;
  collapsed.reserve(raw.size());
  bool blank = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    bool isBlank = IsBlank(raw[i]);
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

int MarkupWalk::GatherText() {
  int id = 0;
  if (!freeFields_.empty()) {
    id = freeFields_.back();
    freeFields_.pop_back();
  } else {
    id = static_cast<int>(fields_.size());
    fields_.emplace_back();
  }
  Field& field = fields_[static_cast<std::size_t>(id)];
  field.raw.clear();
  field.firstNode = nodes_;
  field.depth = depth_;
  field.open = true;
  field.forgotten = false;
  open_.push_back(id);
  return id;
}

void MarkupWalk::Forget(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= fields_.size()) return;
  Field& field = fields_[static_cast<std::size_t>(id)];
  field.raw.clear();
  field.raw.shrink_to_fit();
  // A field still being gathered is let go of when its element closes.
  if (field.open) {
    field.forgotten = true;
  } else {
    freeFields_.push_back(id);
  }
}

std::string MarkupWalk::Text(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= fields_.size()) return std::string();
  Field& field = fields_[static_cast<std::size_t>(id)];
  std::string text = MarkupText(field.raw);
  field.raw.clear();
  field.raw.shrink_to_fit();
  if (!field.open) freeFields_.push_back(id);
  return text;
}

bool MarkupWalk::Full(const Field& field) const {
  return field.raw.size() >= kMaxFieldRawBytes || nodes_ - field.firstNode > kMaxFieldNodes;
}

// Every field being gathered takes the text; a field that is full stays
// full, and the outer fields fill first (they have taken all the inner ones
// took and more), so the full ones are the first few and are skipped.
void MarkupWalk::AddText(std::string_view bytes, bool utf8) {
  while (firstLive_ < open_.size() && Full(fields_[static_cast<std::size_t>(open_[firstLive_])])) {
    ++firstLive_;
  }
  if (firstLive_ >= open_.size() || bytes.empty()) return;
  std::string converted;
  if (!utf8 && !utf8_) {
    converted = platform::Cp1252ToUtf8(bytes.substr(0, kMaxFieldRawBytes));
    bytes = converted;
  }
  for (std::size_t k = firstLive_; k < open_.size(); ++k) {
    std::string& raw = fields_[static_cast<std::size_t>(open_[k])].raw;
    if (raw.size() >= kMaxFieldRawBytes) continue;
    raw.append(bytes.substr(0, kMaxFieldRawBytes - raw.size()));
  }
}

void MarkupWalk::CloseTexts(int depth) {
  while (!open_.empty() && fields_[static_cast<std::size_t>(open_.back())].depth >= depth) {
    Field& field = fields_[static_cast<std::size_t>(open_.back())];
    field.open = false;
    if (field.forgotten) {
      field.raw.clear();
      freeFields_.push_back(open_.back());
    }
    open_.pop_back();
  }
  firstLive_ = std::min(firstLive_, open_.size());
}

MarkupOutcome WalkMarkup(std::string_view page, const MarkupQuery& query, MarkupReader& reader,
                         bool (*goesOn)()) {
  if (page.find('\0') != std::string_view::npos) return MarkupOutcome::kNulByte;
  Walker walker(page, query, reader, goesOn);
  return walker.Run();
}
