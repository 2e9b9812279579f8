// Writes the fuzzers' binary seed inputs, so that each starts from inputs
// that pass its format's first checks instead of from nothing: a whole
// MBROLA-compatible voice (raw, and as the body the fuzzer wraps in a
// header and checksum) and phoneme lines for it; small built-in voices;
// server answers with the fuzzer's choices of bounds and pieces at their
// end; the language data files behind the byte that picks their reader;
// a short WAVE file. (Seeds that are plain text are written by hand under
// tests/fuzz/corpus/ instead.)
// Usage: fuzz_seeds CORPUS_FOLDER SOURCE_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "synth/diphone_synth.h"
#include "mbrola_tts/mbrola/voice_db.h"

namespace {

namespace fs = std::filesystem;

fs::path corpus;
fs::path source;
bool failed = false;

void Seed(const std::string& fuzzer, const std::string& name, const std::string& bytes) {
  fs::create_directories(corpus / fuzzer);
  std::ofstream out(corpus / fuzzer / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) failed = true;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) failed = true;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A voice as small as a whole one can be, so that the fuzzer's changes
// fall on its tables rather than on thousands of samples: a pause, a voiced
// "a" and an unvoiced "s", each half 40 samples with two marks.
std::string TinyVoice() {
  mbr::VoiceDb db;
  db.rate = 8000;
  db.phonemes = {{"_", false}, {"a", true}, {"s", false}};
  for (uint16_t l = 0; l < 3; ++l) {
    for (uint16_t r = 0; r < 3; ++r) {
      mbr::DbDiphone d{l, r, static_cast<uint32_t>(db.samples.size()), 80, 40,
                       static_cast<uint32_t>(db.marks.size()), 4};
      for (int k = 0; k < 80; ++k) {
        const bool voiced = (k < 40 ? l : r) == 1;
        db.samples.push_back(static_cast<int16_t>(voiced ? (k % 20) * 800 - 8000 : (k * 37 % 61) * 50));
      }
      for (uint32_t mark : {0u, 20u, 40u, 60u}) {
        const bool voiced = (mark < 40 ? l : r) == 1;
        db.marks.push_back(mark | (voiced ? mbr::kVoicedMark : 0u));
      }
      db.diphones.push_back(d);
    }
  }
  return mbr::SerializeVoiceDb(db);
}

void MbrolaSeeds() {
  const std::string voice = TinyVoice();
  std::string why;
  mbr::VoiceDb check;
  if (!mbr::ParseVoiceDb(reinterpret_cast<const uint8_t*>(voice.data()), voice.size(), &check, &why)) {
    std::fprintf(stderr, "fuzz_seeds: the tiny voice does not open: %s\n", why.c_str());
    failed = true;
  }
  // Magic and version (12 bytes) and checksum (4) are the fuzzer's own.
  Seed("mbrola_fuzz", "voice", std::string(1, '\x00') + voice);
  Seed("mbrola_fuzz", "voice_body", std::string(1, '\x02') + voice.substr(12, voice.size() - 16));
  Seed("mbrola_fuzz", "lines", "\x01_ 50\na 120 0 180 50 220 100 190\ni 90 50 230\ns 80\n_ 40\n");
  Seed("mbrola_fuzz", "lines_unknown", "\x03_ 20\na 60\nx 50\n; a comment\ni 30 0 0 100 999\n#\n");
}

// The first byte times 15 is the size of the index; the data follows it.
void VoiceIndexSeeds() {
  const std::map<std::string, std::string> voices[] = {
      {{"$A", std::string(20, '\x80')}, {"$B", std::string(30, '\x70')}, {"KA", std::string(40, '\x90')}},
      {{"$A", std::string(8, '\x80')},
       {"A", std::string(16, '\x60')},
       {"AS", std::string(24, '\xA0')},
       {"BA", std::string(32, '\x80')},
       {"DI", std::string(20, '\x40')},
       {"SA", std::string(12, '\xC0')}},
  };
  int number = 0;
  for (const auto& segments : voices) {
    std::string index, data;
    for (const auto& [name, samples] : segments) {
      index += VoiceIndexRecord(name, static_cast<uint32_t>(samples.size()),
                                static_cast<uint32_t>(data.size()));
      data += samples;
    }
    Seed("voice_index_fuzz", "voice" + std::to_string(++number),
         std::string(1, static_cast<char>(segments.size())) + index + data);
  }
}

// The fuzzer takes its choices from the end of its input, the last byte
// first: kind, size bound (2 bytes), silent polls, time bound (2 bytes),
// whether the server closes, the number of pieces, then per piece its
// length and its delay (2 bytes). The answer is what precedes them.
std::string AnswerSeed(const std::string& answer, bool body, std::vector<uint8_t> pieceLengths) {
  std::vector<uint8_t> choices = {body ? uint8_t{1} : uint8_t{0}, 1, 43, 20, 0x75, 0x2F, 1,
                                  static_cast<uint8_t>(pieceLengths.size())};
  for (uint8_t length : pieceLengths) {
    choices.push_back(length);
    choices.push_back(0);
    choices.push_back(50);
  }
  return answer + std::string(choices.rbegin(), choices.rend());
}

void PageAnswerSeeds() {
  Seed("page_answer_fuzz", "document",
       AnswerSeed("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<!DOCTYPE html>\r\n"
                  "<html lang=\"pt\">\r\n<p>um</p>\r\n</html>\r\n",
                  false, {20, 7, 40, 0, 13}));
  Seed("page_answer_fuzz", "length",
       AnswerSeed("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"a\":[1,2]}\n", true, {30, 30}));
  Seed("page_answer_fuzz", "chunked",
       AnswerSeed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5\r\nabcde\r\n3;x=y\r\nfgh\r\n0\r\n\r\n",
                  true, {16, 16, 16, 16}));
  Seed("page_answer_fuzz", "not_found",
       AnswerSeed("HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n<html>\r\n</html>\r\n", false, {}));
}

void LanguageDataSeeds() {
  Seed("language_data_fuzz", "rules", '\x00' + Read(source / "data/regras.rgr"));
  Seed("language_data_fuzz", "exceptions", '\x01' + Read(source / "data/portug.exc"));
  Seed("language_data_fuzz", "mbrola_rules", '\x02' + Read(source / "data/tavine/portug.nrl"));
  Seed("language_data_fuzz", "mbrola_exceptions", '\x03' + Read(source / "data/tavine/portug.exc"));
  Seed("language_data_fuzz", "abbreviations", '\x04' + Read(source / "data/tavine/portug.abr"));
  Seed("language_data_fuzz", "prosody", '\x05' + Read(source / "data/tavine/portug.pro"));
}

void WaveSeeds() {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                       static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  std::string samples;
  for (int i = 0; i < 64; ++i) samples += static_cast<char>(128 + (i % 16) * 4);
  const std::string wave = "RIFF" + u32(36 + static_cast<uint32_t>(samples.size())) + "WAVE" +
                           "fmt " + u32(16) + u16(1) + u16(1) + u32(11025) + u32(11025) + u16(1) +
                           u16(8) + "data" + u32(static_cast<uint32_t>(samples.size())) + samples;
  Seed("wave_file_fuzz", "wave", wave);
  Seed("wave_image_fuzz", "wave", wave);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS_FOLDER SOURCE_FOLDER\n");
    return 2;
  }
  corpus = argv[1];
  source = argv[2];
  MbrolaSeeds();
  VoiceIndexSeeds();
  PageAnswerSeeds();
  LanguageDataSeeds();
  WaveSeeds();
  if (failed) std::fprintf(stderr, "fuzz_seeds: a seed could not be written\n");
  return failed ? 1 : 0;
}
