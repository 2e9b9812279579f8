/*
 * Drives the Portuguese text front end: loading its data files from one folder, turning text into
 * MBROLA phoneme lines, and exposing each pipeline stage on its own. TextToMbrolaLines chains
 * normalisation, tokens, patterns, phonemes and prosody, so LoadFrontEndData must succeed first.
 * RunFrontEndStage stops that same chain partway. GoldenLine and ParseGoldenLine store a stage's
 * input and output as one tab-separated line with escaped fields.
 */
#include "mbrola_tts/front_end.h"

#include <array>

#include "mbrola_tts/letter_to_sound.h"
#include "mbrola_tts/letters.h"
#include "mbrola_tts/normalize.h"
#include "mbrola_tts/prosody.h"
#include "mbrola_tts/stress.h"

namespace {

// Adds a separator only when the folder is non-empty and lacks one; it is '/' when the folder
// starts with '/', else '\'. So "data" gives "data\portug.nrl" and an empty folder gives the bare
// name.
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') {
    path += path.front() == '/' ? '/' : '\\';
  }
  return path + std::string(name);
}

// Trailing spaces become "\s" so they survive a reader that trims lines, while inner spaces stay
// literal: "a b  " becomes "a b\s\s".
std::string EscapeField(std::string_view field) {
  std::size_t trailing = 0;
  while (trailing < field.size() && field[field.size() - 1 - trailing] == ' ') ++trailing;
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // This branch is checked first, so a trailing space is never written as a plain space.
    if (i >= field.size() - trailing) {
      out += "\\s";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Reverses EscapeField. A backslash before any other character yields that character, so "\\"
// gives one backslash.
std::string UnescapeField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A lone backslash at the very end is kept as is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    switch (field[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 's': out += ' '; break;
      default: out += field[i]; break;
    }
  }
  return out;
}

}  // namespace

// Files load in this order and the first failure stops loading. `failure` is written only on
// failure, so it must be non-null then.
bool LoadFrontEndData(std::string_view folder, std::string* failure) {
  if (!LoadRulesAndExceptions(JoinPath(folder, "portug.nrl"), JoinPath(folder, "portug.exc"))) {
    *failure = "rules or exceptions (portug.nrl, portug.exc)";
    return false;
  }
  if (!LoadAbbreviations(JoinPath(folder, "portug.abr"))) {
    *failure = "abbreviations (portug.abr)";
    return false;
  }
  if (!LoadProsody(JoinPath(folder, "portug.pro")) ||
      !LoadDiphoneList(JoinPath(folder, "portug.dfn"))) {
    *failure = "prosody or diphone list (portug.pro, portug.dfn)";
    return false;
  }
  return true;
}

std::vector<std::string> TextToMbrolaLines(std::string_view text, double pitchFactor,
                                           double durationFactor) {
  const std::vector<std::string> patterns = AssignPatterns(BuildTokenList(NormalizeText(text)));
  return ComputeProsody(BuildPhonemeList(patterns), pitchFactor, durationFactor);
}

// Runs the pipeline up to `stage` on one line; only kTokens, kPhonemes and kLines may return
// several items.
std::vector<std::string> RunFrontEndStage(FrontEndStage stage, std::string_view line) {
  switch (stage) {
    case FrontEndStage::kNormalize:
      return {NormalizeText(line)};
    case FrontEndStage::kStress: {
      std::string numbers;
      std::size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        // Only trailing spaces remain, so there are no more words.
        if (i == start) break;
        const std::string word = tavine::UpperCaseText(line.substr(start, i - start));
        // Words are uppercased before the lookups; an unstressed word reports 0. "o gato" might
        // give "0 n", with n the stress position of GATO.
        const int position = IsUnstressedWord(word) ? 0 : StressPosition(word);
        if (!numbers.empty()) numbers += ' ';
        numbers += std::to_string(position);
      }
      return {numbers};
    }
    case FrontEndStage::kTokens:
      return AssignPatterns(BuildTokenList(NormalizeText(line)));
    case FrontEndStage::kPhonemes:
      return BuildPhonemeList(AssignPatterns(BuildTokenList(NormalizeText(line))));
    case FrontEndStage::kLines:
      return TextToMbrolaLines(line, 1.0, 1.0);
  }
  // Reached only for a value outside the enum.
  return {};
}

// Transcribes one word without prosody, using the same exceptions and stress choice as the full
// pipeline.
std::vector<std::string> WordPhonemeNames(std::string_view word) {
  PhonemeList list;
  const std::string respelled = ApplyExceptions(tavine::UpperCaseText(word));
  TranscribeWord(respelled, IsUnstressedWord(respelled) ? 0 : StressPosition(respelled), &list);
  std::vector<std::string> names;
  for (std::string item : list) {
    while (!item.empty() && (item.front() == '>' || item.front() == '\xA8')) item.erase(0, 1);
    if (item.empty() || item.front() == '_') continue;
    names.push_back(item);
  }
  return names;
}

// A linear search of the 41 names; "_" is included, so a pause counts as known.
bool IsVoicePhoneme(std::string_view name) {
  static constexpr std::array<std::string_view, 41> kNames = {
      "_", "a", "@", "b", "d", "e", "ee", "f", "g", "i", "j", "k", "l", "lh",
      "m", "m2", "n", "nh", "o", "oo", "p", "r", "r2", "rr", "s", "s2", "t", "u",
      "v", "x", "z", "h", "an", "en", "in", "on", "un", "w", "y", "tx", "dj"};
  for (std::string_view known : kNames) {
    if (known == name) return true;
  }
  return false;
}

std::string GoldenLine(std::string_view input, const std::vector<std::string>& items) {
  std::string out = EscapeField(input);
  for (const std::string& item : items) {
    out += '\t';
    out += EscapeField(item);
  }
  return out;
}

// The first field is always the input, so a line without tabs gives no items. Tabs inside fields
// were escaped, so every raw tab here separates fields.
void ParseGoldenLine(std::string_view line, std::string* input, std::vector<std::string>* items) {
  items->clear();
  std::size_t from = 0;
  bool first = true;
  while (true) {
    const std::size_t tab = line.find('\t', from);
    const std::string field =
        UnescapeField(line.substr(from, tab == std::string_view::npos ? std::string_view::npos
                                                                      : tab - from));
    if (first) {
      *input = field;
      first = false;
    } else {
      items->push_back(field);
    }
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
}
