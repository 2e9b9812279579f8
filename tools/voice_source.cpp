/*
 * Supplies the voice builder with what to record and how to cut it. ScriptFor turns a segment name
 * such as $PACIRC into espeak-ng phonemes, and flags bare consonants, which must be said between
 * vowels and cut out afterwards. ConsonantSpan and LoudPart find that cut in the spoken samples.
 * SegmentsAskedFor runs the synthesizer over a corpus with its sound thrown away, while Collect
 * gathers every $-segment it asks for into one function-static set. UsualSegments adds a fixed
 * grid of syllables, and Recordings lists each letter, character, number-word and sentence file
 * with the text to say.
 */
#include "tools/voice_source.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/messages.h"
#include "platform/cp1252.h"
#include "synth/diphone_synth.h"
#include "synth/number_words.h"
#include "synth/translator.h"

namespace voice {

namespace {

// The name letters of the consonants and the espeak-ng phonemes they are
// said with; the longest spelling is tried first.
const std::map<std::string, std::string, std::less<>> kConsonants = {
    {"tch", "tS"}, {"dj", "dZ"}, {"nh", "n^"}, {"lh", "lj"}, {"rr", "x"}, {"nn", "n"},
    {"kw", "kw"},  {"gw", "gw"}, {"p", "p"},   {"b", "b"},   {"t", "t"},  {"d", "d"},
    {"k", "k"},    {"g", "g"},   {"f", "f"},   {"v", "v"},   {"s", "s"},  {"z", "z"},
    {"m", "m"},    {"n", "n"},   {"l", "l"},   {"r", "r"},   {"x", "S"},  {"j", "Z"},
    {"c", "k"},    {"q", "k"},   {"h", ""}};
// Matches the length of "tch", the longest key of kConsonants; the greedy match in ScriptFor
// starts from this many letters.
constexpr std::size_t kLongestConsonant = 3;

// A lone s ends a syllable (the final s of "pontos"), and a lone semivowel
// is the tail of a diphthong: both are cut from the end of a word. The
// other consonants are cut from between two vowels.
bool SaidAtWordEnd(std::string_view consonants) {
  // Both the letter spellings (s, x→S, j) and the glide phonemes (j, w) are tested, because the
  // string checked holds phonemes mapped from letters.
  return consonants == "s" || consonants == "S" || consonants == "j" || consonants == "w";
}

// The name suffixes CIRC and TIL select kCirc and kTil; a name with neither is kPlain.
enum class Form { kPlain, kCirc, kTil };

// The vowel of a name letter in one of its forms.
std::string VowelPhoneme(char letter, Form form) {
  // Only a, e and o change quality with the form: plain gives the open vowel, CIRC the closed one
  // and TIL the nasal. For i and u, TIL adds ~ and CIRC changes nothing.
  switch (letter) {
    case 'a': return form == Form::kPlain ? "a" : form == Form::kCirc ? "&" : "&~";
    case 'e': return form == Form::kPlain ? "E" : form == Form::kCirc ? "e" : "e~";
    case 'o': return form == Form::kPlain ? "O" : form == Form::kCirc ? "o" : "o~";
    default: return std::string(1, letter) + (form == Form::kTil ? "~" : "");
  }
}

// A vowel followed by a semivowel: espeak-ng's own diphthong where it has
// one, so that the glide moves as in its words (papéis, lei, céu, meu, mão).
std::string DiphthongPhonemes(const std::string& vowel, char glide) {
  // Keys are the vowel phoneme plus j or w. For example, "$AWTIL" gives "&~" plus "w", which
  // becomes "&U~".
  static const std::map<std::string, std::string, std::less<>> kDiphthongs = {
      {"aj", "aI"}, {"aw", "aU"}, {"Ej", "EI"}, {"ej", "eI"}, {"Oj", "OI"}, {"oj", "oI"},
      {"Ew", "EU"}, {"ew", "eU"}, {"iw", "iU"}, {"uj", "uI"}, {"&~w", "&U~"}};
  // A pair with no entry stays as the vowel followed by the bare glide.
  const std::string plain = vowel + (glide == 'y' ? "j" : "w");
  const auto found = kDiphthongs.find(plain);
  return found == kDiphthongs.end() ? plain : found->second;
}

// The '\0' test is needed because strchr would otherwise find the string's terminator and count
// NUL as a vowel.
bool IsVowelLetter(char c) { return c != '\0' && std::strchr("aeiou", c) != nullptr; }

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The first character of espeak-ng's vowel mnemonics (its reduced vowels
// and diphthongs included).
bool IsVowelMark(const PhonemeMark& mark) {
  // Any mark whose first character is in this set counts as a vowel, so a diphthong mark such as
  // "aU" counts as well.
  return !mark.name.empty() && std::strchr("aeiouAEIOU&@yY", mark.name[0]) != nullptr;
}
bool IsPauseMark(const PhonemeMark& mark) { return !mark.name.empty() && mark.name[0] == '_'; }

}  // namespace

// Example: "$PACIRC" is lowered to "pacirc", the '$' is dropped and the CIRC suffix is removed,
// leaving "pa" with form kCirc. That yields "p'&" and no cut.
SegmentScript ScriptFor(std::string_view segmentName) {
  std::string name(segmentName);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name[0] == '$') name.erase(0, 1);
  Form form = Form::kPlain;
  if (EndsWith(name, "circ")) {
    form = Form::kCirc;
    name.resize(name.size() - 4);
  } else if (EndsWith(name, "til")) {
    form = Form::kTil;
    name.resize(name.size() - 3);
  }
  // The vowel that carries the form is the last one.
  std::size_t nucleus = std::string::npos;
  // The form applies only to the last vowel letter; y and w are not vowel letters, so in "eycirc"
  // it lands on the e.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsVowelLetter(name[i])) nucleus = i;
  }
  std::string out, consonants;
  bool stressed = false;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (IsVowelLetter(c)) {
      // The stress mark goes once, before the first vowel, after any onset already written.
      if (!stressed) out += '\'';
      stressed = true;
      const std::string vowel = VowelPhoneme(c, i == nucleus ? form : Form::kPlain);
      const char next = i + 1 < name.size() ? name[i + 1] : '\0';
      // The semivowel is consumed together with its vowel, so the loop moves on by two letters.
      if (next == 'y' || next == 'w') {
        out += DiphthongPhonemes(vowel, next);
        i += 2;
      } else {
        out += vowel;
        ++i;
      }
      continue;
    }
    if (c == 'y' || c == 'w') {
      // A semivowel with no vowel before it is a glide of its own.
      const char glide = c == 'y' ? 'j' : 'w';
      out += glide;
      consonants += glide;
      ++i;
      continue;
    }
    // Tries three letters, then two, then one, so "nh" wins over "n" followed by "h".
    std::size_t length = std::min(kLongestConsonant, name.size() - i);
    for (; length > 0; --length) {
      const auto found = kConsonants.find(std::string_view(name).substr(i, length));
      if (found == kConsonants.end()) continue;
      out += found->second;
      consonants += found->second;
      break;
    }
    // An unknown letter matches nothing, leaves length at 0 and is skipped by one letter without
    // output.
    i += std::max<std::size_t>(length, 1);
  }
  // A name with a vowel is said as it stands. A bare consonant is framed by a stressed a, and by a
  // closing a unless it is said at a word's end. For example, "$NH" gives "'an^a" and "$S" gives
  // "'as", both flagged for cutting.
  if (stressed || consonants.empty()) return {out, false};
  return {"'a" + consonants + (SaidAtWordEnd(consonants) ? "" : "a"), true};
}

// The consonant must come right after the first vowel mark. It runs until the next vowel or pause
// mark, or to total when none follows, with both ends clamped to total. Returns nothing when no
// such consonant exists or the span is empty.
std::optional<Span> ConsonantSpan(const std::vector<PhonemeMark>& marks, std::size_t total) {
  const auto vowel = std::find_if(marks.begin(), marks.end(), IsVowelMark);
  if (vowel == marks.end() || vowel + 1 == marks.end()) return std::nullopt;
  const auto first = vowel + 1;
  if (IsVowelMark(*first) || IsPauseMark(*first)) return std::nullopt;
  const auto after = std::find_if(first + 1, marks.end(), [](const PhonemeMark& mark) {
    return IsVowelMark(mark) || IsPauseMark(mark);
  });
  const std::size_t begin = std::min(first->sample, total);
  const std::size_t end = after == marks.end() ? total : std::min(after->sample, total);
  if (end <= begin) return std::nullopt;
  return Span{begin, end};
}

// Example: samples {0,5,100,3,200,1} within {0,6} with threshold 50 give {2,5}. The end is one
// past the last loud sample. With no loud sample, the result is the empty span at within.begin.
Span LoudPart(const std::vector<int16_t>& samples, Span within, int threshold) {
  within.end = std::min(within.end, samples.size());
  const auto loud = [threshold](int16_t s) { return std::abs(static_cast<int>(s)) >= threshold; };
  const auto from = samples.begin() + static_cast<std::ptrdiff_t>(std::min(within.begin, within.end));
  const auto to = samples.begin() + static_cast<std::ptrdiff_t>(within.end);
  const auto first = std::find_if(from, to, loud);
  if (first == to) return {within.begin, within.begin};
  const auto last = std::find_if(std::make_reverse_iterator(to), std::make_reverse_iterator(first), loud);
  return {static_cast<std::size_t>(first - samples.begin()),
          static_cast<std::size_t>(last.base() - samples.begin())};
}

// Spaces, ASCII letters and bytes of 128 and above form runs, so a run can hold several words. For
// example, "Flamengo 1º colocado" gives "Flamengo " and "º colocado". A run is truncated to 999
// bytes, and the rest of it is skipped.
std::vector<std::string> WordRuns(const std::string& text) {
  const auto isWordByte = [](unsigned char c) {
    return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
  };
  std::vector<std::string> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isWordByte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) ++end;
    runs.push_back(text.substr(i, std::min<std::size_t>(end - i, 999)));
    i = end;
  }
  return runs;
}

namespace {

// Shared between Collect, which fills it while the synthesizer speaks, and SegmentsAskedFor, which
// clears it and then hands it over.
std::set<std::string>& Asked() {
  static std::set<std::string> names;
  return names;
}

void Collect(std::string_view name, int, SegmentOutcome, std::size_t) {
  // Only names beginning with '$' and at most 8 characters long are kept, the same bound
  // UsualSegments applies.
  if (name.empty() || name[0] != '$' || name.size() > 8) return;
  Asked().insert(std::string(name));
}

void Discard(const uint8_t*, std::size_t) {}

// Speaks each run of word characters of a line as the speech core does.
void SpeakLineDry(const std::string& text) {
  for (const std::string& run : WordRuns(text)) SpeakPhonemes(TranslateToPhonemes(run), false);
}

// The names said for characters that have one, by code (UTF-8).
const std::map<int, std::string>& CharacterNames() {
  // Built once on first use. Digits and letters are filled in after the punctuation, so they
  // overwrite any earlier entry for the same code.
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> n = {
        {' ', "espaço"}, {'!', "exclamação"}, {'"', "aspas"}, {'#', "cerquilha"},
        {'$', "cifrão"}, {'%', "por cento"}, {'&', "e comercial"}, {'\'', "apóstrofo"},
        {'(', "abre parêntese"}, {')', "fecha parêntese"}, {'*', "asterisco"}, {'+', "mais"},
        {',', "vírgula"}, {'-', "hífen"}, {'.', "ponto"}, {'/', "barra"}, {':', "dois pontos"},
        {';', "ponto e vírgula"}, {'<', "menor"}, {'=', "igual"}, {'>', "maior"},
        {'?', "interrogação"}, {'@', "arroba"}, {'[', "abre colchete"},
        {'\\', "barra invertida"}, {']', "fecha colchete"}, {'^', "circunflexo"},
        {'_', "sublinhado"}, {'`', "crase"}, {'{', "abre chave"}, {'|', "barra vertical"},
        {'}', "fecha chave"}, {'~', "til"}, {0xAA, "ordinal feminino"},
        {0xBA, "ordinal masculino"}, {0xA7, "parágrafo"}, {0xB0, "grau"}, {1, "símbolo"}};
    const char* digits[] = {"zero", "um", "dois", "três", "quatro",
                            "cinco", "seis", "sete", "oito", "nove"};
    for (int d = 0; d < 10; ++d) n['0' + d] = digits[d];
    const char* letters[] = {"á", "bê", "cê", "dê", "é", "éfe", "gê", "agá", "í",
                             "jota", "cá", "éle", "ême", "êne", "ó", "pê", "quê", "érre",
                             "ésse", "tê", "ú", "vê", "dáblio", "xis", "ípsilon", "zê"};
    for (int l = 0; l < 26; ++l) {
      n['a' + l] = letters[l];
      n['A' + l] = letters[l];
    }
    const std::pair<int, const char*> accented[] = {
        {0xE1, "á agudo"}, {0xE0, "á crase"}, {0xE2, "á circunflexo"}, {0xE3, "á til"},
        {0xE9, "é agudo"}, {0xEA, "ê circunflexo"}, {0xED, "í agudo"}, {0xF3, "ó agudo"},
        {0xF4, "ô circunflexo"}, {0xF5, "ó til"}, {0xFA, "ú agudo"}, {0xFC, "u trema"},
        {0xE7, "cê cedilha"}, {0xF1, "êne til"}};
    for (const auto& [code, text] : accented) {
      n[code] = text;
      // In Windows-1252, as in Latin-1, the capital of each of these letters sits 0x20 lower; for
      // example, 0xE1 maps to 0xC1. Both cases share one name.
      n[code - 0x20] = text;
    }
    return n;
  }();
  return names;
}

std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

std::set<std::string> SegmentsAskedFor(const std::vector<std::string>& lines) {
  // Must come first, because the set was moved out by the previous call.
  Asked().clear();
  SynthUseOutput(Discard);
  // The observer and the silent output are set before speaking and reset afterwards. Without the
  // reset, the synthesizer would keep reporting to Collect and discarding its sound.
  SynthObserveSegments(Collect);
  for (const std::string& line : lines) SpeakLineDry(line);
  SynthObserveSegments(nullptr);
  SynthUseOutput(nullptr);
  return std::move(Asked());
}

std::set<std::string> UsualSegments() {
  std::set<std::string> names;
  const char* onsets[] = {"", "p", "b", "t", "d", "k", "g", "f", "v", "s", "z", "x", "j",
                          "m", "n", "l", "r", "rr", "nh", "lh", "tch", "dj", "kw", "gw"};
  constexpr std::size_t kMaxName = 8;
  for (const char* onset : onsets) {
    for (const char* vowel : {"a", "e", "i", "o", "u"}) {
      for (const char* form : {"", "CIRC", "TIL"}) {
        // Names longer than 8 characters are dropped. For example, "$TCHACIRC" has 9 characters
        // and is left out, while "$TCHATIL" has 8 and is kept.
        const std::string name = Upper(std::string("$") + onset + vowel + form);
        if (name.size() <= kMaxName) names.insert(name);
      }
    }
    // Each non-empty onset is also listed alone, as a consonant segment.
    if (*onset != '\0') names.insert(Upper(std::string("$") + onset));
  }
  for (const char* extra : {"$NN", "$W", "$Y", "$AY", "$AW", "$AYTIL", "$AWTIL", "$EY", "$EYCIRC",
                            "$EYTIL", "$EW", "$EWCIRC", "$OY", "$OYCIRC", "$OYTIL", "$OW",
                            "$OWCIRC", "$UY", "$UYTIL", "$IW"}) {
    names.insert(extra);
  }
  return names;
}

std::vector<Recording> Recordings() {
  std::vector<Recording> recordings;
  for (const auto& [code, text] : CharacterNames()) {
    recordings.push_back({"_" + std::to_string(code) + ".wav", text});
  }
  std::set<std::string> words = {"zero", "um", "uma", "dois", "duas", "e", "cem", "mil",
                                 "milh\xE3o", "milh\xF5" "es", "bilh\xE3o", "bilh\xF5" "es",
                                 "trilh\xE3o", "trilh\xF5" "es"};
  for (const int v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30,
                      40, 50, 60, 70, 80, 90, 101, 200, 300, 400, 500, 600, 700, 800, 900}) {
    const std::string all = NumberToWords(v);
    std::size_t at = 0;
    // Splits the words at single spaces. An empty piece between two spaces is skipped. At the last
    // word, find returns npos, so end becomes the size and at moves past it, which ends the loop.
    while (at < all.size()) {
      const std::size_t end = std::min(all.find(' ', at), all.size());
      if (end > at) words.insert(all.substr(at, end - at));
      at = end + 1;
    }
  }
  for (const std::string& word : words) {
    // The spelling "tres" has no accent in the tables; it is said with it.
    const std::string said = word == "tres" ? "tr\xC3\xAAs" : platform::Cp1252ToUtf8(word);
    recordings.push_back({NumberWordFileName(word) + ".wav", said});
  }
  recordings.push_back({"_MENOS.wav", "menos"});
  recordings.push_back({"_zero.wav", "zero"});
  for (const char* key : {"LFINIC", "LFMENUPRIN", "LFDESSETAS", "LFTABA", "LFTABB", "LFTABC",
                          "LFMANUAL", "LFFINAL", "LFSOCKERR", "LFCONERR", "LFSERVERR",
                          "LFTABERR", "LFCONFIM", "LFCANCEL", "LFVERTAB", "LFVERROD",
                          "LFVOLTAR", "LFRDERR", "LFFIM", "LFSEMCON", "LFTABGUARD",
                          "LFRODGUARD"}) {
    const std::string text = MessageText(key);
    // Only these message recordings carry the sentence flag; a key with no text is left out.
    if (!text.empty()) recordings.push_back({std::string(key) + ".wav", platform::Cp1252ToUtf8(text), true});
  }
  return recordings;
}

}  // namespace voice
