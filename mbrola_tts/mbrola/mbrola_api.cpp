// The library's C interface: the 23 entry points a program binds by name
// at run time. One synthesizer per process, as the interface has no
// handle; the calls are meant for one thread.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"

#define MBR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Library {
  mbr::Synth synth;
  std::shared_ptr<const mbr::VoiceDb> db;
  std::string path;
  int initError = 0;
  std::string initErrorText;
};

Library& Lib() {
  static Library library;
  return library;
}

// Sample formats of readtype_MBR.
enum AudioType { kLin16 = 0, kLin8 = 1, kUlaw = 2, kAlaw = 3 };

uint8_t Ulaw(int16_t sample) {
  constexpr int kBias = 0x84;
  int s = sample;
  const int sign = s < 0 ? 0x80 : 0;
  if (s < 0) s = -s;
  s = std::min(s, 32635) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

uint8_t Alaw(int16_t sample) {
  int s = sample >> 3;
  const int sign = s >= 0 ? 0x80 : 0;
  if (s < 0) s = -s - 1;
  int exponent = 0;
  for (int v = s >> 4; v > 1 && exponent < 7; v >>= 1) ++exponent;
  const int mantissa = exponent == 0 ? (s >> 1) & 0x0F : (s >> exponent) & 0x0F;
  return static_cast<uint8_t>((sign | (std::min(exponent, 7) << 4) | mantissa) ^ 0x55);
}

int CopyText(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const auto n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// A database named without a folder that is not in the current folder is
// looked for where installations put the voices: the folder "tavinetts"
// beside this library, then the library's own folder.
std::string FindDatabase(const std::string& path) {
  if (path.find('/') != std::string::npos || access(path.c_str(), R_OK) == 0) return path;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CopyText), &info) == 0 || info.dli_fname == nullptr) return path;
  std::string folder = info.dli_fname;
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  for (const std::string& candidate : {folder + "/tavinetts/" + path, folder + "/" + path}) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return path;
}

}  // namespace

// Opens the voice database at `path` (a file, or the name of one in the
// voices folder): 0, or a negative number when it is missing or not a
// sound database of ours.
MBR_EXPORT int init_MBR(const char* path) {
  Library& lib = Lib();
  lib.synth.Close();
  lib.db.reset();
  lib.initError = 0;
  lib.initErrorText.clear();
  if (path == nullptr) {
    lib.initError = mbr::kErrorNoDatabase;
    lib.initErrorText = "no database path";
    return -1;
  }
  auto db = std::make_shared<mbr::VoiceDb>();
  std::string why;
  if (!mbr::ReadVoiceDbFile(FindDatabase(path), db.get(), &why)) {
    lib.initError = mbr::kErrorNoDatabase;
    lib.initErrorText = why + ": " + path;
    return -1;
  }
  lib.db = db;
  lib.path = path;
  lib.synth.Open(lib.db);
  return 0;
}

// Renaming and cloning phonemes is not offered; the database opens as is.
MBR_EXPORT int init_rename_MBR(const char* path, const char* /*rename*/, const char* /*clone*/) {
  return init_MBR(path);
}

MBR_EXPORT void close_MBR(void) {
  Library& lib = Lib();
  lib.synth.Close();
  lib.db.reset();
  lib.path.clear();
}

MBR_EXPORT int reset_MBR(void) {
  Lib().synth.Reset();
  Lib().initError = 0;
  return 1;
}

MBR_EXPORT int write_MBR(const char* line) {
  if (line == nullptr) return 0;
  return Lib().synth.Write(line) ? 1 : -1;
}

MBR_EXPORT int flush_MBR(void) {
  Lib().synth.Flush();
  return 1;
}

MBR_EXPORT int read_MBR(short* buffer, int wanted) { return Lib().synth.Read(buffer, wanted); }

MBR_EXPORT int readtype_MBR(void* buffer, int wanted, int type) {
  if (buffer == nullptr || wanted <= 0) return 0;
  if (type == kLin16) return read_MBR(static_cast<short*>(buffer), wanted);
  if (type != kLin8 && type != kUlaw && type != kAlaw) return -1;
  int16_t chunk[1024];
  auto* out = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < wanted) {
    const int n = Lib().synth.Read(chunk, std::min(wanted - done, 1024));
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      uint8_t byte;
      if (type == kLin8) {
        byte = static_cast<uint8_t>((chunk[i] >> 8) + 128);
      } else if (type == kUlaw) {
        byte = Ulaw(chunk[i]);
      } else {
        byte = Alaw(chunk[i]);
      }
      out[done + i] = byte;
    }
    done += n;
  }
  return done;
}

MBR_EXPORT int lastError_MBR(void) {
  const Library& lib = Lib();
  return lib.initError != 0 ? lib.initError : lib.synth.LastError();
}

MBR_EXPORT int lastErrorStr_MBR(char* buffer, int size) {
  const Library& lib = Lib();
  return CopyText(lib.initError != 0 ? lib.initErrorText : lib.synth.LastErrorText(), buffer, size);
}

MBR_EXPORT void setNoError_MBR(int on) { Lib().synth.SetNoError(on != 0); }
MBR_EXPORT int getNoError_MBR(void) { return Lib().synth.NoError() ? 1 : 0; }

// The output rate is the database's; another rate is refused and reported.
MBR_EXPORT void setFreq_MBR(int frequency) {
  Library& lib = Lib();
  if (frequency != lib.synth.Rate()) {
    lib.initError = mbr::kErrorBadLine;
    lib.initErrorText = "only the database's own sample rate is available";
  }
}
MBR_EXPORT int getFreq_MBR(void) { return Lib().synth.Rate(); }

MBR_EXPORT void setVolumeRatio_MBR(float ratio) { Lib().synth.SetVolume(ratio); }
MBR_EXPORT float getVolumeRatio_MBR(void) { return Lib().synth.Volume(); }

MBR_EXPORT void getVersion_MBR(char* buffer, int size) { CopyText("3.3-ligafala", buffer, size); }

// Index 0: the database's path and sample rate; 1: its phonemes; 2: the
// number of diphones. Returns the length written, 0 past the last index.
MBR_EXPORT int getDatabaseInfo_MBR(char* buffer, int size, int index) {
  const Library& lib = Lib();
  if (!lib.db) return 0;
  std::string text;
  switch (index) {
    case 0: text = lib.path + " " + std::to_string(lib.db->rate) + " Hz"; break;
    case 1:
      for (const mbr::DbPhoneme& p : lib.db->phonemes) text += (text.empty() ? "" : " ") + p.name;
      break;
    case 2: text = std::to_string(lib.db->diphones.size()) + " diphones"; break;
    default: return 0;
  }
  return CopyText(text, buffer, size);
}

// Only the phoneme-line format is read; another parser is not taken.
MBR_EXPORT void setParser_MBR(void* /*parser*/) {}

// A phone as a record: name, length and pitch points, for programs that
// build their input that way.
namespace {
struct PhoneRecord {
  char name[16] = {};
  float length = 0.0f;
  int points = 0;
  float position[64] = {};
  float frequency[64] = {};
};
}  // namespace

MBR_EXPORT void* init_Phone(const char* name, float length) {
  auto* phone = new PhoneRecord;
  if (name != nullptr) std::strncpy(phone->name, name, sizeof phone->name - 1);
  phone->length = length;
  return phone;
}

MBR_EXPORT void reset_Phone(void* phone) {
  if (phone == nullptr) return;
  auto* p = static_cast<PhoneRecord*>(phone);
  p->points = 0;
}

MBR_EXPORT void close_Phone(void* phone) { delete static_cast<PhoneRecord*>(phone); }

// Adds a pitch point; false (0) when the phone holds its 64 already.
MBR_EXPORT int appendf0_Phone(void* phone, float position, float frequency) {
  if (phone == nullptr) return 0;
  auto* p = static_cast<PhoneRecord*>(phone);
  if (p->points >= 64) return 0;
  p->position[p->points] = position;
  p->frequency[p->points] = frequency;
  ++p->points;
  return 1;
}
