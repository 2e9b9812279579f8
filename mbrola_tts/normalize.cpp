#include "mbrola_tts/normalize.h"

#include <array>
#include <vector>

#include "mbrola_tts/letters.h"
#include "platform/cp1252.h"

namespace {

using tavine::IsDigit;
using tavine::IsTextConsonant;
using tavine::IsTextLetter;

// The file holds a few hundred abbreviations at most; lines past this many
// are ignored, which bounds the memory a damaged file can take.
constexpr std::size_t kMaxAbbreviations = 2000;
constexpr std::size_t kMaxAbbreviationLineChars = 1024;
// A number is read in groups of three digits up to the trillions.
constexpr int kMaxNumberDigits = 15;
// Index of the thousands among the five groups of three digits.
constexpr std::size_t kThousandsGroup = 3;

struct Abbreviation {
  std::string key;  // capitals, without the final period
  std::string expansion;
  // An acronym (listed after the line "[SIGLAS]"): written in capitals it is
  // said as its expansion, the letters' names, with or without a period.
  bool acronym = false;
};

// The line of the abbreviations file after which acronyms are listed; any
// other line in brackets lists ordinary abbreviations again.
constexpr std::string_view kAcronymSection = "[SIGLAS]";

struct NormalizeState {
  std::vector<Abbreviation> abbreviations;
};
NormalizeState normalizeState;

// The texts of this module are written here in UTF-8 for legibility and
// turned into Windows-1252 once.
std::string W(std::string_view utf8) { return platform::Utf8ToCp1252(utf8); }

template <std::size_t N>
std::array<std::string, N> Table(const std::array<const char*, N>& utf8) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = W(utf8[i]);
  return out;
}

const std::array<std::string, 95>& PrintableNames() {
  static const auto names = Table<95>({
      "espaço", "exclamação", "aspas", "sustenido", "cifrão", "porcento", "é comercial",
      "apóstrofo", "abre parênteses", "fecha parênteses", "asterisco", "mais", "vírgula",
      "traço", "ponto", "barra", "zéro", "um", "dois", "três", "quatro", "cinco", "seis",
      "séte", "oito", "nóve", "dois pontos", "ponto e vírgula", "menor que", "igual",
      "maior que", "interrogação", "arrôba", "a", "bê", " sê", " dê", "é", "éfe", "jê",
      "agá", "i", "jóta", "cá", "éle", "ême", "êne", "ó", "pê", "quê", "érre", "ésse", "tê",
      "u", "vê", "dábliu", "xis", "ípsilon", "zê", "abre colchete", "barra invertida",
      "fecha colchete", "circunflexo", "sublinhado", "crase", "a", "bê", " sê", " dê", "é",
      "éfe", "jê", "agá", "i", "jota", "cá", "éle", "ême", "ene", "ó", "pê", "quê", "érre",
      "ésse", "tê", "u", "vê", "dábliu", "xis", "ípsilon", "zê", "abre chave",
      "barra vertical", "fecha chave", "til"});
  return names;
}

// Codes 161 to 220.
const std::array<std::string, 60>& UpperNames() {
  static const auto names = Table<60>({
      "exclamação reversa", "centavos de dólar", "libras", "símbolo de moeda", "iene",
      "barra interrompida", "parágrafo", "trema", "copyright", "ordinal feminino",
      "Aspas esquerdas", "negação", "hífen", "Marca registrada", "mácron", "grau",
      "mais ou menos", "elevado ao quadrado", "elevado ao cubo", "acento agudo", "mi", "pi",
      "ponto no meio", "cedilha", "expoente um", "ordinal masculino", "aspas direitas",
      "um quarto", "um meio", "três quartos", "interrogação reversa", "A grave", "A agudo",
      "A circunflexo", "A com til", "A com trema", "A bola", "A É", "Cê cedilha", "É grave",
      "É agudo", "É circunflexo", "É com trema", "I grave", "I agudo", "I circunflexo",
      "I com trema", "Dê cortado", "N com til", "Ó grave", "Ó agudo", "Ó circunflexo",
      "Ó com til", "Ó tremado", "vezes", "Ó cortado", "U grave", "U agudo", "U circunflexo",
      "U com trema"});
  return names;
}

const std::array<std::string, 10>& Ones() {
  static const auto words = Table<10>(
      {"zero", "um", "dois", "três", "quatro", "cinco", "seis", "sete", "oito", "nove"});
  return words;
}
const std::array<std::string, 10>& Teens() {
  static const auto words = Table<10>({"dez", "onze", "doze", "treze", "quatorze", "quinze",
                                       "dezesseis", "dezessete", "dezoito", "dezenove"});
  return words;
}
// Index 0 and 1 are unused: the tens digit 1 takes the teens.
const std::array<std::string, 10>& Tens() {
  static const auto words = Table<10>({"", "", "vinte", "trinta", "quarenta", "cinqüenta",
                                       "sessenta", "setenta", "oitenta", "noventa"});
  return words;
}
const std::array<std::string, 10>& Hundreds() {
  static const auto words =
      Table<10>({"", "cento", "duzentos", "trezentos", "quatrocentos", "quinhentos",
                 "seiscentos", "setecentos", "oitocentos", "novecentos"});
  return words;
}
// Groups 1 to 4 of a 15-digit number: trillions, billions, millions, thousands.
const std::array<std::string, 4>& ScaleOne() {
  static const auto words = Table<4>({"trilhão ", "bilhão ", "milhão ", "mil "});
  return words;
}
const std::array<std::string, 4>& ScaleMany() {
  static const auto words = Table<4>({"trilhões ", "bilhões ", "milhões ", "mil "});
  return words;
}
const std::array<std::string, 10>& OrdinalOnes() {
  static const auto words = Table<10>({"", "primeiro", "segundo", "terceiro", "quarto",
                                       "quinto", "sexto", "sétimo", "oitavo", "nono"});
  return words;
}
const std::array<std::string, 10>& OrdinalTens() {
  static const auto words =
      Table<10>({"", "décimo", "vigésimo", "trigésimo", "quadragésimo", "quinquagésimo",
                 "sexagésimo", "septuagésimo", "octagésimo", "nonagésimo"});
  return words;
}
const std::array<std::string, 10>& OrdinalHundreds() {
  static const auto words =
      Table<10>({"", "centésimo", "ducentésimo", "tricentésimo", "quadrigentésimo",
                 "quingentésimo", "seiscentésimo", "septigentésimo", "octigentésimo",
                 "nongentésimo"});
  return words;
}

constexpr char kOrdinalMasculine = static_cast<char>(0xBA);  // º
constexpr char kOrdinalFeminine = static_cast<char>(0xAA);   // ª

bool IsKeptPunctuation(char c) {
  switch (c) {
    case ' ': case '!': case '(': case ')': case ',': case '.': case ':': case ';': case '?':
      return true;
    default:
      return false;
  }
}

bool IsWrittenInCapitals(std::string_view word) {
  for (const char c : word) {
    if (tavine::UpperCaseChar(c) != c) return false;
  }
  return !word.empty();
}

// The spoken letters of an acronym of the file, when the word is one and is
// written in capitals (a small "se" stays a word, "SE" is a state).
const std::string* AcronymLetters(std::string_view word) {
  if (!IsWrittenInCapitals(word)) return nullptr;
  for (const Abbreviation& entry : normalizeState.abbreviations) {
    if (entry.acronym && entry.key == word) return &entry.expansion;
  }
  return nullptr;
}

bool HasOnlyConsonants(std::string_view word) {
  for (const char c : word) {
    if (!IsTextConsonant(c)) return false;
  }
  return !word.empty();
}

std::string SpellLetters(std::string_view word) {
  std::string spelled;
  for (const char c : word) spelled += CharName(c);
  return spelled;
}

// A word scanned with its hyphens ("América-MG", "ABC-SP") said part by
// part: an acronym of the file by its letters, and a consonant run joined to
// a pronounceable word ("MG") spelled as a whole consonant word would be.
// A part said so is set off from its neighbours by blanks. False when no
// part changes, the word then being read as it stands.
bool SpeakAcronymParts(std::string_view word, bool onlyConsonants, std::string* spoken) {
  bool changed = false;
  bool previousSpelled = false;
  std::size_t from = 0;
  spoken->clear();
  while (from <= word.size()) {
    std::size_t end = word.find('-', from);
    if (end == std::string_view::npos) end = word.size();
    const std::string_view part = word.substr(from, end - from);
    const std::string* letters = AcronymLetters(part);
    const bool spellRun = letters == nullptr && !onlyConsonants && HasOnlyConsonants(part);
    const bool spelled = letters != nullptr || spellRun;
    if (from > 0) *spoken += spelled || previousSpelled ? ' ' : '-';
    if (letters != nullptr) {
      *spoken += *letters;
    } else if (spellRun) {
      *spoken += SpellLetters(part);
    } else {
      *spoken += part;
    }
    changed = changed || spelled;
    previousSpelled = spelled;
    from = end + 1;
  }
  return changed;
}

bool IsAbbreviationKey(std::string_view word) {
  const std::string key = tavine::UpperCaseText(word);
  for (const Abbreviation& entry : normalizeState.abbreviations) {
    if (entry.key == key) return true;
  }
  return false;
}

// One group of three digits in words. `joinedInside` tells whether the group
// itself put " e " after its hundreds word (as in "cento e vinte").
std::string GroupWords(unsigned group, bool* joinedInside) {
  *joinedInside = false;
  if (group == 0) return {};
  if (group == 100) return W("cem");
  const unsigned h = group / 100;
  const unsigned t = group / 10 % 10;
  const unsigned u = group % 10;
  std::string out;
  if (h != 0) {
    out += Hundreds()[h];
    if (t != 0 || u != 0) {
      out += " e ";
      *joinedInside = true;
    }
  }
  if (t == 1) return out + Teens()[u];
  if (t != 0) {
    out += Tens()[t];
    if (u != 0) out += " e ";
  }
  if (u != 0) out += Ones()[u];
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void TavineNormalizeStart() { normalizeState = NormalizeState{}; }
void TavineNormalizeEnd() { normalizeState = NormalizeState{}; }

bool LoadAbbreviations(std::string_view path) {
  normalizeState.abbreviations.clear();
  std::vector<std::string> lines;
  // Comment lines count against no limit of entries, so a few more lines
  // than entries are read.
  if (!tavine::ReadDataLines(path, kMaxAbbreviationLineChars, 4 * kMaxAbbreviations, &lines)) {
    return false;
  }
  bool acronyms = false;
  for (const std::string& raw : lines) {
    if (normalizeState.abbreviations.size() >= kMaxAbbreviations) break;
    const std::string_view line = tavine::TrimBlanks(raw);
    if (line.empty() || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    Abbreviation entry;
    if (equals != std::string_view::npos) {
      entry.key = tavine::UpperCaseText(tavine::TrimBlanks(line.substr(0, equals)));
      entry.expansion = std::string(tavine::TrimBlanks(line.substr(equals + 1)));
      entry.acronym = acronyms;
    } else if (line.front() == '[' && line.back() == ']') {
      acronyms = tavine::UpperCaseText(line) == kAcronymSection;
    }
    // A line without "=" keeps its place with an empty key, which never matches.
    normalizeState.abbreviations.push_back(std::move(entry));
  }
  return true;
}

std::string AbbreviationExpansion(std::string_view word) {
  const std::string key = tavine::UpperCaseText(word);
  if (key.empty()) return {};
  for (const Abbreviation& entry : normalizeState.abbreviations) {
    if (entry.key == key) return entry.expansion;
  }
  return {};
}

std::size_t TavineAbbreviationCount() { return normalizeState.abbreviations.size(); }

std::string CharName(char character) {
  const auto code = static_cast<unsigned char>(character);
  if (code >= 32 && code <= 126) return PrintableNames()[code - 32];
  if (code >= 161 && code <= 220) return UpperNames()[code - 161];
  if (code >= 224) return CharName(static_cast<char>(code - 32));
  return {};
}

std::string CardinalWords(uint64_t value) {
  if (value == 0) return W("zero");
  std::array<unsigned, 5> groups{};
  uint64_t rest = value;
  for (int i = 4; i >= 0; --i) {
    groups[static_cast<std::size_t>(i)] = static_cast<unsigned>(rest % 1000);
    rest /= 1000;
  }
  // Values beyond 15 digits never reach here from the text; they keep their
  // lowest 15 digits.
  int lastWithWords = -1;
  for (int i = 0; i < 5; ++i) {
    if (groups[static_cast<std::size_t>(i)] != 0) lastWithWords = i;
  }
  std::string out;
  bool earlierWords = false;
  for (int i = 0; i < 5; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const unsigned group = groups[index];
    if (group == 0) continue;
    bool joinedInside = false;
    std::string words = GroupWords(group, &joinedInside);
    if (index < kThousandsGroup) {
      words += " ";
      words += group == 1 ? ScaleOne()[index] : ScaleMany()[index];
    } else if (index == kThousandsGroup) {
      // One thousand is "mil", never "um mil", wherever it stands: "mil e
      // cem", "um milhão mil e um".
      words = group == 1 ? ScaleOne()[index] : words + " " + ScaleMany()[index];
    }
    // "mil e cem", "dois milhões e cinco", "mil e vinte e um"; but a last
    // group with hundreds and more ("mil cento e vinte") takes no second "e".
    if (i == lastWithWords && earlierWords && !joinedInside) out += "e ";
    out += words;
    earlierWords = true;
  }
  return out;
}

std::string OrdinalWords(uint64_t value, OrdinalGender gender) {
  if (value >= 2000) return CardinalWords(value);
  if (value == 0) return W("zero");
  std::vector<std::string> words;
  const auto v = static_cast<std::size_t>(value);
  if (v / 1000 == 1) words.push_back(W("milésimo"));
  if (v / 100 % 10 != 0) words.push_back(OrdinalHundreds()[v / 100 % 10]);
  if (v / 10 % 10 != 0) words.push_back(OrdinalTens()[v / 10 % 10]);
  if (v % 10 != 0) words.push_back(OrdinalOnes()[v % 10]);
  std::string out;
  for (std::string& word : words) {
    if (gender == OrdinalGender::kFeminine) word.back() = 'a';
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string ScanWord(std::string_view text, std::size_t* position0) {
  std::size_t i = *position0;
  const std::size_t start = i;
  bool allConsonants = true;
  while (i < text.size() && IsTextLetter(text[i])) {
    if (!IsTextConsonant(text[i])) allConsonants = false;
    ++i;
    if (i < text.size() && text[i] == '-') ++i;
  }
  *position0 = i;
  const std::string_view word = text.substr(start, i - start);
  std::string spoken;
  if (SpeakAcronymParts(word, allConsonants, &spoken)) return spoken;
  if (!allConsonants || word.empty()) return std::string(word);
  // "Dr." stays whole so that the caller can expand it.
  if (i < text.size() && text[i] == '.' && IsAbbreviationKey(word)) return std::string(word);
  return SpellLetters(word);
}

std::string NumberText(std::string_view text, std::size_t* position0) {
  std::size_t i = *position0;
  // A run of digits and dashes (a telephone number, a date) is read out
  // character by character.
  std::size_t runEnd = i;
  bool hasDash = false;
  while (runEnd < text.size() && (IsDigit(text[runEnd]) || text[runEnd] == '-')) {
    if (text[runEnd] == '-') hasDash = true;
    ++runEnd;
  }
  if (hasDash) {
    std::string out;
    for (; i < runEnd; ++i) {
      out += ' ';
      out += text[i] == '-' ? W("traço") : Ones()[static_cast<std::size_t>(text[i] - '0')];
    }
    *position0 = runEnd;
    return out;
  }

  std::string prefix;
  while (i + 1 < text.size() && text[i] == '0' && IsDigit(text[i + 1])) {
    prefix += "zero ";
    ++i;
  }

  uint64_t value = 0;
  int digits = 0;
  while (i < text.size() && digits < kMaxNumberDigits) {
    if (IsDigit(text[i])) {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      ++digits;
      ++i;
      continue;
    }
    // A thousands separator: exactly three digits follow, then no digit.
    if (text[i] == '.' && digits > 0 && i + 3 < text.size() && IsDigit(text[i + 1]) &&
        IsDigit(text[i + 2]) && IsDigit(text[i + 3]) &&
        (i + 4 == text.size() || !IsDigit(text[i + 4]))) {
      ++i;
      continue;
    }
    break;
  }
  *position0 = i;

  const std::string_view rest = text.substr(i);
  if (rest.empty() || rest.front() == ' ') return prefix + CardinalWords(value);
  if (rest.front() == kOrdinalMasculine || rest.front() == kOrdinalFeminine) {
    *position0 = i + 1;
    return OrdinalWords(value, rest.front() == kOrdinalMasculine ? OrdinalGender::kMasculine
                                                                 : OrdinalGender::kFeminine);
  }
  if (StartsWith(rest, "o.") || StartsWith(rest, "a.")) {
    *position0 = i + 2;
    return OrdinalWords(value, rest.front() == 'o' ? OrdinalGender::kMasculine : OrdinalGender::kFeminine);
  }
  if (StartsWith(rest, "os.") || StartsWith(rest, "as.")) {
    *position0 = i + 3;
    return OrdinalWords(value, rest.front() == 'o' ? OrdinalGender::kMasculine : OrdinalGender::kFeminine) +
           "s";
  }
  return prefix + CardinalWords(value);
}

std::string TimeText(std::string_view text, std::size_t* position0) {
  std::size_t i = *position0;
  unsigned hour = 0;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i]) && digits < 3) {
    hour = hour * 10 + static_cast<unsigned>(text[i] - '0');
    ++digits;
    ++i;
  }
  if (digits == 0 || digits > 2 || hour > 23 || i >= text.size()) return {};
  const bool written = text[i] == 'h' || text[i] == 'H';
  if (!written && text[i] != ':') return {};
  ++i;
  unsigned minutes = 0;
  if (i + 1 < text.size() && IsDigit(text[i]) && IsDigit(text[i + 1])) {
    minutes = static_cast<unsigned>((text[i] - '0') * 10 + (text[i + 1] - '0'));
    i += 2;
    if (minutes > 59) return {};
    if (written && StartsWith(text.substr(i), "min")) i += 3;
    // "19:30h" is the same time.
    if (!written && i < text.size() && (text[i] == 'h' || text[i] == 'H') &&
        (i + 1 == text.size() || !IsTextLetter(text[i + 1]))) {
      ++i;
    }
  } else if (!written) {
    // "2:1" is a score or a ratio, not a time.
    return {};
  }
  // "16h30x", "12:30:45" and "16h305" are something else.
  if (i < text.size() && (IsTextLetter(text[i]) || IsDigit(text[i]) || text[i] == ':')) return {};
  *position0 = i;
  // Hours are feminine: "uma hora", "duas horas", "vinte e uma"; the hour
  // 0 is midnight.
  if (hour == 0) return minutes != 0 ? W("meia noite e ") + CardinalWords(minutes) : W("meia noite");
  std::string hours = CardinalWords(hour);
  if (hour % 10 == 1 && hour != 11) hours += 'a';
  if (hour % 10 == 2 && hour != 12) hours.replace(hours.size() - 4, 4, "duas");
  if (minutes != 0) return hours + " e " + CardinalWords(minutes);
  return hours + (hour == 1 ? " hora" : " horas");
}

std::string NormalizeText(std::string_view input) {
  std::string single;
  std::string_view text = input;
  if (text.size() == 1) {
    single = CharName(text.front());
    text = single;
  }
  std::string out;
  std::string time;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t from = i == 0 ? 0 : i - 1;
    if (text.substr(from, 3) == " - ") {
      // A dash between blanks is a pause, not a minus.
      out += ',';
      ++i;
    } else if (c == '-' && i + 1 < text.size() && IsDigit(text[i + 1])) {
      out += "menos ";
      ++i;
    } else if (IsDigit(c) && !(time = TimeText(text, &i)).empty()) {
      out += time;
      out += ' ';
    } else if (IsDigit(c)) {
      out += NumberText(text, &i);
      out += ' ';
      while (i + 1 < text.size() && (text[i] == ',' || text[i] == '.') && IsDigit(text[i + 1])) {
        out += text[i] == ',' ? W("vírgula ") : std::string("ponto ");
        ++i;
        out += NumberText(text, &i);
        out += ' ';
      }
    } else if (IsTextLetter(c)) {
      const std::string word = ScanWord(text, &i);
      if (i >= text.size() || text[i] != '.') {
        out += word;
      } else {
        const std::string expansion =
            i + 1 < text.size() && text[i + 1] == ' ' ? AbbreviationExpansion(word) : std::string();
        if (expansion.empty()) {
          out += word;
        } else {
          out += expansion;
          ++i;
        }
      }
    } else if (text.substr(i, 3) == "...") {
      out += "... ";
      i += 3;
    } else if (c == '.' && i + 1 < text.size() && text[i + 1] != ' ') {
      out += " ponto ";
      ++i;
    } else if (IsKeptPunctuation(c)) {
      out += c;
      ++i;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else {
      out += ' ';
      out += CharName(c);
      out += ' ';
      ++i;
    }
  }
  return out;
}
