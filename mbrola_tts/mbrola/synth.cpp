#include "mbrola_tts/mbrola/synth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "mbrola_tts/mbrola/pitch.h"

namespace mbr {

namespace {

// A phoneme longer than a minute is taken as a minute, so that one bad line
// cannot ask for unbounded memory.
constexpr double kMaxPhoneMs = 60000.0;
constexpr double kMinHz = 40.0;
constexpr double kMaxHz = 800.0;
// The halves of a phoneme are cross-faded over this much either side of
// their join (at most a quarter of the phoneme).
constexpr double kJoinFadeSeconds = 0.012;
// How much of a half next to its phoneme boundary keeps its own pace when
// the half is stretched.
constexpr double kTransitionSeconds = 0.025;
// Without pitch targets to come, at most this much input waits for them.
constexpr double kMaxWaitSeconds = 1.0;

struct Phone {
  int index = -1;  // in the database; -1 is silence with no data
  int64_t start = 0;
  int64_t end = 0;
};

struct PitchPoint {
  double at = 0.0;  // sample of the utterance
  double hz = 0.0;
};

// Samples [from, to) of one diphone.
struct Half {
  const DbDiphone* diphone = nullptr;
  uint32_t from = 0;
  uint32_t to = 0;
};

struct Grain {
  const DbDiphone* diphone = nullptr;
  uint32_t mark = 0;
  int leftPeriod = 0;
  int rightPeriod = 0;
  bool voiced = false;
};

}  // namespace

struct SynthState {
  std::shared_ptr<const VoiceDb> db;
  std::vector<int> diphoneAt;  // left × phoneme count + right → diphone or -1
  int silence = -1;
  double defaultPitch = 200.0;
  int unvoicedStep = 80;
  int maxHalf = 320;
  double transition = 320.0;  // samples next to a boundary kept at their pace
  const int16_t* lastUnvoiced = nullptr;

  bool noError = false;
  float volume = 1.0f;
  int error = kNoError;
  std::string errorText;

  // The utterance being written, counted in samples from its start.
  std::vector<Phone> pending;
  int previous = -1;
  double elapsedMs = 0.0;
  std::vector<PitchPoint> pitch;
  double nextMark = 0.0;
  int64_t accumStart = 0;
  std::vector<float> accum;

  std::vector<int16_t> ready;
  std::size_t readPos = 0;
};

namespace {

void Raise(SynthState& s, int code, std::string text) {
  s.error = code;
  s.errorText = std::move(text);
}

void StartUtterance(SynthState& s) {
  s.pending.clear();
  s.previous = s.silence;
  s.elapsedMs = 0.0;
  s.pitch.clear();
  s.nextMark = 0.0;
  s.accumStart = 0;
  s.accum.clear();
}

int DiphoneIndex(const SynthState& s, int left, int right) {
  if (left < 0 || right < 0) return -1;
  return s.diphoneAt[static_cast<std::size_t>(left) * s.db->phonemes.size() + static_cast<std::size_t>(right)];
}

std::string PhonemeName(const SynthState& s, int index) {
  return index >= 0 ? s.db->phonemes[static_cast<std::size_t>(index)].name : std::string("_");
}

// The diphone that leads into `current` (its second half), or a
// replacement from silence when the voice lacks it.
std::optional<Half> HalfInto(SynthState& s, int previous, int current) {
  int d = DiphoneIndex(s, previous, current);
  if (d < 0 && current >= 0 && previous >= 0) {
    if (!s.noError) {
      Raise(s, kErrorMissingDiphone,
            "missing diphone " + PhonemeName(s, previous) + "-" + PhonemeName(s, current));
    }
    d = DiphoneIndex(s, s.silence, current);
  }
  if (d < 0) return std::nullopt;
  const DbDiphone& diphone = s.db->diphones[static_cast<std::size_t>(d)];
  return Half{&diphone, diphone.boundary, diphone.sampleCount};
}

std::optional<Half> HalfOutOf(SynthState& s, int current, int next) {
  int d = DiphoneIndex(s, current, next);
  if (d < 0) d = DiphoneIndex(s, current, s.silence);
  if (d < 0) return std::nullopt;
  const DbDiphone& diphone = s.db->diphones[static_cast<std::size_t>(d)];
  return Half{&diphone, 0, diphone.boundary};
}

double PitchAt(const SynthState& s, double t) {
  if (s.pitch.empty()) return s.defaultPitch;
  if (t <= s.pitch.front().at) return s.pitch.front().hz;
  if (t >= s.pitch.back().at) return s.pitch.back().hz;
  const auto after = std::upper_bound(s.pitch.begin(), s.pitch.end(), t,
                                      [](double v, const PitchPoint& p) { return v < p.at; });
  const PitchPoint& b = *after;
  const PitchPoint& a = *(after - 1);
  if (b.at <= a.at) return b.hz;
  return a.hz + (b.hz - a.hz) * (t - a.at) / (b.at - a.at);
}

// The mark of `half` nearest to `position`, with the periods around it.
Grain GrainAt(const SynthState& s, const Half& half, double position) {
  const DbDiphone& d = *half.diphone;
  const uint32_t* marks = s.db->marks.data() + d.firstMark;
  const uint32_t count = d.markCount;
  auto at = [&](uint32_t i) { return static_cast<double>(marks[i] & kMarkPosition); };
  // The marks inside the half; validation guarantees at least one.
  uint32_t lo = 0;
  while (lo < count && (marks[lo] & kMarkPosition) < half.from) ++lo;
  uint32_t hi = lo;
  while (hi < count && (marks[hi] & kMarkPosition) < half.to) ++hi;
  if (lo == hi) {
    lo = lo == count ? count - 1 : lo;
    hi = lo + 1;
  }
  // A mark too near the diphone's edge for a whole period on that side
  // would give a one-sided grain; the next mark inward serves instead.
  auto room = [&](uint32_t i) {
    const double before = i > 0 ? at(i) - at(i - 1) : (i + 1 < count ? at(i + 1) - at(i) : 0.0);
    const double after = i + 1 < count ? at(i + 1) - at(i) : before;
    return at(i) >= before && at(i) + after < d.sampleCount;
  };
  while (hi - lo > 1 && !room(lo)) ++lo;
  while (hi - lo > 1 && !room(hi - 1)) --hi;
  const uint32_t* first = marks + lo;
  const uint32_t* last = marks + hi;
  const uint32_t* it = std::lower_bound(first, last, position, [](uint32_t m, double v) {
    return static_cast<double>(m & kMarkPosition) < v;
  });
  uint32_t i = static_cast<uint32_t>(it - marks);
  if (i == hi) {
    i = hi - 1;
  } else if (i > lo && position - at(i - 1) < at(i) - position) {
    --i;
  }
  Grain g;
  g.diphone = &d;
  g.mark = marks[i] & kMarkPosition;
  g.voiced = (marks[i] & kVoicedMark) != 0;
  const int left = i > 0 ? static_cast<int>(at(i) - at(i - 1)) : 0;
  const int right = i + 1 < count ? static_cast<int>(at(i + 1) - at(i)) : 0;
  g.leftPeriod = left > 0 ? left : (right > 0 ? right : s.unvoicedStep);
  g.rightPeriod = right > 0 ? right : g.leftPeriod;
  return g;
}

void AddGrain(SynthState& s, const Grain& g, double weight, double t, int period) {
  // The window ends inside the diphone's own samples: a grain cut off by
  // the diphone's edge would step from silence to sound and click.
  const auto room = static_cast<int64_t>(g.diphone->sampleCount) - 1 - g.mark;
  const int halfLeft = std::clamp(std::min({g.leftPeriod, period, static_cast<int>(std::min<int64_t>(g.mark, s.maxHalf))}), 1, s.maxHalf);
  const int halfRight = std::clamp(std::min({g.rightPeriod, period, static_cast<int>(std::min<int64_t>(room, s.maxHalf))}), 1, s.maxHalf);
  const int64_t centre = std::llround(t);
  const int64_t needed = centre + halfRight + 1 - s.accumStart;
  if (needed > static_cast<int64_t>(s.accum.size())) s.accum.resize(static_cast<std::size_t>(needed), 0.0f);
  const int16_t* source = s.db->samples.data() + g.diphone->firstSample;
  const int64_t sourceCount = g.diphone->sampleCount;
  for (int k = -halfLeft; k <= halfRight; ++k) {
    const int64_t out = centre + k - s.accumStart;
    const int64_t in = static_cast<int64_t>(g.mark) + k;
    if (out < 0 || in < 0 || in >= sourceCount) continue;
    const double x = k < 0 ? static_cast<double>(k) / halfLeft : static_cast<double>(k) / halfRight;
    const double window = 0.5 + 0.5 * std::cos(M_PI * x);
    s.accum[static_cast<std::size_t>(out)] += static_cast<float>(source[in] * window * weight);
  }
}

// Where in a half of `source` samples the output offset `u` of `output`
// samples falls. A half that is stretched keeps the sound next to its
// phoneme boundary (a burst, a transition) at its own pace and stretches
// the steadier rest towards the middle of the phoneme, so that nothing
// sharp is repeated.
// `held` tells that the position is the far end held because nothing of
// the half is left to stretch.
double SourceOffset(double u, double output, double source, bool boundaryFirst, double transition,
                    bool* held) {
  *held = false;
  if (output <= 0.0) return boundaryFirst ? 0.0 : source;
  u = std::clamp(u, 0.0, output);
  const double kept = std::min(transition, source);
  if (output <= source) return u * source / output;
  // The rest of the output takes the rest of the half; where nothing is
  // left (a short burst) the far end, the middle of the phoneme, is held.
  const double rate = (source - kept) / (output - kept);
  if (boundaryFirst) {
    if (u < kept) return u;
    *held = rate <= 0.0;
    return kept + (u - kept) * rate;
  }
  const double fromEnd = output - u;
  if (fromEnd < kept) return source - fromEnd;
  *held = rate <= 0.0;
  return u * rate;
}

// A grain of unvoiced sound is not taken twice running: a steady hiss
// that is stretched alternates between neighbouring marks instead, which
// keeps a buzz at the mark spacing from being heard.
void AvoidRepeat(SynthState& s, const Half& half, Grain* g) {
  if (g->voiced) {
    s.lastUnvoiced = nullptr;
    return;
  }
  const int16_t* at = s.db->samples.data() + g->diphone->firstSample + g->mark;
  if (at == s.lastUnvoiced) {
    const uint32_t step = static_cast<uint32_t>(s.unvoicedStep);
    if (g->mark + step < half.to) {
      g->mark += step;
    } else if (g->mark >= half.from + step) {
      g->mark -= step;
    }
    at = s.db->samples.data() + g->diphone->firstSample + g->mark;
  }
  s.lastUnvoiced = at;
}

void RenderPhone(SynthState& s, int previous, const Phone& phone, int next) {
  if (phone.end <= phone.start) return;
  const std::optional<Half> a = HalfInto(s, previous, phone.index);
  const std::optional<Half> b = HalfOutOf(s, phone.index, next);
  const double start = static_cast<double>(phone.start);
  const double end = static_cast<double>(phone.end);
  if (!a && !b) {
    s.nextMark = std::max(s.nextMark, end);
    return;
  }
  const double lengthA = a ? a->to - a->from : 0.0;
  const double lengthB = b ? b->to - b->from : 0.0;
  const double mid = !a ? start : !b ? end : start + (end - start) * lengthA / (lengthA + lengthB);
  const double fade = std::min(kJoinFadeSeconds * s.db->rate, 0.25 * (end - start));
  while (s.nextMark < end) {
    const double t = s.nextMark;
    double w = t < mid ? 0.0 : 1.0;
    if (a && b && fade > 0.0) w = std::clamp(0.5 + (t - mid) / (2.0 * fade), 0.0, 1.0);
    if (!a) w = 1.0;
    if (!b) w = 0.0;
    std::optional<Grain> ga;
    std::optional<Grain> gb;
    bool heldA = false;
    bool heldB = false;
    if (w < 1.0) {
      ga = GrainAt(s, *a, a->from + SourceOffset(t - start, mid - start, lengthA, true, s.transition, &heldA));
    }
    if (w > 0.0) {
      gb = GrainAt(s, *b, b->from + SourceOffset(t - mid, end - mid, lengthB, false, s.transition, &heldB));
    }
    if (ga && w < 0.5) AvoidRepeat(s, *a, &*ga);
    if (gb && w >= 0.5) AvoidRepeat(s, *b, &*gb);
    const Grain& dominant = (w < 0.5 && ga) ? *ga : (gb ? *gb : *ga);
    double hop = s.unvoicedStep;
    if (dominant.voiced) hop = s.db->rate / std::clamp(PitchAt(s, t), kMinHz, kMaxHz);
    const int period = static_cast<int>(std::lround(hop));
    // Unvoiced sound held beyond what the half has (the closure of a
    // plosive longer than the recorded one) is silence, not a repeated
    // burst.
    if (ga && !(heldA && !ga->voiced)) AddGrain(s, *ga, 1.0 - w, t, period);
    if (gb && !(heldB && !gb->voiced)) AddGrain(s, *gb, w, t, period);
    s.nextMark += hop;
  }
}

// Moves the samples before `upTo` (utterance samples) to the output.
void Finalize(SynthState& s, int64_t upTo) {
  if (upTo <= s.accumStart) return;
  const auto count = static_cast<std::size_t>(upTo - s.accumStart);
  if (s.accum.size() < count) s.accum.resize(count, 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    const double v = std::clamp(static_cast<double>(s.accum[i]) * s.volume, -32768.0, 32767.0);
    s.ready.push_back(static_cast<int16_t>(std::lround(v)));
  }
  s.accum.erase(s.accum.begin(), s.accum.begin() + static_cast<std::ptrdiff_t>(count));
  s.accumStart = upTo;
}

void Pump(SynthState& s, bool flushing) {
  const double rate = s.db->rate;
  while (!s.pending.empty()) {
    const Phone phone = s.pending.front();
    int next = s.silence;
    if (s.pending.size() >= 2) {
      next = s.pending[1].index;
    } else if (!flushing) {
      break;
    }
    if (!flushing) {
      const bool pitchKnown = !s.pitch.empty() && s.pitch.back().at >= static_cast<double>(phone.end);
      const bool waitedEnough =
          static_cast<double>(s.pending.back().end - phone.start) > kMaxWaitSeconds * rate;
      if (!pitchKnown && !waitedEnough) break;
    }
    RenderPhone(s, s.previous, phone, next);
    s.previous = phone.index;
    s.pending.erase(s.pending.begin());
    Finalize(s, static_cast<int64_t>(std::floor(s.nextMark)) - s.maxHalf - 1);
  }
  if (flushing) {
    const auto end = static_cast<int64_t>(std::llround(s.elapsedMs * rate / 1000.0));
    Finalize(s, end);
    StartUtterance(s);
  }
  // Pitch points long passed are dropped; one before the next mark stays
  // for the interpolation.
  if (s.pitch.size() > 256) {
    auto keep = std::upper_bound(s.pitch.begin(), s.pitch.end(), s.nextMark,
                                 [](double v, const PitchPoint& p) { return v < p.at; });
    if (keep != s.pitch.begin()) --keep;
    s.pitch.erase(s.pitch.begin(), keep);
  }
}

bool ParseNumber(std::string_view text, double* value) {
  if (text.empty() || text.size() > 32) return false;
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool AddPhoneLine(SynthState& s, std::string_view line) {
  const std::vector<std::string_view> f = Fields(line);
  if (f.empty()) return true;
  double ms = 0.0;
  if (f.size() < 2 || !ParseNumber(f[1], &ms) || ms < 0.0 || f.size() % 2 != 0) {
    Raise(s, kErrorBadLine, "bad phoneme line: " + std::string(line.substr(0, 80)));
    return false;
  }
  std::vector<std::pair<double, double>> targets;
  for (std::size_t i = 2; i + 1 < f.size(); i += 2) {
    double position = 0.0;
    double hz = 0.0;
    if (!ParseNumber(f[i], &position) || !ParseNumber(f[i + 1], &hz) || hz <= 0.0) {
      Raise(s, kErrorBadLine, "bad pitch target: " + std::string(line.substr(0, 80)));
      return false;
    }
    targets.emplace_back(std::clamp(position, 0.0, 100.0), std::clamp(hz, kMinHz, kMaxHz));
  }
  int index = FindPhoneme(*s.db, f[0]);
  bool accepted = true;
  if (index < 0) {
    if (!s.noError) {
      Raise(s, kErrorUnknownPhoneme, "unknown phoneme " + std::string(f[0].substr(0, 16)));
      accepted = false;
    }
    index = s.silence;
  }
  const double rate = s.db->rate;
  Phone phone;
  phone.index = index;
  phone.start = std::llround(s.elapsedMs * rate / 1000.0);
  s.elapsedMs += std::min(ms, kMaxPhoneMs);
  phone.end = std::llround(s.elapsedMs * rate / 1000.0);
  for (const auto& [position, hz] : targets) {
    const PitchPoint point{static_cast<double>(phone.start) +
                               position / 100.0 * static_cast<double>(phone.end - phone.start),
                           hz};
    auto at = std::upper_bound(s.pitch.begin(), s.pitch.end(), point.at,
                               [](double v, const PitchPoint& p) { return v < p.at; });
    s.pitch.insert(at, point);
  }
  s.pending.push_back(phone);
  return accepted;
}

}  // namespace

Synth::Synth() : s_(std::make_unique<SynthState>()) {}
Synth::~Synth() = default;

void Synth::Open(std::shared_ptr<const VoiceDb> db) {
  const bool noError = s_->noError;
  const float volume = s_->volume;
  s_ = std::make_unique<SynthState>();
  s_->noError = noError;
  s_->volume = volume;
  s_->db = std::move(db);
  const VoiceDb& v = *s_->db;
  const std::size_t n = v.phonemes.size();
  s_->diphoneAt.assign(n * n, -1);
  for (std::size_t i = 0; i < v.diphones.size(); ++i) {
    s_->diphoneAt[v.diphones[i].left * n + v.diphones[i].right] = static_cast<int>(i);
  }
  s_->silence = FindPhoneme(v, "_");
  s_->unvoicedStep = std::max(1, static_cast<int>(std::lround(v.rate * kUnvoicedMarkSeconds)));
  s_->maxHalf = static_cast<int>(v.rate / 50);
  s_->transition = v.rate * kTransitionSeconds;
  double sum = 0.0;
  int count = 0;
  for (const DbDiphone& d : v.diphones) {
    for (uint32_t m = 1; m < d.markCount; ++m) {
      const uint32_t a = v.marks[d.firstMark + m - 1];
      const uint32_t b = v.marks[d.firstMark + m];
      if ((a & kVoicedMark) && (b & kVoicedMark)) {
        sum += static_cast<double>(v.rate) / ((b & kMarkPosition) - (a & kMarkPosition));
        ++count;
      }
    }
  }
  if (count > 0) s_->defaultPitch = std::clamp(sum / count, kMinHz, kMaxHz);
  StartUtterance(*s_);
}

void Synth::Close() {
  const bool noError = s_->noError;
  s_ = std::make_unique<SynthState>();
  s_->noError = noError;
}

bool Synth::IsOpen() const { return s_->db != nullptr; }

bool Synth::Write(std::string_view line) {
  if (!s_->db) {
    Raise(*s_, kErrorNoDatabase, "no voice database");
    return false;
  }
  const std::size_t comment = line.find(';');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  const std::size_t hash = line.find('#');
  const bool flush = hash != std::string_view::npos;
  if (flush) line = line.substr(0, hash);
  const bool accepted = AddPhoneLine(*s_, line);
  Pump(*s_, flush);
  return accepted;
}

void Synth::Flush() {
  if (s_->db) Pump(*s_, true);
}

int Synth::Read(int16_t* out, int wanted) {
  if (wanted <= 0 || out == nullptr) return 0;
  const std::size_t available = s_->ready.size() - s_->readPos;
  const std::size_t n = std::min(available, static_cast<std::size_t>(wanted));
  std::copy_n(s_->ready.begin() + static_cast<std::ptrdiff_t>(s_->readPos), n, out);
  s_->readPos += n;
  if (s_->readPos == s_->ready.size()) {
    s_->ready.clear();
    s_->readPos = 0;
  } else if (s_->readPos > 65536) {
    s_->ready.erase(s_->ready.begin(), s_->ready.begin() + static_cast<std::ptrdiff_t>(s_->readPos));
    s_->readPos = 0;
  }
  return static_cast<int>(n);
}

std::size_t Synth::Ready() const { return s_->ready.size() - s_->readPos; }

void Synth::Reset() {
  s_->ready.clear();
  s_->readPos = 0;
  s_->error = kNoError;
  s_->errorText.clear();
  if (s_->db) StartUtterance(*s_);
}

void Synth::SetNoError(bool on) { s_->noError = on; }
bool Synth::NoError() const { return s_->noError; }
void Synth::SetVolume(float ratio) { s_->volume = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 16.0f) : 1.0f; }
float Synth::Volume() const { return s_->volume; }
int Synth::LastError() const { return s_->error; }
const std::string& Synth::LastErrorText() const { return s_->errorText; }
void Synth::ClearError() {
  s_->error = kNoError;
  s_->errorText.clear();
}
int Synth::Rate() const { return s_->db ? static_cast<int>(s_->db->rate) : 16000; }
double Synth::DefaultPitch() const { return s_->defaultPitch; }

}  // namespace mbr
