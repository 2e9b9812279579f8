#include "speech/speech.h"
#include "speech/speech_test_seam.h"

#include <algorithm>
#include <random>
#include <string>

#include "console/braille_line.h"
#include "console/console.h"
#include "console/text_output.h"
#include "platform/observe.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "servers/dispatcher.h"
#include "speech/settings.h"
#include "speech/wave_header.h"
#include "speech/wave_output.h"
#include "synth/diphone_synth.h"
#include "synth/number_words.h"
#include "synth/translator.h"

namespace {

constexpr std::size_t kClickSamples = 256;
constexpr std::size_t kBeepSamples = 512;
// Words longer than this are cut before translation.
constexpr std::size_t kMaxWordRun = 999;
// Runs of this many digits or more are spelled, not said as a number.
constexpr std::size_t kSpelledDigits = 7;
// Said by the built-in synthesizer when the speech server the settings ask
// for cannot be started or goes away, before it speaks in its place.
constexpr char kServerUnavailable[] = "Servidor de fala indispon\xEDvel";

using speech_test_seam::BuiltInVoice;

constexpr BuiltInVoice kSynthesizer = {TranslateToPhonemes, SpeakPhonemes, NumberToWords,
                                       SpeakNumberWords};

struct SpeechCore {
  bool serverActive = false;
  int serverKind = 4;
  bool serverPending = true;
  bool stopMark = false;
  int speed = 3;
  std::string soundsFolder;
  std::string lettersFolder;
  int pauseFullStop = 250;
  int pauseComma = 150;
  int pauseColon = 200;
  // False: punctuation is only its pause, and times, dates, scores and sums
  // of money are read as words.
  bool speakPunctuation = true;
  uint8_t click[kWaveHeaderSize + kClickSamples] = {};
  uint8_t beep[kWaveHeaderSize + kBeepSamples] = {};
  const BuiltInVoice* voice = &kSynthesizer;
  bool voiceStarted = false;  // false: words are not heard
};
SpeechCore core;

void WaitWhileBusy() {
  while (SpeechBusy()) platform::WaitMessage();
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128; }
bool IsWordCharacter(uint8_t c) { return c == ' ' || IsLetter(c); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

std::string SoundPath(std::string_view name) {
  const std::string& folder = !name.empty() && name[0] == '_' ? core.lettersFolder
                                                               : core.soundsFolder;
  return folder + std::string(name) + ".wav";
}

void UseSynthSettings(const SynthSettings& settings) {
  core.pauseFullStop = settings.pauseFullStop;
  core.pauseComma = settings.pauseComma;
  core.pauseColon = settings.pauseColon;
}

// Says the punctuation character at the front of `rest` by its recording
// (unless `sayIt` is false), then pauses as the character and the one after
// it ask.
void SpeakPunctuation(std::string_view rest, bool sayIt = true) {
  if (ConsoleKeyPressed()) return;
  WaitWhileBusy();
  const auto p = static_cast<uint8_t>(rest[0]);
  const bool blankFollows = rest.size() > 1 && rest[1] == ' ';
  if (sayIt) SpeakChar(p);
  switch (p) {
    case '(':
    case ')':
    case ':':
    case ';':
      PauseMs(core.pauseColon);
      break;
    case ',':
    case '-':
      if (blankFollows) PauseMs(core.pauseComma);
      break;
    case '.':
      if (blankFollows) PauseMs(core.pauseFullStop);
      break;
    default:
      break;
  }
}

void SpeakBuiltIn(std::string_view original);

// The server went away or stopped answering: the built-in synthesizer
// speaks from now on, and first says so.
void GiveUpServer() {
  core.serverActive = false;
  ServerDone();
  SpeakText(kServerUnavailable);
}

void SpeakThroughServer(std::string_view text) {
  WaitWhileBusy();
  if (ConsoleKeyPressed()) return;
  if (!ServerLost()) {
    platform::TraceEvent("server", text);
    ServerSpeak(text);
    core.serverPending = true;
    if (!ServerLost()) return;
  }
  // The text reached no voice; the built-in one says it.
  GiveUpServer();
  SpeakBuiltIn(text);
}

// Words through the translator and the diphone synthesizer.
void SayWords(std::string_view words) {
  if (!core.voiceStarted) return;
  core.voice->speakPhonemes(core.voice->translateToPhonemes(words.substr(0, kMaxWordRun)), false);
}

// Letters said one by one by their recordings, within the words as the
// synthesizer spells a word without vowels.
void SayLetters(std::string_view letters) {
  if (!core.voiceStarted) return;
  std::string phonemes;
  for (const char c : letters) phonemes += std::string("[ /_") + c + "]";
  core.voice->speakPhonemes(phonemes, false);
}

// A number in words from the recordings; `before` goes in front of its
// words ("e" between the hours and the minutes).
void SayNumber(int64_t value, bool feminine = false, std::string_view before = {}) {
  std::string words(before);
  if (!words.empty()) words += ' ';
  words += core.voice->numberToWords(value);
  core.voice->speakNumberWords(words, feminine);
}

// The number written in the digits text[from, to); the callers keep runs
// short enough to fit.
int64_t DigitsValue(std::string_view text, std::size_t from, std::size_t to) {
  int64_t value = 0;
  for (std::size_t i = from; i < to; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

std::size_t DigitsEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && IsDigit(static_cast<uint8_t>(text[from]))) ++from;
  return from;
}

bool IsOrdinalSign(char c) { return c == '\xBA' || c == '\xAA' || c == '\xB0'; }

// A run of digits directly followed by º or ª (or the degree sign, which
// web pages put for º) is said as the ordinal, masculine or feminine:
// "16ª" is "décima sexta".
bool SayOrdinal(std::string_view text, std::size_t& pos) {
  const std::size_t end = DigitsEnd(text, pos);
  if (end == pos || end >= text.size() || !IsOrdinalSign(text[end]) || end - pos > 6) return false;
  const std::string words = OrdinalWords(DigitsValue(text, pos, end), text[end] == '\xAA');
  if (words.empty()) return false;
  SayWords(words);
  pos = end + 1;
  return true;
}

// What the text holds at a position, as the program's lines write it.
struct NumberAt {
  std::size_t end = 0;  // where the number ends (0: no number)
  int64_t whole = 0;
  std::size_t decimalsFrom = 0, decimalsTo = 0;  // digits after the comma
};

// A number with or without thousands separators ("1.500", "1500") and an
// optional decimal comma ("1.500,00", "2,5"). A point that does not group
// three digits is no separator; at most fifteen whole digits.
NumberAt ReadNumber(std::string_view text, std::size_t pos) {
  NumberAt number;
  std::size_t end = DigitsEnd(text, pos);
  if (end == pos) return number;
  std::string digits(text.substr(pos, end - pos));
  if (end - pos <= 3) {
    while (end + 4 <= text.size() && text[end] == '.' && DigitsEnd(text, end + 1) == end + 4) {
      digits += text.substr(end + 1, 3);
      end += 4;
    }
  }
  if (digits.size() > 15) return number;
  number.whole = DigitsValue(digits, 0, digits.size());
  if (end + 1 < text.size() && text[end] == ',' && IsDigit(static_cast<uint8_t>(text[end + 1]))) {
    number.decimalsFrom = end + 1;
    number.decimalsTo = DigitsEnd(text, end + 1);
    end = number.decimalsTo;
  }
  number.end = end;
  return number;
}

// The digits after a decimal comma, as they are read: each leading zero,
// then the rest as a number ("05" is zero cinco).
void SayDecimals(std::string_view text, std::size_t from, std::size_t to) {
  while (from < to && text[from] == '0') {
    SayNumber(0);
    ++from;
  }
  if (from == to) return;
  if (to - from >= kSpelledDigits) {
    SpellText(text.substr(from, to - from));
  } else {
    SayNumber(DigitsValue(text, from, to));
  }
}

bool DecimalsAreZero(std::string_view text, const NumberAt& number) {
  for (std::size_t i = number.decimalsFrom; i < number.decimalsTo; ++i) {
    if (text[i] != '0') return false;
  }
  return true;
}

// "R$ 1.500,00" and "R$1,50": the sum in reais and centavos.
bool ReadMoney(std::string_view text, std::size_t pos, NumberAt& amount) {
  if (text.substr(pos, 2) != "R$") return false;
  std::size_t at = pos + 2;
  while (at < text.size() && text[at] == ' ') ++at;
  amount = ReadNumber(text, at);
  if (amount.end == 0) return false;
  // Centavos are two digits; anything else is not a sum of money.
  return amount.decimalsFrom == 0 || amount.decimalsTo - amount.decimalsFrom == 2;
}

bool SayMoney(std::string_view text, std::size_t& pos) {
  NumberAt amount;
  if (!ReadMoney(text, pos, amount)) return false;
  const int64_t cents =
      amount.decimalsFrom == 0 ? 0 : DigitsValue(text, amount.decimalsFrom, amount.decimalsTo);
  if (amount.whole > 0 || cents == 0) {
    SayNumber(amount.whole);
    SayWords(amount.whole == 1 ? "real" : "reais");
  }
  if (cents > 0) {
    SayNumber(cents, false, amount.whole > 0 ? "e" : "");
    SayWords(cents == 1 ? "centavo" : "centavos");
  }
  pos = amount.end;
  return true;
}

// "16:00" and "16h" are dezesseis horas, "19:30" and "19h30" dezenove e
// trinta: the hours in the feminine, and no zero for the minutes.
void SayTime(int hours, int minutes) {
  if (hours == 0) {
    SayWords("meia noite");
  } else {
    SayNumber(hours, true);
    if (minutes == 0) SayWords(hours == 1 ? "hora" : "horas");
  }
  if (minutes > 0) SayNumber(minutes, false, "e");
}

bool SayTimeAt(std::string_view text, std::size_t& pos) {
  const std::size_t end = DigitsEnd(text, pos);
  if (end - pos > 2 || end >= text.size()) return false;
  const auto hours = static_cast<int>(DigitsValue(text, pos, end));
  if (hours > 23) return false;
  const char mark = text[end];
  const std::size_t minutesEnd = DigitsEnd(text, end + 1);
  const bool twoDigits = minutesEnd == end + 3;
  const auto minutes = twoDigits ? static_cast<int>(DigitsValue(text, end + 1, minutesEnd)) : 0;
  if (minutes > 59) return false;
  if (mark == ':') {
    // Not the "1:2" of anything else, nor a time with seconds.
    if (!twoDigits || (minutesEnd < text.size() && text[minutesEnd] == ':')) return false;
    SayTime(hours, minutes);
    pos = minutesEnd;
    // "19:30h" is the same time.
    if (pos + 1 < text.size() && (text[pos] == 'h' || text[pos] == 'H') &&
        !IsLetter(static_cast<uint8_t>(text[pos + 1]))) {
      ++pos;
    }
    return true;
  }
  if (mark == 'h' || mark == 'H') {
    if (twoDigits) {
      SayTime(hours, minutes);
      pos = minutesEnd;
      return true;
    }
    if (minutesEnd != end + 1 || (end + 1 < text.size() && IsLetter(static_cast<uint8_t>(text[end + 1])))) {
      return false;
    }
    SayTime(hours, 0);
    pos = end + 1;
    return true;
  }
  return false;
}

constexpr const char* kMonths[] = {"janeiro", "fevereiro", "mar\xE7o",  "abril",
                                   "maio",    "junho",     "julho",     "agosto",
                                   "setembro", "outubro",  "novembro", "dezembro"};

// "14/06" is catorze de junho, "16/03/2025" dezesseis de março de dois
// mil e vinte e cinco; the first day of a month is primeiro.
bool SayDateAt(std::string_view text, std::size_t& pos) {
  const std::size_t dayEnd = DigitsEnd(text, pos);
  if (dayEnd - pos > 2 || dayEnd >= text.size() || text[dayEnd] != '/') return false;
  const std::size_t monthEnd = DigitsEnd(text, dayEnd + 1);
  if (monthEnd == dayEnd + 1 || monthEnd - dayEnd - 1 > 2) return false;
  const int64_t day = DigitsValue(text, pos, dayEnd);
  const int64_t month = DigitsValue(text, dayEnd + 1, monthEnd);
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  std::size_t end = monthEnd;
  std::size_t yearFrom = 0;
  if (end < text.size() && text[end] == '/') {
    const std::size_t yearEnd = DigitsEnd(text, end + 1);
    if (yearEnd - end - 1 != 2 && yearEnd - end - 1 != 4) return false;
    yearFrom = end + 1;
    end = yearEnd;
  }
  if (end < text.size() && IsDigit(static_cast<uint8_t>(text[end]))) return false;
  if (day == 1) {
    SayWords("primeiro");
  } else {
    SayNumber(day);
  }
  std::string words = std::string("de ") + kMonths[month - 1];
  if (yearFrom != 0) words += " de";
  SayWords(words);
  if (yearFrom != 0) SayNumber(DigitsValue(text, yearFrom, end));
  pos = end;
  return true;
}

// Scores: "2 x 1" (or "2x1") is dois a um. In "Flamengo 2 x Vasco da Gama 1"
// the goals follow each name: Flamengo dois, Vasco da Gama um.
bool SayScoreAt(std::string_view text, std::size_t& pos) {
  const std::size_t end = DigitsEnd(text, pos);
  if (end - pos >= kSpelledDigits) return false;
  std::size_t at = end;
  if (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || (text[at] != 'x' && text[at] != 'X')) return false;
  ++at;
  const bool blankAfter = at < text.size() && text[at] == ' ';
  if (blankAfter) ++at;
  const std::size_t otherEnd = DigitsEnd(text, at);
  if (otherEnd > at && otherEnd - at < kSpelledDigits) {
    SayNumber(DigitsValue(text, pos, end));
    SayWords("a");
    SayNumber(DigitsValue(text, at, otherEnd));
    pos = otherEnd;
    return true;
  }
  if (blankAfter && at - end == 3 && at < text.size() &&
      IsLetter(static_cast<uint8_t>(text[at]))) {
    SayNumber(DigitsValue(text, pos, end));
    PauseMs(core.pauseComma);
    pos = at;
    return true;
  }
  return false;
}

// A number as the program's lines write it, read aloud: a time, a date, a
// score, or a number with thousands separators or decimals.
bool SayNumberAloud(std::string_view text, std::size_t& pos) {
  if (SayTimeAt(text, pos) || SayDateAt(text, pos) || SayScoreAt(text, pos)) return true;
  const NumberAt number = ReadNumber(text, pos);
  const bool separated = number.end > DigitsEnd(text, pos);
  if (number.end == 0 || !separated) return false;
  SayNumber(number.whole);
  if (number.decimalsFrom != 0 && !DecimalsAreZero(text, number)) {
    SayWords("v\xEDrgula");
    SayDecimals(text, number.decimalsFrom, number.decimalsTo);
  }
  pos = number.end;
  return true;
}

// The "x" between two clubs' names is said "e", as fixtures are read out.
std::string NamesJoined(std::string text) {
  for (std::size_t i = 2; i + 2 < text.size(); ++i) {
    if (text[i] == 'x' && text[i - 1] == ' ' && text[i + 1] == ' ' &&
        IsLetter(static_cast<uint8_t>(text[i - 2])) && IsLetter(static_cast<uint8_t>(text[i + 2]))) {
      text[i] = 'e';
    }
  }
  return text;
}

// A state's code after a club's name ("Sport-PE", "Atlético-GO") is said
// letter by letter, as Brazilians say it.
bool IsStateSuffix(std::string_view text, std::size_t pos) {
  const auto capital = [&text](std::size_t i) {
    return i < text.size() && text[i] >= 'A' && text[i] <= 'Z';
  };
  return pos + 2 < text.size() && text[pos] == '-' && capital(pos + 1) && capital(pos + 2) &&
         (pos + 3 >= text.size() || !IsLetter(static_cast<uint8_t>(text[pos + 3])));
}

bool IsPausingPunctuation(uint8_t c) {
  return c == '(' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '-' ||
         c == '?' || c == '!';
}

// Punctuation read as a Brazilian reads a line aloud: only its pause (a
// question or exclamation mark that of a full stop). A point inside a word
// or a number (an address, "3.3") is the word ponto; the points of an
// ellipsis pause once, at its end.
bool PauseForPunctuation(std::string_view rest) {
  switch (rest[0]) {
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
      SpeakPunctuation(rest, false);
      return true;
    case '?':
    case '!':
      // A question or an exclamation ends a sentence like a full stop.
      if (ConsoleKeyPressed()) return true;
      WaitWhileBusy();
      if (rest.size() > 1 && rest[1] == ' ') PauseMs(core.pauseFullStop);
      return true;
    case '.':
      if (rest.size() > 1 && rest[1] == '.') return true;
      if (rest.size() > 1 && rest[1] != ' ') {
        SayWords("ponto");
        return true;
      }
      SpeakPunctuation(rest, false);
      return true;
    default:
      return false;
  }
}

void SpeakBuiltIn(std::string_view original) {
  const bool aloud = !core.speakPunctuation;
  const std::string text = (aloud ? NamesJoined(std::string(original)) : std::string(original)) + " ";
  core.stopMark = false;
  uint8_t lastSymbol = ' ';
  int repeats = 0;
  std::size_t pos = 0;
  while (!core.stopMark && pos < text.size()) {
    if (ConsoleKeyPressed()) {
      StopSpeech();
      return;
    }
    if (IsDigit(static_cast<uint8_t>(text[pos]))) {
      if (SayOrdinal(text, pos)) continue;
      if (aloud && SayNumberAloud(text, pos)) continue;
    }
    if (aloud && SayMoney(text, pos)) continue;
    // Every leading zero is said on its own.
    while (text[pos] == '0') {
      PlaySoundFile("_zero");
      ++pos;
    }
    const auto c = static_cast<uint8_t>(text[pos]);
    if (c >= '1' && c <= '9') {
      std::size_t end = pos;
      while (end < text.size() && (IsDigit(static_cast<uint8_t>(text[end])) || text[end] == '-')) {
        ++end;
      }
      const std::string_view run = std::string_view(text).substr(pos, end - pos);
      pos = end;
      // Codes, dates and scores (2-1) and long numbers are spelled.
      if (run.find('-') != std::string_view::npos || run.size() >= kSpelledDigits) {
        SpellText(run);
      } else {
        SayNumber(std::stoll(std::string(run)));
      }
      continue;
    }
    if (IsWordCharacter(c)) {
      std::size_t end = pos;
      NumberAt money;
      while (end < text.size() && IsWordCharacter(static_cast<uint8_t>(text[end]))) {
        // A sum of money begins a new element.
        if (aloud && end > pos && text[end - 1] == ' ' && ReadMoney(text, end, money)) break;
        ++end;
      }
      const std::string_view run = std::string_view(text).substr(pos, end - pos);
      pos = end;
      if (UpperCaseText(run) == "WWW") {
        SpellText(run);
      } else {
        SayWords(run);
      }
      if (IsStateSuffix(text, pos)) {
        SayLetters(std::string_view(text).substr(pos + 1, 2));
        pos += 3;
      } else if (pos + 1 < text.size() && text[pos] == '-' &&
                 IsLetter(static_cast<uint8_t>(text[pos + 1]))) {
        // A hyphenated word goes on as words, without a pause.
        ++pos;
      }
      continue;
    }
    // A symbol. The first four equal symbols in a row are said; every
    // further one is a click. Punctuation that is only a pause is never
    // counted: there is nothing said to repeat.
    uint8_t symbol = c;
    if (aloud && IsPausingPunctuation(c)) {
      // The pause, or the word ponto, below.
    } else if (symbol == lastSymbol) {
      ++repeats;
      if (repeats > 3) {
        PlayClick();
        symbol = ' ';
      }
    } else {
      repeats = 0;
      lastSymbol = symbol;
    }
    const std::string_view rest = std::string_view(text).substr(pos);
    if (rest[0] == '-') {
      const auto next = static_cast<uint8_t>(rest.size() > 2 ? rest[1] : ' ');
      if (next == ' ' || next == '-') {
        SpeakPunctuation(rest, !aloud);
      } else if (IsDigit(next)) {
        PlaySoundFile("_MENOS");
      } else {
        SpeakChar('-');
      }
    } else if (rest.substr(0, 3) == "://") {
      SpellText(":");
    } else if (symbol != ' ' && aloud && PauseForPunctuation(rest)) {
      // Only the pause.
    } else {
      switch (symbol) {
        case '(':
        case ')':
        case ',':
        case '.':
        case ':':
        case ';':
          SpeakPunctuation(rest);
          break;
        case ' ':
        case '\t':
          break;
        default:
          if (!ConsoleKeyPressed()) SpeakChar(symbol);
          break;
      }
    }
    ++pos;
  }
}

}  // namespace

void SpeechStart() {
  const BuiltInVoice* voice = core.voice;
  core = SpeechCore{};
  core.voice = voice;
  std::minstd_rand random(std::random_device{}());
  BuildWaveHeader(core.click, kClickSamples, 11025, 8, 1);
  uint8_t* click = core.click + kWaveHeaderSize;
  for (std::size_t i = 0; i < kClickSamples; ++i) {
    click[i] = i < 64 ? static_cast<uint8_t>(128 + random() % 60) : 128;
  }
  BuildWaveHeader(core.beep, kBeepSamples, 11025, 8, 1);
  constexpr uint8_t kBeepCycle[8] = {128, 112, 96, 80, 64, 80, 96, 112};
  uint8_t* beep = core.beep + kWaveHeaderSize;
  for (std::size_t i = 0; i < kBeepSamples; ++i) beep[i] = kBeepCycle[i % 8];
  beep[kBeepSamples - 1] = 128;
}

void SpeechInit(int speed, std::string_view soundsFolder) {
  const SpeechSettings settings = ReadSpeechSettings(speed);
  core.speed = settings.speed;
  UseSynthSettings(ReadSynthSettings(core.speed));
  // Settings that name no voice database (no settings file at all, on a
  // drive where the program was only copied) leave the built-in
  // synthesizer silent instead of ending the program: recordings still
  // play, and the user still hears the program's own sentences where they
  // are recorded, including why it cannot go on. A named database that
  // cannot be opened is reported as before.
  const bool databaseNamed = !SynthDatabaseName().empty();
  const int result = databaseNamed ? SynthInit() : 0;
  if (result != 0) {
    WriteLine("Erro de inicializa\xE7\xE3o: " + std::to_string(result));
    WriteLine("Banco de dados de voz: " + SynthDatabaseName());
    SynthDone();
    // Without a voice the lines above cannot be spoken: the beep, made in
    // memory, tells a user who cannot see them that something went wrong,
    // and the program ends as a failure.
    PlayBeep();
    ReadLine();
    ConsoleClose(1);
  }
  // A voice that tests put in the synthesizer's place is always there.
  core.voiceStarted = databaseNamed || core.voice != &kSynthesizer;
  core.soundsFolder = WithBackslash(std::string(soundsFolder));
  core.lettersFolder = WithBackslash(settings.lettersFolder);
  core.speakPunctuation = settings.speakPunctuation;
  UseSynthSettings(ReadSynthSettings(core.speed));
  core.serverActive = false;
  if (settings.useServer) {
    core.serverActive = ServerInit(settings.serverVoice, settings.serverRate,
                                   settings.serverPitch, settings.serverKind, "");
    core.serverKind = settings.serverKind;
    // The user asked for that voice and hears another: the built-in
    // synthesizer says why, once.
    if (!core.serverActive) SpeakText(kServerUnavailable);
  }
}

void SpeechDone() {
  WaitWhileBusy();
  StopSpeech();
  if (core.serverActive) {
    ServerDone();
    core.serverActive = false;
  }
  SynthDone();
}

void SpeakText(std::string_view text) {
  platform::TraceEvent("say", text);
  if (!text.empty()) BrailleLineFollowSpeech(text);
  if (BrailleLineSilencesSpeech()) return;
  if (core.serverActive) {
    SpeakThroughServer(text);
  } else {
    SpeakBuiltIn(text);
  }
}

void WriteAndSpeak(std::string_view text) {
  WriteText(text);
  SpeakText(text);
}

void WriteLineAndSpeak(std::string_view text) {
  WriteAndSpeak(text);
  WriteText("\r\n");
}

void SpeakChar(uint8_t character) {
  platform::TraceEvent("char", std::to_string(character));
  if (BrailleLineSilencesSpeech()) return;
  WaitSpeechDone();
  // The synthesizer's letters folder; the speech settings' one when no
  // voice was started.
  const std::string& folder =
      SynthLettersFolder().empty() ? core.lettersFolder : SynthLettersFolder();
  WavePlayFile(folder + "_" + std::to_string(character) + ".wav");
}

void SpellText(std::string_view text) {
  if (!text.empty()) BrailleLineFollowSpeech(text);
  for (const char c : text) {
    if (ConsoleKeyPressed()) return;
    SpeakChar(static_cast<uint8_t>(c));
  }
}

bool PlaySoundFile(std::string_view name) {
  platform::TraceEvent("sound", name);
  BrailleLineFollowSpeech("");
  if (BrailleLineSilencesSpeech()) return true;
  WaitSpeechDone();
  return WavePlayFile(SoundPath(name)) == 0;
}

bool SoundFileExists(std::string_view name) { return platform::FileExists(SoundPath(name)); }

bool SpeechBusy() {
  if (ConsoleKeyPressed()) {
    StopSpeech();
    return false;
  }
  return WaveBusy() || (core.serverActive && ServerBusy(false));
}

void WaitSpeechDone() {
  if (!core.serverPending) return;
  WaitWhileBusy();
  core.serverPending = false;
}

void StopSpeech() {
  platform::TraceEvent("stop", "");
  WaveStop();
  core.stopMark = true;
  if (core.serverActive && (ServerBusy(false) || core.serverKind == 3)) ServerStop();
  platform::Message wake;
  wake.id = kSpeechWakeMessage;
  platform::PostMessage(wake);
}

uint8_t ReadKeySpoken() {
  const uint8_t key = ConsoleReadKey();
  StopSpeech();
  SpeakChar(key);
  return key;
}

void PlayBeep() {
  platform::TraceEvent("beep", "");
  WaitSpeechDone();
  while (ConsoleKeyPressed()) ConsoleReadKey();
  WavePlay(core.beep, sizeof core.beep);
  WaitWhileBusy();
}

void PlayClick() {
  platform::TraceEvent("click", "");
  WaitSpeechDone();
  const bool cut = WaveCut();
  WaveSetCut(false);
  WavePlay(core.click, sizeof core.click);
  WaitWhileBusy();
  WaveSetCut(cut);
}

void PauseMs(int milliseconds) {
  platform::TraceEvent("pause", std::to_string(milliseconds));
  // Whole steps of 50 ms, as long as ever; the wait itself is on the
  // message queue, so a key ends it as soon as it arrives.
  const int64_t deadline = platform::MillisSinceStart() + milliseconds / 50 * 50;
  while (!ConsoleKeyPressed()) {
    const int64_t left = deadline - platform::MillisSinceStart();
    if (left <= 0) return;
    platform::WaitMessageFor(static_cast<int>(left));
    ConsolePumpWindowMessages();
  }
}

void PlayWaveAndWait(const uint8_t* image, std::size_t size) {
  WaitSpeechDone();
  WavePlay(image, size);
  WaitWhileBusy();
}

std::string UpperCaseText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 'a' && byte <= 'z') {
      c = static_cast<char>(byte - 32);
    } else if (byte > 223) {
      c = static_cast<char>(byte - 32);
    }
  }
  return upper;
}

namespace speech_test_seam {

SpeechCoreView Core() {
  return {core.speed,         core.serverActive,  core.serverKind, core.soundsFolder,
          core.lettersFolder, core.pauseFullStop, core.pauseComma, core.pauseColon,
          core.speakPunctuation};
}

void UseBuiltInVoice(const BuiltInVoice* voice) {
  core.voice = voice != nullptr ? voice : &kSynthesizer;
}

}  // namespace speech_test_seam
