// Any bytes as the built-in voice's database: the first byte, times 15,
// says how many of the bytes after it are the index file; the rest is the
// data file. A database that opens holds no more records than its index
// has whole ones, and is spoken from: its own segment names and a phrase,
// every sound image it makes within the utterance buffer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "synth/diphone_synth.h"

namespace {

std::string Folder() {
  char pattern[] = "/tmp/voice_index_fuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  return pattern;
}

void Write(const std::string& path, const uint8_t* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(bytes, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void Receive(const uint8_t*, std::size_t size) {
  if (size > kUtteranceBufferSize) std::abort();
}

// The names of the index records, lower-cased, each a chunk of its own.
std::string IndexNames(const uint8_t* index, std::size_t size) {
  std::string names;
  for (std::size_t at = 0; at + 15 <= size && names.size() < 400; at += 15) {
    const std::size_t length = std::min<std::size_t>(index[at], 8);
    for (std::size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>(index[at + 1 + i]);
      names += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    names += ' ';
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string base = Folder() + "/VOZ";
  if (size == 0) return 0;
  std::size_t indexBytes = static_cast<std::size_t>(data[0]) * 15;
  if (indexBytes > size - 1) indexBytes = size - 1;
  Write(base + ".IND", data + 1, indexBytes);
  Write(base + ".DIF", data + 1 + indexBytes, size - 1 - indexBytes);
  if (!SynthOpenDatabaseAt(base)) return 0;
  if (SynthIndexSize() > indexBytes / 15) std::abort();
  SynthUseOutput(Receive);
  SpeakPhonemes(IndexNames(data + 1, indexBytes), false);
  SpeakPhonemes("bOm dZia, k'aza di sa~w p'awlu. 12 $a", true);
  SynthDone();
  return 0;
}
