// What the built-in synthesizer's voice is spoken from: the espeak-ng
// phonemes of each segment name, the carrier words lone consonants are cut
// out of, the cut at the phoneme boundaries espeak-ng reports, and the set
// of segments the translator asks for.
//
// Segment names follow one convention for the vowels: a plain e or o is
// the open vowel (é, ó), the "CIRC" form the closed one (ê, ô); a plain a
// is open, "CIRC" is â; "TIL" is the nasal vowel. Only the last vowel of a
// name carries the form, since the translator's mark follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace voice {

// How a segment is spoken: espeak-ng phoneme mnemonics (the text between
// "[[" and "]]"), and whether only the consonant of that carrier is kept.
struct SegmentScript {
  std::string phonemes;
  bool cutConsonant = false;
  bool operator==(const SegmentScript&) const = default;
};

// The script of a segment name such as "$KA", "$TECIRC", "$AWTIL" or "$S"
// (letter case does not matter). A name without a vowel is a lone
// consonant: it is spoken in a carrier after a stressed a and cut out.
// Empty phonemes when the name holds nothing that can be said.
SegmentScript ScriptFor(std::string_view name);

// One phoneme of espeak-ng's output: its mnemonic and the sample it starts
// on.
struct PhonemeMark {
  std::string name;
  std::size_t sample = 0;
};

// Samples [begin, end) of a stretch of speech.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};

// Where the consonant lies in a carrier of `total` samples: from the
// phoneme after the first vowel to the next vowel or pause (or the end).
// None when the marks show no vowel followed by a consonant.
std::optional<Span> ConsonantSpan(const std::vector<PhonemeMark>& marks, std::size_t total);

// The part of `samples` between the first and the last sample whose
// magnitude reaches `threshold`; empty when none does.
Span LoudPart(const std::vector<int16_t>& samples, Span within, int threshold);

// The runs of word characters of a line (letters, characters from 128 and
// blanks), each cut to 999 characters, as the speech core hands them to
// the built-in synthesizer.
std::vector<std::string> WordRuns(const std::string& text);

// Runs the lines of text (Windows-1252) through the loaded rules and the
// diphone synthesizer's chunk splitting, without a database and without
// sound, and returns every segment name (at most 8 characters) requested,
// fall-back parts included.
std::set<std::string> SegmentsAskedFor(const std::vector<std::string>& lines);

// The usual syllables: every onset with every vowel in its plain, "CIRC"
// and "TIL" forms, every onset alone, the diphthongs and the nasal tail.
std::set<std::string> UsualSegments();

// A recording to make: its file name, the UTF-8 text espeak-ng says, and
// whether it is one of the program's sentences (for the messages folder)
// or a character, letter or number word (for the letters folder).
struct Recording {
  std::string file;
  std::string text;
  bool sentence = false;
};
std::vector<Recording> Recordings();

}  // namespace voice
