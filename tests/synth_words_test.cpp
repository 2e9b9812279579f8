// The built-in synthesizer's translator with the rules and exceptions the
// installation ships, on real words: the hand-written golden table and the
// stress list shared with the other front end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cp1252.h"
#include "synth/number_words.h"
#include "synth/translator.h"
#include "tests/stress_words.h"

namespace {

class ShippedRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = std::string(LIGAFALA_SOURCE_DIR) + "/data/";
    ASSERT_TRUE(LoadRules(data + "regras.rgr"));
    ASSERT_TRUE(LoadExceptions(data + "portug.exc"));
  }
  void TearDown() override { TranslatorStart(); }
};

// The phoneme string without its brackets and slashes: each blank then
// ends one chunk the synthesizer plays.
std::string Chunks(const std::string& phonemes) {
  std::string out;
  for (const char c : phonemes) {
    if (c == '[' || c == ']' || c == '/') continue;
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool IsVowelLetter(char c) { return c != '\0' && std::string_view("aeiouAEIOU").find(c) != std::string_view::npos; }

// The vowels said before the stressed (upper-case) one, or -1 when the
// word has no stressed vowel. A spelled letter ("_" and the letter) is no
// vowel of the word. A word of one vowel is said the same with or without
// the mark, so it counts as stressed there.
int VowelsBeforeStress(const std::string& phonemes) {
  int before = 0, vowels = 0;
  bool stressed = false;
  for (std::size_t i = 0; i < phonemes.size(); ++i) {
    const char c = phonemes[i];
    if (c == '_') {
      ++i;
      continue;
    }
    if (!IsVowelLetter(c)) continue;
    ++vowels;
    if (c >= 'A' && c <= 'Z') {
      if (!stressed) stressed = true;
    } else if (!stressed) {
      ++before;
    }
  }
  if (stressed) return before;
  return vowels == 1 ? 0 : -1;
}

}  // namespace

TEST_F(ShippedRulesTest, RealWordsSoundAsTheGoldenTableSays) {
  std::ifstream in(std::string(LIGAFALA_SOURCE_DIR) + "/tests/golden/synth_words.txt");
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string word, expected, reason;
    std::getline(fields, word, '\t');
    std::getline(fields, expected, '\t');
    std::getline(fields, reason);
    const std::string phonemes = TranslateToPhonemes(platform::Utf8ToCp1252(word));
    EXPECT_EQ(platform::Cp1252ToUtf8(Chunks(phonemes)), expected)
        << word << " " << platform::Cp1252ToUtf8(phonemes) << (reason.empty() ? "" : " (" + reason + ")");
    ++cases;
  }
  EXPECT_GE(cases, 150);
}

TEST_F(ShippedRulesTest, StressFallsOnTheRightVowelOfNearlyEveryFootballWord) {
  const auto words = testing_support::LoadStressWords();
  ASSERT_FALSE(words.empty());
  int right = 0;
  std::string wrong;
  for (const auto& entry : words) {
    const std::string phonemes = TranslateToPhonemes(entry.word);
    if (VowelsBeforeStress(phonemes) == entry.syllablesBefore) {
      ++right;
    } else {
      wrong += " " + entry.written + "=" + platform::Cp1252ToUtf8(phonemes);
    }
  }
  const double share = 100.0 * right / static_cast<double>(words.size());
  std::printf("built-in translator: stress right on %d of %zu words (%.1f %%); wrong:%s\n",
              right, words.size(), share, wrong.c_str());
  EXPECT_GE(share, 98.0);
}

TEST(OrdinalWordsTest, OrdinalsAsBrazilianSayThem) {
  const struct {
    int64_t value;
    bool feminine;
    const char* words;  // UTF-8
  } cases[] = {
      {1, false, "primeiro"},
      {16, true, "décima sexta"},
      {38, true, "trigésima oitava"},
      {20, false, "vigésimo"},
      {100, false, "centésimo"},
      {101, true, "centésima primeira"},
      {999, false, "noningentésimo nonagésimo nono"},
      {1000, false, "milésimo"},
      {2024, false, "segundo milésimo vigésimo quarto"},
      {0, false, ""},
      {-3, false, ""},
      {1000000, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp1252ToUtf8(OrdinalWords(c.value, c.feminine)), c.words) << c.value;
  }
}
