// The hand-written list of football words with their stressed syllable
// (tests/golden/stress_words.txt), shared by the stress tests of both
// speech front ends.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/cp1252.h"

namespace testing_support {

struct StressWord {
  std::string written;  // the line as written, UTF-8, for messages
  std::string word;     // Windows-1252, lower case, without the hyphens
  int syllablesBefore = 0;  // syllables before the stressed one
};

// Upper-case letters of Windows-1252, accented ones included.
inline bool IsUpperLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

inline char LowerLetter(unsigned char c) {
  return static_cast<char>(IsUpperLetter(c) ? c + 32 : c);
}

// Every word of the list. A line whose stressed syllable cannot be told
// (none or several in capitals) fails the calling test.
inline std::vector<StressWord> LoadStressWords() {
  std::vector<StressWord> words;
  std::ifstream in(std::string(LIGAFALA_SOURCE_DIR) + "/tests/golden/stress_words.txt");
  EXPECT_TRUE(in) << "tests/golden/stress_words.txt";
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    StressWord entry;
    entry.written = line;
    int stressed = -1, syllable = 0;
    for (const char ch : platform::Utf8ToCp1252(line)) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '-') {
        ++syllable;
        continue;
      }
      if (IsUpperLetter(c)) {
        if (stressed >= 0 && stressed != syllable) stressed = -2;
        if (stressed == -1) stressed = syllable;
      }
      entry.word += LowerLetter(c);
    }
    if (stressed < 0) {
      ADD_FAILURE() << "no single stressed syllable in \"" << line << "\"";
      continue;
    }
    entry.syllablesBefore = stressed;
    words.push_back(entry);
  }
  return words;
}

}  // namespace testing_support
