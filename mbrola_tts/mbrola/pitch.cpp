#include "mbrola_tts/mbrola/pitch.h"

#include <algorithm>
#include <cmath>

#include "mbrola_tts/mbrola/voice_db.h"

namespace mbr {

namespace {

// Below this level (about -50 dB of full scale) a stretch counts as silence.
constexpr double kQuietRms = 100.0;
// A lag whose normalised correlation reaches this is a period.
constexpr double kVoicedCorrelation = 0.6;
// The lowest pitch the marks look for: two of its periods fit the 30 ms
// analysis frame.
constexpr double kMarkMinHz = 75.0;

}  // namespace

double EstimateF0(const int16_t* samples, std::size_t count, int rate, double minHz, double maxHz) {
  const auto minLag = static_cast<std::size_t>(rate / maxHz);
  const auto maxLag = static_cast<std::size_t>(rate / minHz);
  if (count < maxLag * 2 || minLag < 2) return 0.0;
  double energy = 0.0;
  for (std::size_t i = 0; i < count; ++i) energy += static_cast<double>(samples[i]) * samples[i];
  if (std::sqrt(energy / static_cast<double>(count)) < kQuietRms) return 0.0;
  // Lags run to maxLag + 1 (the neighbours of the last lag refine the
  // peak), so the window stops that far short of the end.
  const std::size_t window = count - maxLag - 1;
  std::vector<double> score(maxLag + 2, 0.0);
  double best = 0.0;
  for (std::size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double cross = 0.0;
    double e0 = 0.0;
    double e1 = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
      const double a = samples[i];
      const double b = samples[i + lag];
      cross += a * b;
      e0 += a * a;
      e1 += b * b;
    }
    score[lag] = (e0 > 0 && e1 > 0) ? cross / std::sqrt(e0 * e1) : 0.0;
    if (lag >= minLag && lag <= maxLag) best = std::max(best, score[lag]);
  }
  if (best < kVoicedCorrelation) return 0.0;
  // The shortest lag close to the best is the period; longer ones are its
  // multiples.
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    if (score[lag] < best * 0.9 || score[lag] < score[lag - 1] || score[lag] < score[lag + 1]) continue;
    const double a = score[lag - 1];
    const double b = score[lag];
    const double c = score[lag + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
  }
  return 0.0;
}

std::vector<uint32_t> PitchMarks(const int16_t* samples, std::size_t count, int rate) {
  std::vector<uint32_t> marks;
  if (count == 0) return marks;
  const auto frame = static_cast<std::size_t>(rate * 0.030);
  const auto hop = static_cast<std::size_t>(rate * 0.005);
  const auto unvoicedStep = static_cast<std::size_t>(rate * kUnvoicedMarkSeconds);
  const auto minGap = static_cast<std::size_t>(rate / 1000);
  // The voicing and period of each hop, from a frame centred on it.
  std::vector<double> f0((count + hop - 1) / hop, 0.0);
  for (std::size_t k = 0; k < f0.size(); ++k) {
    const std::size_t centre = k * hop + hop / 2;
    // Near the end the frame keeps its length and reaches back instead.
    std::size_t begin = centre > frame / 2 ? centre - frame / 2 : 0;
    if (count >= frame) begin = std::min(begin, count - frame);
    const std::size_t end = std::min(count, begin + frame);
    f0[k] = EstimateF0(samples + begin, end - begin, rate, kMarkMinHz);
  }
  // A lightly smoothed copy to find the peaks on, so that a noisy sample
  // does not move a mark.
  std::vector<double> smooth(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t a = i > 0 ? i - 1 : i;
    const std::size_t b = i + 1 < count ? i + 1 : i;
    smooth[i] = 0.25 * samples[a] + 0.5 * samples[i] + 0.25 * samples[b];
  }
  auto peak = [&](std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from; i < to && i < count; ++i) {
      if (smooth[i] > smooth[best]) best = i;
    }
    return best;
  };
  std::size_t cursor = 0;
  bool lastVoiced = false;
  std::size_t last = 0;
  while (cursor < count) {
    const double hz = f0[std::min(cursor / hop, f0.size() - 1)];
    std::size_t at;
    bool voiced = hz > 0.0;
    if (voiced) {
      const auto period = static_cast<std::size_t>(rate / hz);
      if (lastVoiced) {
        const std::size_t from = last + period * 8 / 10;
        at = peak(from, last + period * 12 / 10 + 1);
      } else {
        at = peak(cursor, cursor + period);
      }
      if (at >= count) break;
      cursor = at + period * 8 / 10;
    } else {
      at = cursor;
      cursor += unvoicedStep;
    }
    if (!marks.empty() && at < last + minGap) {
      if (cursor <= last) cursor = last + minGap;
      continue;
    }
    marks.push_back(static_cast<uint32_t>(at) | (voiced ? kVoicedMark : 0u));
    last = at;
    lastVoiced = voiced;
  }
  return marks;
}

std::vector<double> PitchTrack(const int16_t* samples, std::size_t count, int rate) {
  std::vector<double> track;
  if (rate <= 0) return track;
  const auto step = static_cast<std::size_t>(rate * kTrackStepSeconds);
  const auto frame = static_cast<std::size_t>(rate * 0.040);
  for (std::size_t centre = step / 2; centre < count; centre += step) {
    const std::size_t begin = centre > frame / 2 ? centre - frame / 2 : 0;
    const std::size_t end = std::min(count, begin + frame);
    track.push_back(EstimateF0(samples + begin, end - begin, rate, 60.0, 400.0));
  }
  return track;
}

namespace {

double Semitones(double from, double to) {
  return from > 0.0 && to > 0.0 ? 12.0 * std::log2(to / from) : 0.0;
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

Intonation MeasureIntonation(const int16_t* samples, std::size_t count, int rate) {
  Intonation out;
  std::vector<double> voiced;
  for (const double hz : PitchTrack(samples, count, rate)) {
    if (hz > 0.0) voiced.push_back(hz);
  }
  const double roughMedian = MedianOf(voiced);
  std::erase_if(voiced, [&](double hz) { return std::fabs(Semitones(roughMedian, hz)) >= 12.0; });
  out.voicedFrames = static_cast<int>(voiced.size());
  if (voiced.size() < 6) return out;
  out.medianHz = MedianOf(voiced);
  out.rangeSemitones = Semitones(Percentile(voiced, 0.05), Percentile(voiced, 0.95));
  const std::size_t third = voiced.size() / 3;
  const std::vector<double> first(voiced.begin(), voiced.begin() + static_cast<std::ptrdiff_t>(third));
  const std::vector<double> last(voiced.end() - static_cast<std::ptrdiff_t>(third), voiced.end());
  out.fallSemitones = Semitones(MedianOf(last), MedianOf(first));
  // The end, and the lowest 50 ms median of the 600 ms before it.
  constexpr std::size_t kEnd = 5;
  constexpr std::size_t kBefore = 60;
  const std::vector<double> end(voiced.end() - kEnd, voiced.end());
  const std::size_t stop = voiced.size() - kEnd;
  const std::size_t from = stop > kBefore ? stop - kBefore : 0;
  double lowest = 0.0;
  for (std::size_t i = from; i + kEnd <= stop; ++i) {
    const double m = MedianOf(std::vector<double>(voiced.begin() + static_cast<std::ptrdiff_t>(i),
                                                   voiced.begin() + static_cast<std::ptrdiff_t>(i + kEnd)));
    if (lowest == 0.0 || m < lowest) lowest = m;
  }
  out.finalRiseSemitones = lowest > 0.0 ? Semitones(lowest, MedianOf(end)) : 0.0;
  return out;
}

}  // namespace mbr
