// The voice builder's logic: which espeak-ng phonemes each segment name is
// spoken with, and where a lone consonant is cut out of its carrier.
#include <gtest/gtest.h>

#include "tools/voice_source.h"

using voice::ConsonantSpan;
using voice::PhonemeMark;
using voice::ScriptFor;
using voice::SegmentScript;
using voice::Span;

TEST(VoiceSourceTest, SegmentNamesToEspeakPhonemes) {
  const struct {
    std::string name;
    SegmentScript script;
  } cases[] = {
      // Plain e and o are open, CIRC closed, TIL nasal; a, â and ã likewise.
      {"$E", {"'E"}},
      {"$ECIRC", {"'e"}},
      {"$O", {"'O"}},
      {"$OCIRC", {"'o"}},
      {"$TE", {"t'E"}},
      {"$TECIRC", {"t'e"}},
      {"$RO", {"r'O"}},
      {"$ROCIRC", {"r'o"}},
      {"$KA", {"k'a"}},
      {"$NACIRC", {"n'&"}},
      {"$MATIL", {"m'&~"}},
      {"$BETIL", {"b'e~"}},
      {"$ITIL", {"'i~"}},
      // Diphthongs keep the vowel's form: papéis, lei, coisa, herói, céu,
      // meu, pai, pau, viu, fui; the nasal ones of mão, mãe, bem, põe, muito.
      {"$PEY", {"p'EI"}},
      {"$LEYCIRC", {"l'eI"}},
      {"$OYCIRC", {"'oI"}},
      {"$OY", {"'OI"}},
      {"$EW", {"'EU"}},
      {"$EWCIRC", {"'eU"}},
      {"$OW", {"'Ow"}},
      {"$OWCIRC", {"'ow"}},
      {"$AY", {"'aI"}},
      {"$AW", {"'aU"}},
      {"$IW", {"'iU"}},
      {"$UY", {"'uI"}},
      {"$MAWTIL", {"m'&U~"}},
      {"$AYTIL", {"'&~j"}},
      {"$EYTIL", {"'e~j"}},
      {"$OYTIL", {"'o~j"}},
      {"$UYTIL", {"'u~j"}},
      // Consonants spelled with more than one letter; letter case does not matter.
      {"$TCHI", {"tS'i"}},
      {"$DJE", {"dZ'E"}},
      {"$NHA", {"n^'a"}},
      {"$LHO", {"lj'O"}},
      {"$RRA", {"x'a"}},
      {"$XA", {"S'a"}},
      {"$JU", {"Z'u"}},
      {"$kwa", {"kw'a"}},
      {"$GWACIRC", {"gw'&"}},
      // Only the last vowel carries the form; the first one takes the stress.
      {"$KAZACIRC", {"k'az&"}},
      // Lone consonants are cut after a stressed a: a final s and a lone
      // semivowel at a word's end, the others between two vowels.
      {"$S", {"'as", true}},
      {"$X", {"'aS", true}},
      {"$Y", {"'aj", true}},
      {"$W", {"'aw", true}},
      {"$K", {"'aka", true}},
      {"$TCH", {"'atSa", true}},
      {"$G", {"'aga", true}},
      {"$R", {"'ara", true}},
      {"$RR", {"'axa", true}},
      {"$NN", {"'ana", true}},
      {"$KS", {"'aksa", true}},
      {"$KW", {"'akwa", true}},
      // Nothing that can be said.
      {"$", {""}},
      {"$H", {""}},
      {"$?", {""}},
  };
  for (const auto& c : cases) {
    const SegmentScript got = ScriptFor(c.name);
    EXPECT_EQ(got.phonemes, c.script.phonemes) << c.name;
    EXPECT_EQ(got.cutConsonant, c.script.cutConsonant) << c.name;
  }
}

TEST(VoiceSourceTest, EveryUsualSegmentCanBeSaidAndFitsTheIndex) {
  const std::set<std::string> usual = voice::UsualSegments();
  for (const char* name : {"$E", "$ECIRC", "$ETIL", "$TE", "$TECIRC", "$RO", "$ROCIRC", "$S",
                           "$TCH", "$EYCIRC", "$OYCIRC", "$EWCIRC", "$AWTIL", "$NN"}) {
    EXPECT_TRUE(usual.count(name)) << name;
  }
  for (const std::string& name : usual) {
    EXPECT_LE(name.size(), 8u) << name;
    EXPECT_FALSE(ScriptFor(name).phonemes.empty()) << name;
  }
}

TEST(VoiceSourceTest, TheConsonantLiesBetweenTheFirstVowelAndTheNextVowelOrPause) {
  const struct {
    const char* what;
    std::vector<PhonemeMark> marks;
    std::size_t total;
    std::optional<Span> span;
  } cases[] = {
      // Marks as espeak-ng reports them for "'aka", "'as", "'atSa" and "'akwa".
      {"stop between vowels", {{"a", 0}, {"k", 4506}, {"a", 5598}, {"_:", 8356}, {"_", 8532}}, 8532,
       Span{4506, 5598}},
      {"final s", {{"a", 0}, {"s", 4207}, {"_:", 6630}, {"_", 6806}}, 6806, Span{4207, 6630}},
      {"affricate", {{"a", 0}, {"tS", 4503}, {"a", 5916}}, 8850, Span{4503, 5916}},
      {"consonant and glide", {{"a", 0}, {"k", 4000}, {"w", 5000}, {"&", 6000}}, 9000, Span{4000, 6000}},
      // A pause before the carrier's vowel is not part of the consonant.
      {"leading pause", {{"_", 0}, {"a", 300}, {"t", 4000}, {"a", 4500}}, 7000, Span{4000, 4500}},
      // Nothing reported after the consonant: it runs to the end.
      {"no end mark", {{"a", 0}, {"s", 4000}}, 6000, Span{4000, 6000}},
      // A mark past the samples is held to their end.
      {"mark past the end", {{"a", 0}, {"s", 4000}, {"_", 9000}}, 6000, Span{4000, 6000}},
      {"no consonant after the vowel", {{"a", 0}, {"_:", 4000}}, 6000, std::nullopt},
      {"two vowels", {{"a", 0}, {"i", 2000}, {"s", 4000}}, 6000, std::nullopt},
      {"no vowel", {{"s", 0}, {"_", 4000}}, 6000, std::nullopt},
      {"nothing", {}, 0, std::nullopt},
      {"consonant starting at the end", {{"a", 0}, {"s", 6000}}, 6000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsonantSpan(c.marks, c.total), c.span) << c.what;
}

TEST(VoiceSourceTest, TheLoudPartLeavesOutTheQuietEnds) {
  const std::vector<int16_t> samples = {0, 10, -700, 5, 0, 900, -3, 0, 800, 2};
  EXPECT_EQ(voice::LoudPart(samples, {0, samples.size()}, 655), (Span{2, 9}));
  EXPECT_EQ(voice::LoudPart(samples, {3, 8}, 655), (Span{5, 6}));
  EXPECT_EQ(voice::LoudPart(samples, {3, 5}, 655), (Span{3, 3}));
  EXPECT_EQ(voice::LoudPart(samples, {4, 50}, 655), (Span{5, 9}));
}
