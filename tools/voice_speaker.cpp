/*
 * Turns phoneme scripts and recording texts into installed sound data by driving espeak-ng
 * synchronously with phoneme events on. StartSpeaker must succeed first. Speak then points the
 * shared state at a local Speech, so that the Receive callback appends samples and phoneme marks
 * to it until espeak_Synchronize returns. SegmentSamples and RecordingWave keep the loud part
 * (inside the consonant span for cut consonants), resample it with libsoxr, fade spliced edges and
 * pack 8-bit unsigned or 16-bit little-endian data; recordings also get a WAV header. SetPitch
 * affects every later Speak, and MonotoneBaseFor probes by speaking, so it leaves range 0 and the
 * last base it tried in force.
 */
#include "tools/voice_speaker.h"

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "mbrola_tts/mbrola/pitch.h"
#include "speech/wave_header.h"

namespace voice {

namespace {

// Output rates: database segments and spliced recordings at 11025 Hz, the program's sentences at
// 22050 Hz.
constexpr int kSegmentRate = 11025;
constexpr int kSentenceRate = 22050;
// Words per minute for segments and for recordings; spliced recordings can be given another speed.
constexpr int kSegmentSpeed = 160;
constexpr int kRecordingSpeed = 165;
// Sound below 2 % of full scale at either end counts as silence.
constexpr int kQuiet = 655;
// The edges of every segment and spliced recording are faded over 2 ms, so
// that a cut inside a voiced sound does not click where it is joined.
constexpr double kCutFadeSeconds = 0.002;

// Shared by the callback and the public functions. `rate` is what espeak_Initialize returned, and
// `filling` is set only while Speak waits, so output arriving at any other time is dropped.
struct SpeakerState {
  bool started = false;
  int rate = 0;
  Speech* filling = nullptr;  // the output being received, during Speak
};
SpeakerState speaker;

// Records each phoneme event as a mark at its sample (negative samples become 0) and appends the
// chunk's samples; returning 0 lets espeak-ng go on.
int Receive(short* samples, int count, espeak_EVENT* events) {
  Speech* speech = speaker.filling;
  if (speech == nullptr) return 0;
  for (espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    if (e->type != espeakEVENT_PHONEME) continue;
    // The id array is not relied on to hold a terminator, so its length is bounded by the array's
    // size.
    const std::size_t length = strnlen(e->id.string, sizeof e->id.string);
    speech->marks.push_back({std::string(e->id.string, length), static_cast<std::size_t>(std::max(e->sample, 0))});
  }
  if (samples != nullptr && count > 0) speech->samples.insert(speech->samples.end(), samples, samples + count);
  return 0;
}

// The samples of `part` at `rate`, as floats from -1 to 1, at `toRate`.
std::vector<float> Resample(const Speech& speech, Span part, int toRate) {
  std::vector<float> source;
  for (std::size_t i = part.begin; i < part.end; ++i) source.push_back(speech.samples[i] / 32768.0f);
  // Returned unresampled when empty, when the source rate is unknown or when it already matches.
  if (source.empty() || speech.rate <= 0 || speech.rate == toRate) return source;
  const double ratio = static_cast<double>(toRate) / speech.rate;
  // Room for the scaled length plus 16 spare: 1000 samples from 22050 to 11025 Hz give 500 + 16 =
  // 516 slots, and `done` trims the vector to what soxr wrote.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(source.size()) * ratio) + 16);
  std::size_t done = 0;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_oneshot(speech.rate, toRate, 1, source.data(), source.size(), nullptr, out.data(), out.size(),
               &done, nullptr, &quality, nullptr);
  out.resize(done);
  return out;
}

void FadeEdges(std::vector<float>& samples, int rate) {
  // At 11025 Hz, 0.002 × 11025 = 22 samples at each end, capped at half the length so the two
  // fades never overlap; the raised cosine starts at gain 0 on the outermost sample.
  const auto n = std::min(samples.size() / 2, static_cast<std::size_t>(kCutFadeSeconds * rate));
  for (std::size_t i = 0; i < n; ++i) {
    const auto gain = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / static_cast<double>(n)));
    samples[i] *= gain;
    samples[samples.size() - 1 - i] *= gain;
  }
}

std::string To8Bit(const std::vector<float>& samples) {
  std::string bytes;
  for (const float v : samples) {
    // Clamping to 0.999 keeps the top at 127 + 128 = 255; -1 maps to 0 and silence to 128.
    bytes.push_back(static_cast<char>(static_cast<int>(std::clamp(v, -1.0f, 0.999f) * 128.0f) + 128));
  }
  return bytes;
}

std::string To16Bit(const std::vector<float>& samples) {
  std::string bytes;
  for (const float v : samples) {
    // Rounded and clamped, so 1.0 becomes 32767 instead of wrapping; the low byte is written
    // first.
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
    bytes.push_back(static_cast<char>(s & 0xFF));
    bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return bytes;
}

std::string Wave(const std::string& data, int rate, uint16_t bits) {
  uint8_t header[kWaveHeaderSize];
  BuildWaveHeader(header, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(rate), bits, 1);
  // The program's own images keep a block align of 1; a file for other
  // players states the real one.
  header[32] = static_cast<uint8_t>(bits / 8);
  header[33] = 0;
  return std::string(reinterpret_cast<const char*>(header), kWaveHeaderSize) + data;
}

}  // namespace

bool StartSpeaker() {
  if (speaker.started) return true;
  // Synchronous output delivers every sample to Receive during espeak_Synth; the flag stops a
  // failed start from exiting the process.
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                     espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) return false;
  if (espeak_SetVoiceByName("pt-br") != EE_OK) {
    // The library is shut down again when the voice is missing, so a later call starts from
    // scratch.
    espeak_Terminate();
    return false;
  }
  espeak_SetSynthCallback(Receive);
  speaker.started = true;
  speaker.rate = rate;
  return true;
}

void StopSpeaker() {
  if (speaker.started) espeak_Terminate();
  // Afterwards Speak returns empty speech at rate 0 until the speaker is restarted.
  speaker = SpeakerState{};
}

Speech Speak(const std::string& input, int wordsPerMinute) {
  Speech speech;
  speech.rate = speaker.rate;
  if (!speaker.started) return speech;
  speaker.filling = &speech;
  espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
  // The length counts the terminator; espeakPHONEMES makes "[[...]]" read as phoneme mnemonics.
  espeak_Synth(input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES,
               nullptr, nullptr);
  // Clearing `filling` before this returns would lose the samples still being delivered.
  espeak_Synchronize();
  speaker.filling = nullptr;
  return speech;
}

std::string SegmentSamples(const SegmentScript& script) { return SegmentSamples(script, kSegmentSpeed); }

std::string SegmentSamples(const SegmentScript& script, int wordsPerMinute) {
  if (script.phonemes.empty()) return {};
  const Speech speech = Speak("[[" + script.phonemes + "]]", wordsPerMinute);
  Span part{0, speech.samples.size()};
  if (script.cutConsonant) {
    const std::optional<Span> consonant = ConsonantSpan(speech.marks, speech.samples.size());
    // With no vowel followed by a consonant, the segment is empty rather than the whole carrier.
    if (!consonant) return {};
    part = *consonant;
  }
  std::vector<float> samples = Resample(speech, LoudPart(speech.samples, part, kQuiet), kSegmentRate);
  // Every segment starts and ends at the silence level, so that no join
  // steps from one level to another.
  FadeEdges(samples, kSegmentRate);
  return To8Bit(samples);
}

std::string RecordingWave(const Recording& recording) { return RecordingWave(recording, kRecordingSpeed); }

std::string RecordingWave(const Recording& recording, int splicedWordsPerMinute) {
  const Speech speech = Speak(recording.text, recording.sentence ? kRecordingSpeed : splicedWordsPerMinute);
  const Span part = LoudPart(speech.samples, {0, speech.samples.size()}, kQuiet);
  // When no sample reaches the quiet level, the result is an empty string with no header.
  if (part.end == part.begin) return {};
  // Sentences stay 16-bit at 22050 Hz and are not faded.
  if (recording.sentence) return Wave(To16Bit(Resample(speech, part, kSentenceRate)), kSentenceRate, 16);
  std::vector<float> samples = Resample(speech, part, kSegmentRate);
  FadeEdges(samples, kSegmentRate);
  return Wave(To8Bit(samples), kSegmentRate, 8);
}

void SetPitch(int base, int range) {
  if (!speaker.started) return;
  espeak_SetParameter(espeakPITCH, std::clamp(base, 0, 100), 0);
  espeak_SetParameter(espeakRANGE, std::clamp(range, 0, 100), 0);
}

double MedianPitch(const std::vector<int16_t>& samples, int rate) {
  return mbr::MeasureIntonation(samples.data(), samples.size(), rate).medianHz;
}

int MonotoneBaseFor(double hz) {
  // The monotone rises with the base: the nearest base is found by halving.
  int low = 0, high = 100;
  const auto pitchAt = [](int base) {
    SetPitch(base, 0);
    const Speech speech = Speak("[['a:]]", kSegmentSpeed);
    return MedianPitch(speech.samples, speech.rate);
  };
  // Halving from 0..100 down to adjacent bases takes 7 probes, and each one speaks the vowel anew.
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (pitchAt(middle) < hz) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const double below = pitchAt(low), above = pitchAt(high);
  // Compared as log ratios: for 120 Hz lying between 110 and 132 Hz, |ln(110/120)| ≈ 0.087 is
  // below |ln(132/120)| ≈ 0.095, so the lower base wins.
  return std::abs(std::log(below / hz)) <= std::abs(std::log(above / hz)) ? low : high;
}

}  // namespace voice
