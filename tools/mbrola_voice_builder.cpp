// Makes the diphone database "br4" of our MBROLA-compatible synthesizer and
// its diphone list, from espeak-ng's Brazilian Portuguese voice.
//
// Every diphone A-B is spoken in a carrier (a vowel or consonant on either
// side so that both phonemes are whole), through espeak-ng's library with
// its phoneme events on; the diphone is cut from the middle of A to the
// middle of B at the boundaries espeak-ng reports, resampled to 16000 Hz
// and given its pitch marks. The voice is a monotone one whose pitch lies
// near the prosody file's base pitch, so that little shifting is needed.
//
//   mbrola_voice_builder database OUT_DATABASE OUT_DIPHONE_LIST
//   mbrola_voice_builder pitch [BASE] (the source voice's pitch, with espeak-ng's
//                                      base pitch setting BASE)
//   mbrola_voice_builder carrier A B  (prints a carrier and its phonemes)
#include <soxr.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mbrola_tts/mbrola/pitch.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "platform/cp1252.h"
#include "tools/voice_speaker.h"

namespace {

constexpr int kRate = 16000;
// espeak-ng's settings for the carriers: slow enough for whole vowels, a
// flat pitch, and the male voice at the pitch of the program's sentence
// recordings (espeak-ng's own pt-br, near 100 Hz), so that the menus and
// the lists the engine reads sound like one speaker.
constexpr const char* kSourceVoice = "pt-br";
constexpr int kWordsPerMinute = 130;
constexpr int kPitchBase = 62;
constexpr int kPitchRange = 0;
// Silence put on the outer side of a diphone with the pause.
constexpr double kPauseSeconds = 0.040;
// The stretch at each end of a diphone whose level is matched, and the
// level below which an end counts as silence.
constexpr double kEdgeSeconds = 0.010;
constexpr double kQuietLevel = 300.0;
// Where sound begins after the leading silence: 1 % of full scale.
constexpr float kOnsetLevel = 0.01f;

struct Phoneme {
  const char* name;      // the front end's name
  const char* espeak;    // espeak-ng's mnemonic
  bool vowel;
  bool voiced;
};

// The phonemes of the voice "br4" and how espeak-ng says them.
constexpr Phoneme kPhonemes[] = {
    {"_", "_", false, false},  {"a", "a", true, true},     {"@", "&", true, true},
    {"e", "e", true, true},    {"ee", "E", true, true},    {"i", "i", true, true},
    {"o", "o", true, true},    {"oo", "O", true, true},    {"u", "u", true, true},
    {"an", "&~", true, true},  {"en", "e~", true, true},   {"in", "i~", true, true},
    {"on", "o~", true, true},  {"un", "u~", true, true},   {"w", "w", false, true},
    {"y", "j", false, true},   {"p", "p", false, false},   {"b", "b", false, true},
    {"t", "t", false, false},  {"d", "d", false, true},    {"k", "k", false, false},
    {"g", "g", false, true},   {"f", "f", false, false},   {"v", "v", false, true},
    {"s", "s", false, false},  {"s2", "s", false, false},  {"z", "z", false, true},
    {"x", "S", false, false},  {"j", "Z", false, true},    {"h", "h", false, false},
    {"m", "m", false, true},   {"m2", "m", false, true},   {"n", "n", false, true},
    {"nh", "n^", false, true}, {"l", "l", false, true},    {"lh", "lj", false, true},
    {"r", "*", false, true},   {"r2", "r", false, true},   {"rr", "x", false, false},
    // The affricates that t and d become before the sound i (tia, dia).
    {"tx", "tS", false, false}, {"dj", "dZ", false, true},
};

bool IsPause(const voice::PhonemeMark& mark) { return !mark.name.empty() && mark.name[0] == '_'; }

std::vector<float> ToRate(const std::vector<int16_t>& samples, int fromRate) {
  std::vector<float> source(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) source[i] = samples[i] / 32768.0f;
  if (fromRate == kRate || source.empty()) return source;
  std::vector<float> out(source.size() * kRate / static_cast<std::size_t>(fromRate) + 64);
  std::size_t done = 0;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_oneshot(fromRate, kRate, 1, source.data(), source.size(), nullptr, out.data(), out.size(), &done,
               nullptr, &quality, nullptr);
  out.resize(done);
  return out;
}

bool StartVoice() {
  if (!voice::StartSpeaker()) return false;
  if (espeak_SetVoiceByName(kSourceVoice) != EE_OK) return false;
  espeak_SetParameter(espeakPITCH, kPitchBase, 0);
  espeak_SetParameter(espeakRANGE, kPitchRange, 0);
  return true;
}

// The carrier of A-B: what comes before and after, and where the stress
// goes so that the vowels are said whole; the phonemes in the order said,
// and where A and B are among them.
struct Carrier {
  std::string text;
  std::vector<std::string> phonemes;
  std::size_t indexA = 0;
  std::size_t indexB = 0;
};

Carrier CarrierFor(const Phoneme& a, const Phoneme& b) {
  Carrier c;
  const bool pauseA = std::strcmp(a.name, "_") == 0;
  const bool pauseB = std::strcmp(b.name, "_") == 0;
  auto add = [&c](const std::string& phoneme, bool stress) {
    c.text += (stress ? "'" : "") + phoneme;
    c.phonemes.push_back(phoneme);
  };
  if (!pauseA) {
    // A consonant or glide is led by a stressed vowel, a vowel by a "t".
    add(a.vowel ? "t" : "a", !a.vowel);
    c.indexA = c.phonemes.size();
    add(a.espeak, a.vowel);
  }
  c.indexB = c.phonemes.size();
  if (!pauseB) {
    add(b.espeak, b.vowel && (pauseA || !a.vowel));
    if (b.vowel) add("t", false);
    add("a", false);
  }
  c.text = "[[" + c.text + "]]";
  return c;
}

// Where each phoneme of the carrier starts, from espeak-ng's events. A
// phoneme it reports in parts (lh as l and j) is joined again, and the
// glide mark ";" it puts after a vowel belongs to that vowel. None when
// what was said is not what was asked for (t and s said as one affricate).
std::optional<std::vector<voice::PhonemeMark>> Align(const std::vector<voice::PhonemeMark>& marks,
                                                     const std::vector<std::string>& expected) {
  std::vector<voice::PhonemeMark> events;
  for (const voice::PhonemeMark& m : marks) {
    if (!IsPause(m) && !m.name.empty() && m.name != ";") events.push_back(m);
  }
  std::vector<voice::PhonemeMark> out;
  std::size_t next = 0;
  for (const std::string& phoneme : expected) {
    if (next >= events.size()) return std::nullopt;
    voice::PhonemeMark joined = events[next++];
    while (joined.name.size() < phoneme.size() && next < events.size() &&
           phoneme.rfind(joined.name + events[next].name, 0) == 0) {
      joined.name += events[next++].name;
    }
    if (joined.name != phoneme) return std::nullopt;
    if (!out.empty() && joined.sample <= out.back().sample) return std::nullopt;
    out.push_back(joined);
  }
  return out;
}

struct Cut {
  std::vector<int16_t> samples;
  uint32_t boundary = 0;
};

std::vector<int16_t> ToShorts(const std::vector<float>& v, std::size_t from, std::size_t to) {
  std::vector<int16_t> out;
  for (std::size_t i = from; i < to && i < v.size(); ++i) {
    out.push_back(static_cast<int16_t>(std::lround(std::clamp(v[i] * 32768.0f, -32768.0f, 32767.0f))));
  }
  return out;
}

std::optional<Cut> MakeDiphone(const Phoneme& a, const Phoneme& b) {
  const auto pause = static_cast<std::size_t>(kPauseSeconds * kRate);
  const bool pauseA = std::strcmp(a.name, "_") == 0;
  const bool pauseB = std::strcmp(b.name, "_") == 0;
  if (pauseA && pauseB) {
    Cut cut;
    cut.samples.assign(2 * pause, 0);
    cut.boundary = static_cast<uint32_t>(pause);
    return cut;
  }
  const Carrier carrier = CarrierFor(a, b);
  const voice::Speech speech = voice::Speak(carrier.text, kWordsPerMinute);
  if (speech.samples.empty() || speech.rate <= 0) return std::nullopt;
  const std::optional<std::vector<voice::PhonemeMark>> aligned = Align(speech.marks, carrier.phonemes);
  if (!aligned) return std::nullopt;
  const std::vector<voice::PhonemeMark>& said = *aligned;
  const std::size_t indexA = carrier.indexA;
  const std::size_t indexB = carrier.indexB;
  const std::vector<float> audio = ToRate(speech.samples, speech.rate);
  const double scale = static_cast<double>(kRate) / speech.rate;
  auto at = [&](std::size_t i) {
    return std::min(audio.size(), static_cast<std::size_t>(std::lround(static_cast<double>(said[i].sample) * scale)));
  };
  auto endOf = [&](std::size_t i) {
    if (i + 1 < said.size()) return at(i + 1);
    // The next pause mark, or the end of the speech.
    for (const voice::PhonemeMark& m : speech.marks) {
      if (IsPause(m) && m.sample > said[i].sample) {
        return std::min(audio.size(), static_cast<std::size_t>(std::lround(static_cast<double>(m.sample) * scale)));
      }
    }
    return audio.size();
  };
  Cut cut;
  if (pauseA) {
    // The speech's first phoneme is reported from the first sample; the
    // sound itself begins where it first gets loud.
    std::size_t start = at(indexB);
    while (start < audio.size() && std::fabs(audio[start]) < kOnsetLevel) ++start;
    if (start >= endOf(indexB)) return std::nullopt;
    const std::size_t middle = (start + endOf(indexB)) / 2;
    const std::size_t from = start > pause ? start - pause : 0;
    cut.samples.assign(pause - (start - from), 0);
    const std::vector<int16_t> part = ToShorts(audio, from, middle);
    cut.samples.insert(cut.samples.end(), part.begin(), part.end());
    cut.boundary = static_cast<uint32_t>(pause);
  } else if (pauseB) {
    const std::size_t start = at(indexA);
    const std::size_t end = endOf(indexA);
    const std::size_t middle = (start + end) / 2;
    cut.samples = ToShorts(audio, middle, end);
    cut.boundary = static_cast<uint32_t>(cut.samples.size());
    // The sound's own decay after the reported end, then silence.
    const std::vector<int16_t> tail = ToShorts(audio, end, std::min(audio.size(), end + pause / 2));
    cut.samples.insert(cut.samples.end(), tail.begin(), tail.end());
    cut.samples.resize(cut.samples.size() + pause, 0);
  } else {
    const std::size_t startA = at(indexA);
    const std::size_t boundary = at(indexB);
    const std::size_t middleA = (startA + boundary) / 2;
    const std::size_t middleB = (boundary + endOf(indexB)) / 2;
    if (middleA >= boundary || boundary >= middleB) return std::nullopt;
    cut.samples = ToShorts(audio, middleA, middleB);
    cut.boundary = static_cast<uint32_t>(boundary - middleA);
  }
  if (cut.boundary == 0 || cut.boundary >= cut.samples.size()) return std::nullopt;
  return cut;
}

// Marks with at least one in each half.
std::vector<uint32_t> MarksFor(const Cut& cut) {
  std::vector<uint32_t> marks = mbr::PitchMarks(cut.samples.data(), cut.samples.size(), kRate);
  auto has = [&](uint32_t from, uint32_t to) {
    return std::any_of(marks.begin(), marks.end(), [&](uint32_t m) {
      const uint32_t p = m & mbr::kMarkPosition;
      return p >= from && p < to;
    });
  };
  for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{0, cut.boundary},
                                 {cut.boundary, static_cast<uint32_t>(cut.samples.size())}}) {
    if (!has(from, to)) marks.push_back((from + to) / 2);
  }
  std::sort(marks.begin(), marks.end(),
            [](uint32_t x, uint32_t y) { return (x & mbr::kMarkPosition) < (y & mbr::kMarkPosition); });
  marks.erase(std::unique(marks.begin(), marks.end(),
                          [](uint32_t x, uint32_t y) {
                            return (x & mbr::kMarkPosition) == (y & mbr::kMarkPosition);
                          }),
              marks.end());
  return marks;
}

// The level of `count` samples from `from`.
double Level(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
  double energy = 0.0;
  for (std::size_t i = from; i < from + count; ++i) energy += static_cast<double>(samples[i]) * samples[i];
  return count > 0 ? std::sqrt(energy / static_cast<double>(count)) : 0.0;
}

// Two diphones meet in the middle of a phoneme, each cut from its own
// carrier, where espeak-ng may have said the phoneme louder or softer. Each
// diphone is brought, by a gain that moves evenly from its first sample to
// its last, to the phoneme's usual level at both ends, so that the joins
// do not jump in loudness.
void MatchEdgeLevels(mbr::VoiceDb* db) {
  const auto edge = static_cast<std::size_t>(kEdgeSeconds * kRate);
  std::vector<std::vector<double>> levels(db->phonemes.size());
  auto edges = [&](const mbr::DbDiphone& d, double* left, double* right) {
    const std::size_t n = std::min<std::size_t>(edge, d.sampleCount / 4);
    *left = Level(db->samples, d.firstSample, n);
    *right = Level(db->samples, d.firstSample + d.sampleCount - n, n);
  };
  for (const mbr::DbDiphone& d : db->diphones) {
    double left = 0.0;
    double right = 0.0;
    edges(d, &left, &right);
    levels[d.left].push_back(left);
    levels[d.right].push_back(right);
  }
  std::vector<double> usual(levels.size(), 0.0);
  for (std::size_t p = 0; p < levels.size(); ++p) {
    if (levels[p].empty()) continue;
    std::nth_element(levels[p].begin(), levels[p].begin() + levels[p].size() / 2, levels[p].end());
    usual[p] = levels[p][levels[p].size() / 2];
  }
  auto gainFor = [&](double level, double target) {
    // Near silence (a pause, a closure) keeps its level.
    if (level < kQuietLevel || target < kQuietLevel) return 1.0;
    return std::clamp(target / level, 0.5, 2.0);
  };
  for (const mbr::DbDiphone& d : db->diphones) {
    double left = 0.0;
    double right = 0.0;
    edges(d, &left, &right);
    const double from = gainFor(left, usual[d.left]);
    const double to = gainFor(right, usual[d.right]);
    for (uint32_t i = 0; i < d.sampleCount; ++i) {
      const double gain = from + (to - from) * i / std::max<uint32_t>(1, d.sampleCount - 1);
      int16_t& v = db->samples[d.firstSample + i];
      v = static_cast<int16_t>(std::clamp(std::lround(v * gain), -32768L, 32767L));
    }
  }
}

int BuildDatabase(const char* databasePath, const char* listPath) {
  const auto began = std::chrono::steady_clock::now();
  if (!StartVoice()) {
    std::fprintf(stderr, "espeak-ng cannot start the voice %s\n", kSourceVoice);
    return 1;
  }
  mbr::VoiceDb db;
  db.rate = kRate;
  for (const Phoneme& p : kPhonemes) db.phonemes.push_back({p.name, p.voiced});
  std::string list =
      "; Difones da voz br4, tirados da base feita na construção: um par de fonemas por linha.\n";
  int missing = 0;
  for (std::size_t i = 0; i < std::size(kPhonemes); ++i) {
    for (std::size_t j = 0; j < std::size(kPhonemes); ++j) {
      const std::optional<Cut> cut = MakeDiphone(kPhonemes[i], kPhonemes[j]);
      if (!cut) {
        ++missing;
        std::fprintf(stderr, "no diphone %s-%s\n", kPhonemes[i].name, kPhonemes[j].name);
        continue;
      }
      const std::vector<uint32_t> marks = MarksFor(*cut);
      mbr::DbDiphone d;
      d.left = static_cast<uint16_t>(i);
      d.right = static_cast<uint16_t>(j);
      d.firstSample = static_cast<uint32_t>(db.samples.size());
      d.sampleCount = static_cast<uint32_t>(cut->samples.size());
      d.boundary = cut->boundary;
      d.firstMark = static_cast<uint32_t>(db.marks.size());
      d.markCount = static_cast<uint32_t>(marks.size());
      db.samples.insert(db.samples.end(), cut->samples.begin(), cut->samples.end());
      db.marks.insert(db.marks.end(), marks.begin(), marks.end());
      db.diphones.push_back(d);
      list += std::string(kPhonemes[i].name) + " " + kPhonemes[j].name + "\n";
    }
  }
  voice::StopSpeaker();
  MatchEdgeLevels(&db);
  const std::string bytes = mbr::SerializeVoiceDb(db);
  mbr::VoiceDb check;
  std::string why;
  if (!mbr::ParseVoiceDb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &check, &why)) {
    std::fprintf(stderr, "the database made is not valid: %s\n", why.c_str());
    return 1;
  }
  std::ofstream(databasePath, std::ios::binary) << bytes;
  // The list is Windows-1252 like the other data files of the engine.
  std::ofstream(listPath, std::ios::binary) << platform::Utf8ToCp1252(list);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("br4: %zu diphones (%d not made), %.1f s of sound, %zu bytes, made in %.1f s\n",
              db.diphones.size(), missing, static_cast<double>(db.samples.size()) / kRate, bytes.size(),
              seconds);
  return 0;
}

int PrintPitch(int base) {
  if (!StartVoice()) return 1;
  espeak_SetParameter(espeakPITCH, base, 0);
  for (const char* text : {"[['a::::]]", "[['e::::]]", "[['o::::]]"}) {
    const voice::Speech speech = voice::Speak(text, kWordsPerMinute);
    const std::vector<int16_t> s = ToShorts(ToRate(speech.samples, speech.rate), 0, SIZE_MAX);
    const std::size_t mid = s.size() / 2;
    const std::size_t half = std::min<std::size_t>(mid, 1600);
    std::printf("%s: %.1f Hz\n", text, mbr::EstimateF0(s.data() + mid - half, 2 * half, kRate));
  }
  voice::StopSpeaker();
  return 0;
}

// The carrier of A-B and the phonemes espeak-ng reported for it.
int PrintCarrier(const char* a, const char* b) {
  if (!StartVoice()) return 1;
  const Phoneme* pa = nullptr;
  const Phoneme* pb = nullptr;
  for (const Phoneme& p : kPhonemes) {
    if (std::strcmp(p.name, a) == 0) pa = &p;
    if (std::strcmp(p.name, b) == 0) pb = &p;
  }
  if (pa == nullptr || pb == nullptr) return 2;
  const Carrier carrier = CarrierFor(*pa, *pb);
  const voice::Speech speech = voice::Speak(carrier.text, kWordsPerMinute);
  std::printf("%s:", carrier.text.c_str());
  for (const voice::PhonemeMark& m : speech.marks) std::printf(" %s@%zu", m.name.c_str(), m.sample);
  std::printf(" end@%zu\n", speech.samples.size());
  voice::StopSpeaker();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "carrier") == 0) return PrintCarrier(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "database") == 0) return BuildDatabase(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "pitch") == 0) return PrintPitch(argc > 2 ? std::atoi(argv[2]) : kPitchBase);
  std::fprintf(stderr, "usage: mbrola_voice_builder database OUT_DATABASE OUT_DIPHONE_LIST | pitch [BASE] | carrier A B\n");
  return 2;
}
