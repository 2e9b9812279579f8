// Any bytes as a RIFF WAVE image: the samples found lie inside the image
// and the format is one the reader promises; shortening any block ends
// within it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/riff_wave.h"
#include "speech/wave_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  platform::RiffWave wave;
  if (platform::ParseRiffWave(data, size, &wave)) {
    if (wave.dataOffset > size || wave.dataLength > size - wave.dataOffset) std::abort();
    if (wave.channels <= 0 || wave.bits <= 0 || wave.blockAlign <= 0 || wave.rate <= 0 ||
        wave.rate > platform::kRiffWaveMaxRate) {
      std::abort();
    }
  }
  if (size >= 2) {
    std::vector<uint8_t> block(data + 2, data + size);
    const int bits = (data[0] & 1) != 0 ? 16 : 8;
    const int rate = (data[1] & 1) != 0 ? 11025 : 16000;
    const auto length = static_cast<uint32_t>(block.size());
    if (WaveCompress(block.data(), length, bits, rate) > length) std::abort();
  }
  return 0;
}
