/*
 * Checks the WAVE header reader. Byte images of RIFF files are built from little-endian fields and
 * chunks. Each image goes through both the in-memory parser and the file reader, which must agree
 * on whether it is valid and on where the samples start and how long they are. The reader must
 * also leave the file at the first sample. A table of cases covers layouts that are accepted and
 * ones that are refused, and the header the program writes is compared byte for byte with the same
 * builders and then read back.
 */
#include "platform/riff_wave.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/test_support.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Emits the lowest `bytes` bytes of value, least significant first; Le(0x1234, 2) gives 0x34 then
// 0x12.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Writes the id, then the body's length as four bytes, then the body. No fill byte is added after
// an odd body, so cases that want one append it themselves.
std::string Chunk(const std::string& id, const std::string& body) {
  return id + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// A 16-byte format body.
std::string Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  // The byte rate is derived as rate times align, e.g. 22050 × 4 = 88200 for the 16-bit stereo
  // test. The fields come to 2+2+4+4+2+2 = 16 bytes.
  return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) +
         Le(bits, 2);
}

// An 8-bit mono format chunk of 8 + 16 = 24 bytes, which is why most valid cases put their samples
// at 12 + 24 + 8 = 44.
const std::string kMono8 = Chunk("fmt ", Format(1, 1, 11025, 1, 8));

// The RIFF size counts "WAVE" plus the chunks, hence the + 4; with kMono8 and six samples it is 4
// + 24 + 14 = 42.
std::string Riff(const std::string& chunks) {
  return "RIFF" + Le(static_cast<uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

// dataOffset and dataLength are only compared for valid cases, so refused cases leave them at
// zero.
struct Case {
  const char* what;
  std::string bytes;
  bool valid;
  uint64_t dataOffset = 0;
  uint32_t dataLength = 0;
};

// The same answer from an image and from a file; a file is left at its
// first sample.
void Check(const Case& c) {
  // Every failure below is tagged with the case's name, since one test runs the whole table
  // through here.
  SCOPED_TRACE(c.what);
  platform::RiffWave image;
  const bool parsed = platform::ParseRiffWave(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                              c.bytes.size(), &image);
  // An ASSERT in this helper returns from Check only, so the loop in the test goes on to the next
  // case.
  ASSERT_EQ(parsed, c.valid);
  TempDir folder;
  WriteFile(folder / "sound.wav", c.bytes);
  // The deleter closes the file on every way out, including the early return for refused cases.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen((folder / "sound.wav").c_str(), "rb"), std::fclose);
  ASSERT_NE(file, nullptr);
  platform::RiffWave read;
  ASSERT_EQ(platform::ReadRiffWave(file.get(), &read), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(image.dataOffset, c.dataOffset);
  EXPECT_EQ(image.dataLength, c.dataLength);
  EXPECT_EQ(read.dataOffset, c.dataOffset);
  EXPECT_EQ(read.dataLength, c.dataLength);
  // The reader must leave the stream on the first sample, so a caller can read the samples
  // straight after.
  EXPECT_EQ(std::ftell(file.get()), static_cast<long>(c.dataOffset));
}

}  // namespace

TEST(RiffWaveTest, FindsTheFormatAndTheSamples) {
  const std::string samples(6, '\x80');
  platform::RiffWave wave;
  // Block align 4 is 2 channels × 2 bytes.
  const std::string stereo = Riff(Chunk("fmt ", Format(1, 2, 22050, 4, 16)) + Chunk("data", samples));
  ASSERT_TRUE(platform::ParseRiffWave(reinterpret_cast<const uint8_t*>(stereo.data()),
                                      stereo.size(), &wave));
  EXPECT_EQ(wave.channels, 2);
  EXPECT_EQ(wave.rate, 22050);
  EXPECT_EQ(wave.bits, 16);
  EXPECT_EQ(wave.blockAlign, 4);

  // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format, and with float.
  const std::string extension = Le(22, 2) + Le(16, 2) + Le(4, 4);
  // The sub-format is a two-byte tag (1) followed by 14 fixed bytes; the float one below only
  // swaps the tag to 3.
  const std::string pcmGuid = Le(1, 2) + std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14);
  const std::string floatGuid = Le(3, 2) + pcmGuid.substr(2);
  // The 16-byte base with tag 0xFFFE, then the 8-byte extension. Adding the 16-byte sub-format
  // gives a 40-byte body, so the samples start at 12 + 48 + 8 = 68.
  const std::string extensible = Format(0xFFFE, 1, 11025, 2, 16) + extension;

  // Worked offsets: with the LIST and fact chunks before it, data starts at 12 + 12 + 24 + 12 + 8
  // = 68. With a three-byte chunk plus its fill byte it starts at 12 + 24 + 12 + 8 = 56. Without
  // the fill byte it is 55, so a missing pad is accepted as it stands. The lower-case case also
  // declares a RIFF size of 0 and is still expected to parse.
  const Case cases[] = {
      {"the plain 44-byte header", Riff(kMono8 + Chunk("data", samples)), true, 44, 6},
      {"identifiers in small letters",
       "riff" + Le(0, 4) + "wave" + Chunk("FMT ", Format(1, 1, 11025, 1, 8)) + Chunk("DaTa", samples),
       true, 44, 6},
      {"other chunks before and after", Riff(Chunk("LIST", "info") + kMono8 + Chunk("fact", "1234") +
                                             Chunk("data", samples) + Chunk("LIST", "tail")),
       true, 68, 6},
      {"an odd chunk with its fill byte", Riff(kMono8 + Chunk("LIST", "abc") + '\0' + Chunk("data", samples)),
       true, 56, 6},
      {"an odd chunk without it", Riff(kMono8 + Chunk("LIST", "abc") + Chunk("data", samples)), true,
       55, 6},
      {"an odd data chunk at the very end", Riff(kMono8 + Chunk("data", "abc")), true, 44, 3},
      {"no samples", Riff(kMono8 + Chunk("data", "")), true, 44, 0},
      {"a longer format body", Riff(Chunk("fmt ", Format(1, 1, 8000, 1, 8) + Le(0, 2)) +
                                    Chunk("data", samples)),
       true, 46, 6},
      {"extensible PCM", Riff(Chunk("fmt ", extensible + pcmGuid) + Chunk("data", samples)), true,
       68, 6},

      {"empty", "", false},
      {"shorter than the RIFF header", "RIFF" + Le(4, 4) + "WAV", false},
      {"not RIFF", "RIFX" + Riff(kMono8 + Chunk("data", samples)).substr(4), false},
      {"not WAVE", "RIFF" + Le(0, 4) + "AVI " + kMono8 + Chunk("data", samples), false},
      {"no data chunk", Riff(kMono8 + Chunk("LIST", "info")), false},
      {"no format chunk", Riff(Chunk("data", samples)), false},
      {"data before the format", Riff(Chunk("data", samples) + kMono8), false},
      {"data longer than the file",
       Riff(kMono8 + "data" + Le(1000, 4) + samples), false},
      {"data length near 4 GB", Riff(kMono8 + "data" + Le(0xFFFFFFF0u, 4) + samples), false},
      {"a chunk past the end before data", Riff(kMono8 + "LIST" + Le(0x7FFFFFF0, 4) + "abcd"), false},
      {"a format body past the end", Riff("fmt " + Le(16, 4) + Format(1, 1, 11025, 1, 8).substr(0, 10)),
       false},
      {"a format of 14 bytes", Riff(Chunk("fmt ", Format(1, 1, 11025, 1, 8).substr(0, 14)) +
                                    Chunk("data", samples)),
       false},
      {"no channels", Riff(Chunk("fmt ", Format(1, 0, 11025, 1, 8)) + Chunk("data", samples)), false},
      {"no rate", Riff(Chunk("fmt ", Format(1, 1, 0, 1, 8)) + Chunk("data", samples)), false},
      {"a rate beyond any device",
       Riff(Chunk("fmt ", Format(1, 1, 0xFFFFFFF0u, 1, 8)) + Chunk("data", samples)), false},
      {"no block align", Riff(Chunk("fmt ", Format(1, 1, 11025, 0, 8)) + Chunk("data", samples)),
       false},
      {"no bits", Riff(Chunk("fmt ", Format(1, 1, 11025, 1, 0)) + Chunk("data", samples)), false},
      {"not PCM (IEEE float)", Riff(Chunk("fmt ", Format(3, 1, 11025, 4, 32)) + Chunk("data", samples)),
       false},
      {"not PCM (A-law)", Riff(Chunk("fmt ", Format(6, 1, 8000, 1, 8)) + Chunk("data", samples)), false},
      {"extensible float", Riff(Chunk("fmt ", extensible + floatGuid) + Chunk("data", samples)), false},
      {"extensible cut to 16 bytes", Riff(Chunk("fmt ", Format(0xFFFE, 1, 11025, 2, 16)) +
                                          Chunk("data", samples)),
       false},
  };
  // Each case is checked twice, on the image and on a file written from it.
  for (const Case& c : cases) Check(c);
}

// A null image with a nonzero size, and a null stream, must both come back as no sound.
TEST(RiffWaveTest, NoImageAndNoFileAreNoSound) {
  platform::RiffWave wave;
  EXPECT_FALSE(platform::ParseRiffWave(nullptr, 100, &wave));
  EXPECT_FALSE(platform::ReadRiffWave(nullptr, &wave));
}

// The header the program writes in front of its own sounds is the plain
// 44-byte one, and reads back as the format it was written for.
TEST(RiffWaveTest, WrittenHeaderReadsBack) {
  // align is the expected block align, channels × bits / 8: 1 × 2 = 2, 2 × 1 = 2 and 2 × 2 = 4.
  struct Written {
    int channels;
    int rate;
    int bits;
    uint16_t align;
  };
  for (const Written& w : {Written{1, 16000, 16, 2}, Written{2, 11025, 8, 2}, Written{2, 44100, 16, 4}}) {
    const std::string samples(6, '\x11');
    uint8_t header[platform::kRiffWaveHeaderBytes];
    // The writer is told there are 6 sample bytes, so its RIFF size must come to 4 + 24 + 8 + 6 =
    // 42, as the builder's does.
    platform::WriteRiffWaveHeader(header, w.channels, w.rate, w.bits, 6);
    const std::string written(reinterpret_cast<const char*>(header), sizeof header);
    const auto format = Format(1, static_cast<uint16_t>(w.channels), static_cast<uint32_t>(w.rate),
                               w.align, static_cast<uint16_t>(w.bits));
    // Only the first 44 bytes of the built image are compared, because the samples come after the
    // header.
    EXPECT_EQ(written, Riff(Chunk("fmt ", format) + Chunk("data", samples)).substr(0, 44)) << w.rate;

    // The samples are appended so the 6 bytes the header declares are really there for the parser.
    const std::string image = written + samples;
    platform::RiffWave wave;
    ASSERT_TRUE(platform::ParseRiffWave(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                        &wave));
    EXPECT_EQ(wave.channels, w.channels);
    EXPECT_EQ(wave.rate, w.rate);
    EXPECT_EQ(wave.bits, w.bits);
    EXPECT_EQ(wave.blockAlign, w.align);
    EXPECT_EQ(wave.dataOffset, 44u);
    EXPECT_EQ(wave.dataLength, 6u);
  }
}
