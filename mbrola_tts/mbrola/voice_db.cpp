/*
 * Turns a voice database between its byte form and a VoiceDb, and looks phonemes up by name.
 * ParseVoiceDb checks the trailing checksum, then reads each section in file order through a
 * bounds-checked Reader; it validates every diphone against the phoneme, sample and mark tables
 * only after all sections are read. SerializeVoiceDb writes the same sections in the same order
 * and appends the checksum, so its output parses back. ReadVoiceDbFile loads a whole file into
 * memory and hands it to ParseVoiceDb.
 */
#include "mbrola_tts/mbrola/voice_db.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace mbr {

namespace {

constexpr char kMagic[8] = {'L', 'F', 'D', 'I', 'F', 'O', 'N', 'E'};
constexpr uint32_t kVersion = 1;
// A database larger than this is not one of ours; refusing it keeps a
// damaged count from asking for gigabytes.
constexpr std::size_t kMaxFileSize = 256u << 20;

// The 32-bit FNV-1a offset basis and prime; each byte is XORed in before the multiply, and the
// product wraps modulo 2^32.
uint32_t Fnv1a(const uint8_t* bytes, std::size_t size) {
  uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

class Reader {
 public:
  Reader(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool Bytes(void* out, std::size_t n) {
    // pos_ never passes size_, so the subtraction cannot wrap; a short read fails without moving
    // pos_.
    if (n > size_ - pos_) return false;
    std::memcpy(out, bytes_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool U8(uint8_t* v) { return Bytes(v, 1); }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  std::size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* bytes_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void PutU16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string* out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

bool Fail(std::string* error, const char* why) {
  *error = why;
  return false;
}

}  // namespace

bool ParseVoiceDb(const uint8_t* bytes, std::size_t size, VoiceDb* db, std::string* error) {
  *db = VoiceDb{};
  // The smallest accepted size is the magic plus the 4-byte checksum.
  if (size < sizeof kMagic + 4 || size > kMaxFileSize) return Fail(error, "not a voice database");
  const uint32_t sum = Fnv1a(bytes, size - 4);
  const uint8_t* s = bytes + size - 4;
  const uint32_t stored = static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
           (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[3]) << 24);
  // The Reader ends before the checksum, so the checksum bytes are never read as data.
  Reader in(bytes, size - 4);
  char magic[sizeof kMagic];
  uint32_t version = 0;
  if (!in.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    return Fail(error, "not a voice database");
  }
  if (!in.U32(&version) || version != kVersion) return Fail(error, "unknown database version");
  // The checksum is compared only after the magic and version, so a foreign file is reported as
  // such rather than as damaged.
  if (stored != sum) return Fail(error, "database damaged (checksum)");
  uint32_t count = 0;
  if (!in.U32(&db->rate) || db->rate < 8000 || db->rate > 48000) return Fail(error, "bad sample rate");
  if (!in.U32(&count) || count == 0 || count > kMaxPhonemes) return Fail(error, "bad phoneme count");
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t length = 0;
    uint8_t voiced = 0;
    char name[256];
    if (!in.U8(&length) || length == 0 || length > kMaxPhonemeName || !in.Bytes(name, length) ||
        !in.U8(&voiced)) {
      return Fail(error, "bad phoneme entry");
    }
    db->phonemes.push_back({std::string(name, length), voiced != 0});
  }
  // Each diphone entry takes 24 bytes (two u16 and five u32), so a count of 10 needs at least 240
  // bytes left; a larger count fails here before resize allocates.
  if (!in.U32(&count) || count > in.Left() / 24) return Fail(error, "bad diphone count");
  db->diphones.resize(count);
  for (DbDiphone& d : db->diphones) {
    if (!in.U16(&d.left) || !in.U16(&d.right) || !in.U32(&d.firstSample) ||
        !in.U32(&d.sampleCount) || !in.U32(&d.boundary) || !in.U32(&d.firstMark) ||
        !in.U32(&d.markCount)) {
      return Fail(error, "truncated diphone table");
    }
  }
  // The same bound at 2 bytes per sample means the unchecked U16 reads below cannot run short.
  if (!in.U32(&count) || count > in.Left() / 2) return Fail(error, "truncated samples");
  db->samples.resize(count);
  for (int16_t& sample : db->samples) {
    uint16_t v = 0;
    in.U16(&v);
    sample = static_cast<int16_t>(v);
  }
  // The marks must fill exactly the rest of the bytes: with 12 bytes left, the count must be 3.
  if (!in.U32(&count) || count != in.Left() / 4 || in.Left() % 4 != 0) return Fail(error, "truncated marks");
  db->marks.resize(count);
  for (uint32_t& mark : db->marks) in.U32(&mark);

  for (const DbDiphone& d : db->diphones) {
    if (d.left >= db->phonemes.size() || d.right >= db->phonemes.size()) {
      return Fail(error, "diphone names an unknown phoneme");
    }
    // Written as a subtraction so that firstSample + sampleCount cannot overflow; the boundary
    // must fall strictly inside the diphone.
    if (d.sampleCount < 2 || d.firstSample > db->samples.size() ||
        d.sampleCount > db->samples.size() - d.firstSample || d.boundary == 0 ||
        d.boundary >= d.sampleCount) {
      return Fail(error, "diphone samples out of range");
    }
    if (d.markCount < 2 || d.firstMark > db->marks.size() || d.markCount > db->marks.size() - d.firstMark) {
      return Fail(error, "diphone marks out of range");
    }
    uint32_t previous = 0;
    bool left = false;
    bool right = false;
    for (uint32_t m = 0; m < d.markCount; ++m) {
      const uint32_t at = db->marks[d.firstMark + m] & kMarkPosition;
      // Positions must be strictly increasing and below sampleCount; the voiced bit is masked off
      // first.
      if (at >= d.sampleCount || (m > 0 && at <= previous)) return Fail(error, "diphone marks out of order");
      previous = at;
      (at < d.boundary ? left : right) = true;
    }
    // Each side of the boundary needs at least one mark, so each half of the diphone has a mark
    // that synthesis can use as a grain centre.
    if (!left || !right) return Fail(error, "diphone half without marks");
  }
  return true;
}

bool ReadVoiceDbFile(const std::string& path, VoiceDb* db, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(error, "database not found");
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // A zero, failed (-1) or oversized tell is refused before the buffer is allocated.
  if (size <= 0 || static_cast<std::size_t>(size) > kMaxFileSize) return Fail(error, "not a voice database");
  file.seekg(0);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return Fail(error, "database unreadable");
  return ParseVoiceDb(bytes.data(), bytes.size(), db, error);
}

std::string SerializeVoiceDb(const VoiceDb& db) {
  std::string out(kMagic, sizeof kMagic);
  PutU32(&out, kVersion);
  PutU32(&out, db.rate);
  PutU32(&out, static_cast<uint32_t>(db.phonemes.size()));
  for (const DbPhoneme& p : db.phonemes) {
    // The name length is written as a single byte, and no field here is validated.
    out.push_back(static_cast<char>(p.name.size()));
    out += p.name;
    out.push_back(p.voiced ? 1 : 0);
  }
  PutU32(&out, static_cast<uint32_t>(db.diphones.size()));
  for (const DbDiphone& d : db.diphones) {
    PutU16(&out, d.left);
    PutU16(&out, d.right);
    PutU32(&out, d.firstSample);
    PutU32(&out, d.sampleCount);
    PutU32(&out, d.boundary);
    PutU32(&out, d.firstMark);
    PutU32(&out, d.markCount);
  }
  PutU32(&out, static_cast<uint32_t>(db.samples.size()));
  for (const int16_t s : db.samples) PutU16(&out, static_cast<uint16_t>(s));
  PutU32(&out, static_cast<uint32_t>(db.marks.size()));
  for (const uint32_t m : db.marks) PutU32(&out, m);
  // The checksum covers every byte written so far, the same range that ParseVoiceDb hashes.
  PutU32(&out, Fnv1a(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
  return out;
}

// A linear search for an exact match; with duplicate names the first index wins.
int FindPhoneme(const VoiceDb& db, std::string_view name) {
  for (std::size_t i = 0; i < db.phonemes.size(); ++i) {
    if (db.phonemes[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace mbr
