// Any bytes as the built-in voice's database: the first byte, times 15,
// says how many of the bytes after it are the index file; the rest is the
// data file. A database that opens holds no more records than its index
// has whole ones.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string base = Folder() + "/VOZ";
  if (size == 0) return 0;
  std::size_t indexBytes = static_cast<std::size_t>(data[0]) * 15;
  if (indexBytes > size - 1) indexBytes = size - 1;
  Write(base + ".IND", data + 1, indexBytes);
  Write(base + ".DIF", data + 1 + indexBytes, size - 1 - indexBytes);
  if (SynthOpenDatabaseAt(base) && SynthIndexSize() > indexBytes / 15) std::abort();
  return 0;
}
