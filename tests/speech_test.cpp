#include <gtest/gtest.h>

#include "app/messages.h"
#include "platform/cp1252.h"
#include "platform/keys.h"
#include "synth/number_words.h"
#include "synth/translator.h"
#include "speech/speech_test_seam.h"
#include "tests/speech_fixture.h"
#include "tests/synth_fixture.h"

using testing_support::KeyPress;
using testing_support::MakeWave;
using testing_support::SpeechTest;

namespace {

// Words and numbers are written into the trace where the synthesizer would
// speak them, so the order of everything said can be read in one place.
std::string RecordWords(std::string_view words) {
  platform::TraceEvent("words", std::string("[") + std::string(words) + "]");
  return {};
}
// Phonemes the core makes itself (letters it spells within words).
void RecordPhonemes(std::string_view phonemes, bool) {
  if (!phonemes.empty()) platform::TraceEvent("phonemes", phonemes);
}
// A number's "words" are its digits, traced when they are said, with the
// words the core puts in front and "(f)" for the feminine.
std::string NumberDigits(int64_t value) { return std::to_string(value); }
void RecordNumberWords(std::string_view words, bool feminine) {
  platform::TraceEvent("number", std::string(words) + (feminine ? " (f)" : ""));
}
constexpr speech_test_seam::BuiltInVoice kRecorder = {RecordWords, RecordPhonemes, NumberDigits,
                                                      RecordNumberWords};

class SpeakTextTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    speech_test_seam::UseBuiltInVoice(&kRecorder);
    testing_support::InstallSilentVoice(drive_.path());
    SpeechInit(0, "");
    ClearLogs();
  }
  void TearDown() override {
    speech_test_seam::UseBuiltInVoice(nullptr);
    SpeechTest::TearDown();
  }
  using Said = std::vector<std::string>;
  // What the core hands on for a text, after the text itself.
  Said SaidFor(const std::string& text) {
    ClearLogs();
    SpeakText(text);
    Said said = Trace();
    EXPECT_FALSE(said.empty());
    if (said.empty()) return said;
    EXPECT_EQ(said.front(), "say " + platform::Cp1252ToUtf8(text));
    said.erase(said.begin());
    return said;
  }
};

// The texts are written in UTF-8 here and spoken in the program's code page.
std::string Text(std::string_view utf8) { return platform::Utf8ToCp1252(utf8); }

}  // namespace

TEST_F(SpeakTextTest, CutsTextsIntoWordsNumbersAndSymbols) {
  const struct {
    std::string text;
    Said said;
  } cases[] = {
      {"007", {"sound _zero", "sound _zero", "number 7", "words [ ]"}},
      {"1234567", {"char 49", "char 50", "char 51", "char 52", "char 53", "char 54", "char 55",
                   "words [ ]"}},
      {"123456", {"number 123456", "words [ ]"}},
      {"2-1", {"char 50", "char 45", "char 49", "words [ ]"}},
      {"-5", {"sound _MENOS", "number 5", "words [ ]"}},
      {"a-b", {"words [a]", "words [b ]"}},
      {"S\xE9rie A: 20 pontos",
       {"words [S\xC3\xA9rie A]", "char 58", "pause 200", "words [ ]", "number 20",
        "words [ pontos ]"}},
      {"www.x", {"char 119", "char 119", "char 119", "char 46", "words [x ]"}},
      {"WWW.x", {"char 87", "char 87", "char 87", "char 46", "words [x ]"}},
      {"wwwx.", {"words [wwwx]", "char 46", "pause 250", "words [ ]"}},
      {"1.5", {"number 1", "char 46", "number 5", "words [ ]"}},
      {"fim. ", {"words [fim]", "char 46", "pause 250", "words [  ]"}},
      {"*****", {"char 42", "char 42", "char 42", "char 42", "click", "words [ ]"}},
      {"**********", {"char 42", "char 42", "char 42", "char 42", "click", "click", "click",
                      "click", "click", "click", "words [ ]"}},
      {"(x), y; z", {"char 40", "pause 200", "words [x]", "char 41", "pause 200", "char 44",
                     "pause 150", "words [ y]", "char 59", "pause 200", "words [ z ]"}},
      {"a - b", {"words [a ]", "char 45", "pause 150", "words [ b ]"}},
      {"http://x", {"words [http]", "char 58", "char 47", "char 47", "words [x ]"}},
  };
  for (const auto& c : cases) {
    ClearLogs();
    SpeakText(c.text);
    Said said = Trace();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "say " + platform::Cp1252ToUtf8(c.text));
    said.erase(said.begin());
    EXPECT_EQ(said, c.said) << c.text;
  }
}

TEST_F(SpeakTextTest, OrdinalsAreWordsInEitherSetting) {
  for (const char* setting : {"", "[TRADUTOR]\nPONTUACAO=N\n"}) {
    Settings(setting);
    SpeechInit(0, "");
    EXPECT_EQ(SaidFor(Text("Flamengo 1º colocado 78 pontos")),
              (Said{"words [Flamengo ]", "words [primeiro]", "words [ colocado ]", "number 78",
                    "words [ pontos ]"}));
    EXPECT_EQ(SaidFor(Text("37ª Rodada")), (Said{"words [trigésima sétima]", "words [ Rodada ]"}));
    // The degree sign that pages put for º, leading zeros, and signs that
    // follow no number: those are said by their own recordings.
    EXPECT_EQ(SaidFor(Text("16° 02ª")), (Said{"words [décimo sexto]", "words [ ]",
                                               "words [segunda]", "words [ ]"}));
    EXPECT_EQ(SaidFor(Text("0º")), (Said{"sound _zero", "words [º ]"}));
  }
}

TEST_F(SpeakTextTest, WithoutPunctuationLinesAreReadAsABrazilianReadsThem) {
  Settings("[TRADUTOR]\nPONTUACAO=N\n");
  SpeechInit(0, "");
  ASSERT_FALSE(speech_test_seam::Core().speakPunctuation);
  const struct {
    const char* text;
    Said said;
  } cases[] = {
      // Round lines: the x between names is "e", the goals follow each name.
      {"Flamengo x Vasco da Gama, quarta-feira 12/03 16:00, Local: Maracanã, placar: Flamengo 2 x "
       "Vasco da Gama 1",
       {"words [Flamengo e Vasco da Gama]", "pause 150", "words [ quarta]", "words [feira ]",
        "number 12", "words [de março]", "words [ ]", "number 16 (f)", "words [horas]",
        "pause 150", "words [ Local]", "pause 200", "words [ Maracanã]", "pause 150",
        "words [ placar]", "pause 200", "words [ Flamengo ]", "number 2", "pause 150",
        "words [Vasco da Gama ]", "number 1", "words [ ]"}},
      {"Sport-PE x Grêmio, domingo 16/03/2025 11:00",
       {"words [Sport]", "phonemes [ /_P][ /_E]", "words [ e Grêmio]", "pause 150",
        "words [ domingo ]", "number 16", "words [de março de]", "number 2025", "words [ ]",
        "number 11 (f)", "words [horas]", "words [ ]"}},
      {"Remo x Paysandu, partida não realisada",
       {"words [Remo e Paysandu]", "pause 150", "words [ partida não realisada ]"}},
      // Times: the hours in the feminine, no zero for the minutes.
      {"19:30", {"number 19 (f)", "number e 30", "words [ ]"}},
      {"16h30", {"number 16 (f)", "number e 30", "words [ ]"}},
      {"16h 19:30h", {"number 16 (f)", "words [horas]", "words [ ]", "number 19 (f)",
                      "number e 30", "words [ ]"}},
      {"1:00 21:05", {"number 1 (f)", "words [hora]", "words [ ]", "number 21 (f)", "number e 5",
                      "words [ ]"}},
      {"00:00", {"words [meia noite]", "words [ ]"}},
      // Not times: hours past 23, minutes past 59, seconds.
      {"25:00", {"number 25", "pause 200", "sound _zero", "sound _zero", "words [ ]"}},
      {"12:30:15", {"number 12", "pause 200", "number 30", "pause 200", "number 15", "words [ ]"}},
      // Dates: the first of a month is primeiro; no day 32 or month 13.
      {"14/06", {"number 14", "words [de junho]", "words [ ]"}},
      {"1/5/25", {"words [primeiro]", "words [de maio de]", "number 25", "words [ ]"}},
      {"32/01", {"number 32", "char 47", "sound _zero", "number 1", "words [ ]"}},
      // Scores.
      {"2 x 1", {"number 2", "words [a]", "number 1", "words [ ]"}},
      {"0x0", {"number 0", "words [a]", "number 0", "words [ ]"}},
      // Money, thousands and decimals.
      {"R$ 1.500,00", {"number 1500", "words [reais]", "words [ ]"}},
      {"custa R$1,50", {"words [custa ]", "number 1", "words [real]", "number e 50",
                        "words [centavos]", "words [ ]"}},
      {"R$ 0,01", {"number 1", "words [centavo]", "words [ ]"}},
      {"R$ abc", {"words [R]", "char 36", "words [ abc ]"}},
      {"1.500 torcedores", {"number 1500", "words [ torcedores ]"}},
      {"2,5 e 1,05", {"number 2", "words [vírgula]", "number 5", "words [ e ]", "number 1",
                      "words [vírgula]", "number 0", "number 5", "words [ ]"}},
      // Punctuation is its pause only; a point inside a word or a number
      // is the word ponto; an ellipsis pauses once.
      {"fim. (a; b) c - d", {"words [fim]", "pause 250", "words [ ]", "pause 200", "words [a]",
                             "pause 200", "words [ b]", "pause 200", "words [ c ]", "pause 150",
                             "words [ d ]"}},
      {"Confirma fim? Sim!", {"words [Confirma fim]", "pause 250", "words [ Sim]", "pause 250",
                              "words [ ]"}},
      {"www.x 3.3 e...", {"char 119", "char 119", "char 119", "words [ponto]", "words [x ]",
                          "number 3", "words [ponto]", "number 3", "words [ e]", "pause 250",
                          "words [ ]"}},
      // What stays: codes with hyphens are spelled, minus, web addresses.
      {"2-1 -5 http://x", {"char 50", "char 45", "char 49", "words [ ]", "sound _MENOS",
                           "number 5", "words [ http]", "char 58", "char 47", "char 47",
                           "words [x ]"}},
      {"Atlético-GO", {"words [Atlético]", "phonemes [ /_G][ /_O]", "words [ ]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SaidFor(Text(c.text)), c.said) << c.text;
}

TEST_F(SpeakTextTest, PunctuationIsSaidUnlessTheSettingSaysN) {
  const struct {
    const char* value;
    bool speakPunctuation;
  } cases[] = {{nullptr, true}, {"", true}, {"S", true}, {"Sim", true},
               {"N", false},    {"nao", false}};
  for (const auto& c : cases) {
    Settings(c.value == nullptr ? "[TRADUTOR]\n" : std::string("[TRADUTOR]\nPONTUACAO=") + c.value + "\n");
    SpeechInit(0, "");
    EXPECT_EQ(speech_test_seam::Core().speakPunctuation, c.speakPunctuation)
        << (c.value == nullptr ? "(no key)" : c.value);
  }
  // As before: the round line's punctuation and the zeros of the time.
  Settings("[TRADUTOR]\nPONTUACAO=S\n");
  SpeechInit(0, "");
  EXPECT_EQ(SaidFor(Text("Sport-PE x Grêmio, 16:00")),
            (Said{"words [Sport]", "phonemes [ /_P][ /_E]", "words [ x Grêmio]", "char 44",
                  "pause 150", "words [ ]", "number 16", "char 58", "pause 200", "sound _zero",
                  "sound _zero", "words [ ]"}));
}

namespace {
// The phoneme strings the real translator made for what was said.
std::vector<std::string>& PhonemesHeard() {
  static std::vector<std::string> heard;
  return heard;
}
void KeepPhonemes(std::string_view phonemes, bool) { PhonemesHeard().emplace_back(phonemes); }
constexpr speech_test_seam::BuiltInVoice kShippedTranslator = {TranslateToPhonemes, KeepPhonemes,
                                                               NumberToWords, RecordNumberWords};
}  // namespace

TEST_F(SpeakTextTest, NoLineOfTheProgramIsHeardWithTheUnmappedSymbol) {
  const std::string data = std::string(LIGAFALA_SOURCE_DIR) + "/data/";
  ASSERT_TRUE(LoadRules(data + "regras.rgr"));
  ASSERT_TRUE(LoadExceptions(data + "portug.exc"));
  speech_test_seam::UseBuiltInVoice(&kShippedTranslator);
  const char* lines[] = {
      "Flamengo 1º colocado 78 pontos", "Athletico-PR 16º colocado 40 pontos", "Grupo A",
      "37ª Rodada", "16° Rodada",
      "Flamengo x Vasco da Gama, quarta-feira 12/03 16:00, Local: Maracanã, placar: Flamengo 2 x "
      "Vasco da Gama 1",
      "Sport-PE x Grêmio, domingo 16/03/2025 11:00, Local: Ilha do Retiro, placar: Sport-PE 0 x "
      "Grêmio 0",
      "Remo x Paysandu, partida não realisada", "Bahia x Vitória, sábado 15/03 18:30",
      "«Arena» da\u00A0Baixada · Curitiba", "Fla\u00ADmengo",
  };
  // Without pauses: only what is said counts here.
  const std::string noPauses = "[SINTETIZADOR]\nPAUSAPONTO3=0\nPAUSAVIRG3=0\nPAUSADOISPONTOS3=0\n";
  for (const char* setting : {"", "[TRADUTOR]\nPONTUACAO=N\n"}) {
    Settings(setting + noPauses);
    SpeechInit(0, "");
    for (const char* line : lines) {
      PhonemesHeard().clear();
      ClearLogs();
      SpeakText(Text(line));
      EXPECT_FALSE(PhonemesHeard().empty()) << line;
      for (const std::string& phonemes : PhonemesHeard()) {
        EXPECT_EQ(phonemes.find("_\x01"), std::string::npos) << line;
        EXPECT_EQ(phonemes.find("_\xBA"), std::string::npos) << line;
        EXPECT_EQ(phonemes.find("_\xAA"), std::string::npos) << line;
      }
      for (const std::string& event : Trace()) EXPECT_NE(event, "char 1") << line;
    }
  }
  TranslatorStart();
}

TEST_F(SpeakTextTest, AKeyStopsTheTextAndStaysInTheQueue) {
  ConsoleQueueKey('x');
  SpeakText("um dois 3 quatro");
  EXPECT_EQ(Trace(), (std::vector<std::string>{"queued 120", "say um dois 3 quatro", "stop"}));
  EXPECT_EQ(ConsoleKeyQueueCount(), 1);
}

TEST_F(SpeakTextTest, BeepDiscardsTypedAheadKeysAndIsHeard) {
  ConsoleQueueKey('a');
  ConsoleQueueKey('b');
  PlayBeep();
  EXPECT_EQ(ConsoleKeyQueueCount(), 0);
  const std::vector<std::string> audio = AudioLog();
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(audio[0], "open 11025 8 1");
  EXPECT_EQ(audio[1], "write 512");
}

TEST_F(SpeakTextTest, ReadKeySpokenSaysTheLeadingZeroOfAnArrow) {
  window_->onKeyWait.push_back(KeyPress(platform::kVkUp));
  EXPECT_EQ(ReadKeySpoken(), 0);
  EXPECT_EQ(ConsoleReadKey(), 72);
  const std::vector<std::string> said = Trace();
  // The code byte still waiting stops the letter sound again.
  EXPECT_EQ(said, (std::vector<std::string>{"queued 0", "queued 72", "key 0", "stop", "char 0",
                                             "stop", "key 72"}));
}

TEST_F(SpeakTextTest, CatalogueMessagesAndTheirRecordings) {
  SayMessage("LFSERVERR", 0);
  EXPECT_EQ(ConsoleWhereX(), 1 + static_cast<int>(MessageText("LFSERVERR").size()));
  EXPECT_EQ(ConsoleWhereY(), 1);
  ClearLogs();
  ConsoleGotoXY(1, 3);
  SayMessage("lfconfim", 1);  // keys match exactly
  EXPECT_EQ(Row(3).substr(0, 27), "Mensagem inv\xE1lida lfconfim ");
  EXPECT_EQ(ConsoleWhereY(), 5);  // the sentence's own line end, then one more
  EXPECT_EQ(Trace().front(), "say Mensagem inv\xC3\xA1lida lfconfim");

  // Sentence recordings are 16-bit mono at 22050 Hz.
  Install("som/ligafala/LFCONFIM.wav", MakeWave(std::string(600, '\x40'), 22050, 16, 1));
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\"));
  ClearLogs();
  SayMessage("LFCONFIM", 1);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"sound som\\ligafala\\LFCONFIM"}));
  EXPECT_EQ(AudioLog(), (std::vector<std::string>{"open 22050 16 1", "write 600", "done", "close"}));

  // A recording that cannot be played is as good as none: the text is
  // spoken, and nothing of the recording is heard before it. A header that
  // claims more data than the file holds is damaged.
  std::string lying = MakeWave(std::string(600, '\x40'), 22050, 16, 1);
  lying[40] = '\x10';
  lying[42] = '\x01';
  const std::string unplayable[] = {"RIFX", "", lying, MakeWave("", 22050, 16, 1),
                                    MakeWave(std::string(600, '\x40'), 22050, 12, 1)};
  for (const std::string& damaged : unplayable) {
    Install("som/ligafala/LFCONFIM.wav", damaged);
    ClearLogs();
    SayMessage("LFCONFIM", 1);
    const std::vector<std::string> trace = Trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "sound som\\ligafala\\LFCONFIM");
    EXPECT_EQ(trace[1], "say " + MessageText("LFCONFIM"));
    for (const std::string& event : AudioLog()) EXPECT_NE(event, "open 22050 16 1");
  }
}
