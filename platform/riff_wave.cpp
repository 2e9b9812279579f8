#include "platform/riff_wave.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr uint16_t kFormatPcm = 1;
// WAVE_FORMAT_EXTENSIBLE: the real format tag is the first two bytes of
// the sub-format at body offset 24, in a body of at least 40 bytes.
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kPlainFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 40;

uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t Le32(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
         (uint32_t{at[3]} << 24);
}

void PutLe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool SameId(const uint8_t* at, const char* id) {
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<uint8_t>(id[i]);
    const uint8_t upper = at[i] >= 'a' && at[i] <= 'z' ? static_cast<uint8_t>(at[i] - 32) : at[i];
    if (upper != c) return false;
  }
  return true;
}

// Takes the format out of a "fmt " body of `length` bytes, of which the
// first min(length, 40) are in `body`; false when it is not a playable
// PCM format.
bool TakeFormat(const uint8_t* body, uint32_t length, RiffWave* wave) {
  if (length < kPlainFormatBytes) return false;
  uint16_t tag = Le16(body);
  if (tag == kFormatExtensible) {
    if (length < kExtensibleFormatBytes) return false;
    tag = Le16(body + 24);
  }
  if (tag != kFormatPcm) return false;
  const uint32_t rate = Le32(body + 4);
  wave->channels = Le16(body + 2);
  wave->blockAlign = Le16(body + 12);
  wave->bits = Le16(body + 14);
  if (wave->channels == 0 || wave->blockAlign == 0 || wave->bits == 0 || rate == 0 ||
      rate > static_cast<uint32_t>(kRiffWaveMaxRate)) {
    return false;
  }
  wave->rate = static_cast<int>(rate);
  return true;
}

// The walk over the chunks, the same for an image and a file: `read(at,
// into, n)` gives n bytes from position `at`, or false when fewer than n
// are there; `size` is the whole length.
template <typename ReadAt>
bool Walk(uint64_t size, ReadAt read, RiffWave* wave) {
  uint8_t header[12];
  if (!read(0, header, sizeof header) || !SameId(header, "RIFF") || !SameId(header + 8, "WAVE")) {
    return false;
  }
  // The RIFF length at offset 4 is not used: writers that stream leave it
  // wrong, and the true end is known.
  bool haveFormat = false;
  bool afterOddChunk = false;
  uint64_t at = sizeof header;
  for (;;) {
    if (afterOddChunk) {
      // A chunk of odd length is followed by a fill byte of 0; some
      // writers leave it out, and an identifier never begins with 0.
      uint8_t fill = 1;
      if (read(at, &fill, 1) && fill == 0) ++at;
    }
    uint8_t chunk[8];
    if (!read(at, chunk, sizeof chunk)) return false;  // the end, and no "data"
    const uint32_t length = Le32(chunk + 4);
    const uint64_t body = at + sizeof chunk;
    if (length > size - body) return false;  // claims more than there is
    if (SameId(chunk, "FMT ")) {
      uint8_t format[kExtensibleFormatBytes] = {};
      const std::size_t wanted = std::min<std::size_t>(length, sizeof format);
      if (!read(body, format, wanted) || !TakeFormat(format, length, wave)) return false;
      haveFormat = true;
    } else if (SameId(chunk, "DATA")) {
      if (!haveFormat) return false;
      wave->dataOffset = body;
      wave->dataLength = length;
      return true;
    }
    at = body + length;
    afterOddChunk = (length & 1) != 0;
  }
}

}  // namespace

bool ParseRiffWave(const uint8_t* image, std::size_t size, RiffWave* wave) {
  if (image == nullptr) return false;
  const auto read = [image, size](uint64_t at, uint8_t* into, std::size_t n) {
    if (at > size || n > size - at) return false;
    std::memcpy(into, image + at, n);
    return true;
  };
  RiffWave found;
  if (!Walk(size, read, &found)) return false;
  *wave = found;
  return true;
}

bool ReadRiffWave(std::FILE* file, RiffWave* wave) {
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < 0) return false;
  const auto size = static_cast<uint64_t>(end);
  const auto read = [file, size](uint64_t at, uint8_t* into, std::size_t n) {
    if (at > size || n > size - at) return false;
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return false;
    return std::fread(into, 1, n, file) == n;
  };
  RiffWave found;
  if (!Walk(size, read, &found)) return false;
  if (std::fseek(file, static_cast<long>(found.dataOffset), SEEK_SET) != 0) return false;
  *wave = found;
  return true;
}

void WriteRiffWaveHeader(uint8_t* header, int channels, int rate, int bits, uint32_t dataBytes) {
  const auto blockAlign = static_cast<uint32_t>(channels * (bits / 8));
  std::memcpy(header, "RIFF", 4);
  PutLe32(header + 4, dataBytes + kRiffWaveHeaderBytes - 8);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, static_cast<uint32_t>(kPlainFormatBytes));
  PutLe16(header + 20, kFormatPcm);
  PutLe16(header + 22, static_cast<uint32_t>(channels));
  PutLe32(header + 24, static_cast<uint32_t>(rate));
  PutLe32(header + 28, static_cast<uint32_t>(rate) * blockAlign);
  PutLe16(header + 32, blockAlign);
  PutLe16(header + 34, static_cast<uint32_t>(bits));
  std::memcpy(header + 36, "data", 4);
  PutLe32(header + 40, dataBytes);
}

}  // namespace platform
