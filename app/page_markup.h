// A page of HTML read in one pass, as elements opening and closing, for
// readers that want a few facts out of it without building its tree. The
// elements a page leaves open are closed as HTML parsers close them (a new
// row closes the cell and the row before it, a new item the item before
// it), so the nesting a reader sees is the nesting of the tree a parser
// would build; an end tag closes only what it may close (a stray "</div>"
// never closes a cell).
//
// Time and memory stay linear in the page whatever its markup: attributes
// are looked at as they pass and only the few a reader asks for are kept,
// open elements are bounded in number, and an element's text is gathered
// only up to a bound. A page that nests deeper than the bound, or holds a
// NUL byte (a page cut or corrupted on its way), is not read at all: the
// reader is told so instead of being given half a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Elements nest at most this deep (no page of the sites comes near it).
constexpr int kMaxMarkupDepth = 256;

// Of the elements' names, those that change how elements close or that
// the readers look for; every other name is kOther.
enum class MarkupTag : uint8_t {
  kOther, kA, kAddress, kB, kBig, kBlockquote, kBody, kCaption, kCenter, kCol, kColgroup, kDd,
  kDir, kDiv, kDl, kDt, kFieldset, kFont, kForm, kHead, kHeading, kHtml, kI, kLegend, kLi,
  kListing, kMenu, kMeta, kNoscript, kOl, kOptgroup, kOption, kP, kPre, kS, kScript, kSmall,
  kSpan, kStrike, kStyle, kTable, kTbody, kTd, kTfoot, kTh, kThead, kTitle, kTr, kTt, kU, kUl,
  kXmp,
};

// What a reader asks of the elements' attributes.
struct MarkupQuery {
  // (attribute, word) pairs: bit i of an element's `words` is set when its
  // attribute of that name holds the word among its blank-separated words
  // (letter case counts, as with HTML classes). At most 32.
  std::vector<std::pair<std::string_view, std::string_view>> words;
  // Attributes whose text the reader wants, in this order (at most 4).
  std::vector<std::string_view> texts;
};

// An element as it opens.
struct MarkupElement {
  std::string_view name;  // lower case
  MarkupTag tag = MarkupTag::kOther;
  uint32_t words = 0;
  // The wanted attributes' values, in the query's order, as UTF-8 with the
  // references replaced (at most 4 KB of each; empty when the attribute is
  // missing), to be made a text with MarkupText() when wanted. They last
  // only while the reader is told that the element opened.
  std::string_view values[4];
  int depth = 0;  // 1 for an element outside every other
};

class MarkupWalk;

// Told of the elements in the order they open and close.
class MarkupReader {
 public:
  virtual ~MarkupReader() = default;
  // The element has opened; `walk.GatherText()` may be asked here.
  virtual void Opened(MarkupWalk& walk, const MarkupElement& element) = 0;
  // The element closes (its inner elements have closed already, and the
  // texts gathered for it are complete).
  virtual void Closing(MarkupWalk& walk, const MarkupElement& element) = 0;
  // True once the reader needs nothing more of the page.
  virtual bool Finished() const { return false; }
};

enum class MarkupOutcome {
  kRead,       // the page was read through, or as far as the reader wanted
  kNulByte,    // the page holds a NUL byte; nothing was read
  kTooDeep,    // elements nest deeper than kMaxMarkupDepth
  kAbandoned,  // `goesOn` said to stop
};

// Reads the page, telling `reader` of its elements. `goesOn`, when given,
// is asked every so often (by bytes read) and stops the reading when it
// returns false. Pages that are not well-formed UTF-8 are taken as
// Windows-1252.
MarkupOutcome WalkMarkup(std::string_view page, const MarkupQuery& query, MarkupReader& reader,
                         bool (*goesOn)() = nullptr);

// The state of one reading, of which readers use the gathering of texts.
class MarkupWalk {
 public:
  // Gathers the text of the element that has just opened (its inner text,
  // all its descendants' in page order): a number that Text() turns into
  // the text once the element has closed. The text is made like an
  // attribute's text above; it is gathered from at most the first 4096
  // nodes (elements and runs of text) and 4 KB of the element's content.
  int GatherText();
  // The text gathered under that number, once its element has closed; the
  // number is then free. Every number is either taken or forgotten.
  std::string Text(int field);
  void Forget(int field);

  explicit MarkupWalk(bool utf8) : utf8_(utf8) {}

  // The reading's own steps (used by WalkMarkup).
  struct Field {
    std::string raw;  // UTF-8, as gathered
    std::size_t firstNode = 0;
    int depth = 0;
    bool open = false;
    bool forgotten = false;
  };
  void CountNode() { ++nodes_; }
  void AddText(std::string_view bytes, bool utf8);
  void CloseTexts(int depth);
  void SetDepth(int depth) { depth_ = depth; }

 private:
  bool Full(const Field& field) const;

  bool utf8_;
  int depth_ = 0;
  std::size_t nodes_ = 0;
  std::vector<Field> fields_;
  std::vector<int> freeFields_;
  std::vector<int> open_;  // the fields being gathered, the outermost first
  std::size_t firstLive_ = 0;
};

// Text made as the readers show it: blanks (and no-break spaces) made one
// and trimmed, UTF-8 made Windows-1252 with the accents repaired, cut at
// kMaxFieldBytes.
std::string MarkupText(std::string_view utf8);
