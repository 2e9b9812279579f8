// Measures of recorded speech for the tests of the voice data and the
// voice's benchmark: how much of a sound is voiced, where the first formant
// of its vowel lies, its pitch, how long it speaks, and how its pieces are
// joined. Samples are 8-bit unsigned mono, as the voice database holds them,
// or centred values from -1 to 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <numbers>
#include <string_view>
#include <vector>

namespace voice_analysis {

inline std::vector<double> Centered(std::string_view samples) {
  std::vector<double> x;
  for (const char c : samples) x.push_back((static_cast<unsigned char>(c) - 128.0) / 128.0);
  return x;
}

// A 31-tap windowed-sinc low-pass filter: voicing shows below `cutoff` Hz,
// where a fricative's or a burst's noise has little energy.
inline std::vector<double> LowPass(const std::vector<double>& x, int rate, double cutoff) {
  constexpr int kTaps = 31, kMiddle = kTaps / 2;
  std::vector<double> h(kTaps);
  double gain = 0;
  for (int k = 0; k < kTaps; ++k) {
    const int t = k - kMiddle;
    const double w = 2 * std::numbers::pi * cutoff / rate;
    const double sinc = t == 0 ? w / std::numbers::pi : std::sin(w * t) / (std::numbers::pi * t);
    h[k] = sinc * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * k / (kTaps - 1)));
    gain += h[k];
  }
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (int k = 0; k < kTaps; ++k) {
      const auto j = static_cast<long>(i) + kMiddle - k;
      if (j >= 0 && j < static_cast<long>(x.size())) y[i] += h[k] / gain * x[static_cast<std::size_t>(j)];
    }
  }
  return y;
}

struct Frame {
  double rms = 0;
  double periodicity = 0;  // the normalised autocorrelation's peak
};

// The frame [from, to) of `x`: its level, and how periodic it is at a pitch
// from 70 to 400 Hz (lags up to half the frame, so that at least two
// periods are compared).
inline Frame Measure(const std::vector<double>& x, std::size_t from, std::size_t to, int rate) {
  Frame frame;
  if (to <= from) return frame;
  double mean = 0;
  for (std::size_t i = from; i < to; ++i) mean += x[i];
  mean /= static_cast<double>(to - from);
  double energy = 0;
  for (std::size_t i = from; i < to; ++i) energy += (x[i] - mean) * (x[i] - mean);
  frame.rms = std::sqrt(energy / static_cast<double>(to - from));
  for (std::size_t lag = static_cast<std::size_t>(rate / 400);
       lag <= static_cast<std::size_t>(rate / 70) && 2 * lag <= to - from; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i + lag < to; ++i) {
      const double a = x[i] - mean, b = x[i + lag] - mean;
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    if (xx > 0 && yy > 0) frame.periodicity = std::max(frame.periodicity, xy / std::sqrt(xx * yy));
  }
  return frame;
}

constexpr double kVoiceCutoff = 900;
constexpr double kVoicedPeriodicity = 0.5;
constexpr double kVoicedLevel = 0.02;  // about -34 dB of full scale, below 900 Hz

// Milliseconds of voiced sound: each 10 ms slice is judged by the 40 ms
// around it, voiced when it is periodic at a speaking pitch and loud
// enough below 900 Hz.
inline double VoicedMilliseconds(std::string_view samples, int rate) {
  const std::vector<double> x = LowPass(Centered(samples), rate, kVoiceCutoff);
  const std::size_t slice = static_cast<std::size_t>(rate / 100), reach = static_cast<std::size_t>(rate / 50);
  double voiced = 0;
  for (std::size_t start = 0; start < x.size(); start += slice) {
    const std::size_t end = std::min(x.size(), start + slice), centre = (start + end) / 2;
    const Frame f = Measure(x, centre > reach ? centre - reach : 0, std::min(x.size(), centre + reach), rate);
    if (f.rms >= kVoicedLevel && f.periodicity >= kVoicedPeriodicity) {
      voiced += static_cast<double>(end - start) * 1000.0 / rate;
    }
  }
  return voiced;
}

// The first peak above 150 Hz of the 12th-order LPC envelope of one frame.
inline double FramePeak(const std::vector<double>& x, std::size_t from, std::size_t to, int rate) {
  constexpr int kOrder = 12;
  std::vector<double> w;
  for (std::size_t i = from; i < to; ++i) {
    const double emphasised = x[i] - (i > from ? 0.9 * x[i - 1] : 0.0);
    const double position = static_cast<double>(i - from) / static_cast<double>(to - from - 1);
    w.push_back(emphasised * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * position)));
  }
  std::vector<double> r(kOrder + 1, 0.0);
  for (int k = 0; k <= kOrder; ++k) {
    for (std::size_t i = static_cast<std::size_t>(k); i < w.size(); ++i) r[k] += w[i] * w[i - k];
  }
  if (r[0] <= 0) return 0;
  // Levinson-Durbin: the prediction polynomial a[0..kOrder].
  std::vector<double> a(kOrder + 1, 0.0);
  a[0] = 1;
  double error = r[0];
  for (int i = 1; i <= kOrder && error > 0; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / error;
    const std::vector<double> previous = a;
    for (int j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
    a[i] = k;
    error *= 1 - k * k;
  }
  const auto envelope = [&a, rate](double hz) {
    double re = 0, im = 0;
    for (int k = 0; k <= kOrder; ++k) {
      const double t = 2 * std::numbers::pi * hz * k / rate;
      re += a[k] * std::cos(t);
      im -= a[k] * std::sin(t);
    }
    return 1.0 / (re * re + im * im);
  };
  constexpr double kStep = 5;
  double before = envelope(150), here = envelope(150 + kStep);
  for (double hz = 150 + 2 * kStep; hz < 1400; hz += kStep) {
    const double next = envelope(hz);
    if (here > before && here >= next) return hz - kStep;
    before = here;
    here = next;
  }
  return 0;
}

// The first formant of a segment's vowel: the median over its loud voiced
// 30 ms frames (at least half the loudest frame's level) of the LPC
// envelope's first peak. 0 when no frame is voiced.
inline double FirstFormant(std::string_view samples, int rate) {
  const std::vector<double> x = Centered(samples);
  const std::vector<double> low = LowPass(x, rate, kVoiceCutoff);
  const std::size_t length = static_cast<std::size_t>(rate * 3 / 100), hop = static_cast<std::size_t>(rate / 100);
  std::vector<std::pair<double, std::size_t>> voiced;
  double loudest = 0;
  for (std::size_t from = 0; from + length <= x.size(); from += hop) {
    const Frame f = Measure(low, from, from + length, rate);
    if (f.rms < kVoicedLevel || f.periodicity < kVoicedPeriodicity) continue;
    voiced.emplace_back(f.rms, from);
    loudest = std::max(loudest, f.rms);
  }
  std::vector<double> peaks;
  for (const auto& [rms, from] : voiced) {
    if (rms < loudest / 2) continue;
    const double peak = FramePeak(x, from, from + length, rate);
    if (peak > 0) peaks.push_back(peak);
  }
  if (peaks.empty()) return 0;
  std::sort(peaks.begin(), peaks.end());
  return peaks[peaks.size() / 2];
}

// ---- Pitch, pace and joins ----

inline std::vector<double> From16Bit(std::string_view bytes) {
  std::vector<double> x;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    x.push_back(v / 32768.0);
  }
  return x;
}
inline std::vector<double> FromShorts(const std::vector<int16_t>& samples) {
  std::vector<double> x;
  for (const int16_t v : samples) x.push_back(v / 32768.0);
  return x;
}

// Seconds of speech: 10 ms frames whose level is above 1 % of full scale,
// so that pauses, the silence between syllables and the closure of a stop
// are left out.
inline double SpeechSeconds(const std::vector<double>& x, int rate) {
  const auto frame = static_cast<std::size_t>(rate / 100);
  std::size_t loud = 0;
  for (std::size_t from = 0; frame > 0 && from + frame <= x.size(); from += frame) {
    double energy = 0;
    for (std::size_t i = from; i < from + frame; ++i) energy += x[i] * x[i];
    if (std::sqrt(energy / static_cast<double>(frame)) > 0.01) ++loud;
  }
  return static_cast<double>(loud) / 100.0;
}

// The pitch of the voiced stretch [from, to) of `low` (a signal low-passed
// below 900 Hz) in Hz, 0 when it is not voiced. The period is the shortest
// lag whose correlation comes near the best one, so that a pitch is not
// taken for its half.
inline double Pitch(const std::vector<double>& low, std::size_t from, std::size_t to, int rate) {
  to = std::min(to, low.size());
  if (to <= from) return 0;
  const Frame f = Measure(low, from, to, rate);
  if (f.rms < kVoicedLevel || f.periodicity < kVoicedPeriodicity) return 0;
  double mean = 0;
  for (std::size_t i = from; i < to; ++i) mean += low[i];
  mean /= static_cast<double>(to - from);
  std::vector<double> r;
  const auto shortest = static_cast<std::size_t>(rate / 400), longest = static_cast<std::size_t>(rate / 70);
  for (std::size_t lag = shortest; lag <= longest && 2 * lag <= to - from; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i + lag < to; ++i) {
      const double a = low[i] - mean, b = low[i + lag] - mean;
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    r.push_back(xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0);
  }
  if (r.size() < 3) return 0;
  const double best = *std::max_element(r.begin(), r.end());
  for (std::size_t k = 1; k + 1 < r.size(); ++k) {
    if (r[k] >= 0.9 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1]) {
      // A parabola through the peak and its neighbours places it between lags.
      const double d = r[k - 1] - 2 * r[k] + r[k + 1];
      const double shift = d != 0 ? 0.5 * (r[k - 1] - r[k + 1]) / d : 0.0;
      return rate / (static_cast<double>(shortest + k) + shift);
    }
  }
  return 0;
}

inline double Semitones(double fromHz, double toHz) { return 12.0 * std::log2(toHz / fromHz); }

// The pitch of each voiced 30 ms frame of a sound, 10 ms apart.
inline std::vector<double> PitchTrack(std::string_view samples, int rate) {
  const std::vector<double> low = LowPass(Centered(samples), rate, kVoiceCutoff);
  const auto length = static_cast<std::size_t>(rate * 3 / 100), hop = static_cast<std::size_t>(rate / 100);
  std::vector<double> track;
  for (std::size_t from = 0; from + length <= low.size(); from += hop) {
    const double hz = Pitch(low, from, from + length, rate);
    if (hz > 0) track.push_back(hz);
  }
  return track;
}

// How far the pitch of a sound moves, in semitones: from its 10th to its
// 90th percentile over the voiced frames (0 with fewer than three).
inline double PitchSpread(std::string_view samples, int rate) {
  std::vector<double> track = PitchTrack(samples, rate);
  if (track.size() < 3) return 0;
  std::sort(track.begin(), track.end());
  const double low = track[track.size() / 10], high = track[track.size() - 1 - track.size() / 10];
  return Semitones(low, high);
}

// A piece of synthesized speech: samples [begin, end).
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The pitch steps, in semitones and without sign, from the last 30 ms of
// each piece to the first 30 ms of the next one that starts where it ends,
// where both are voiced.
inline std::vector<double> PitchStepsAtJoins(const std::vector<double>& x, const std::vector<Stretch>& pieces,
                                             int rate) {
  const std::vector<double> low = LowPass(x, rate, kVoiceCutoff);
  const auto window = static_cast<std::size_t>(rate * 3 / 100);
  std::vector<double> steps;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Stretch& a = pieces[i - 1];
    const Stretch& b = pieces[i];
    if (a.end != b.begin) continue;
    const double before = Pitch(low, std::max(a.begin, a.end > window ? a.end - window : 0), a.end, rate);
    const double after = Pitch(low, b.begin, std::min(b.end, b.begin + window), rate);
    if (before > 0 && after > 0) steps.push_back(std::abs(Semitones(before, after)));
  }
  return steps;
}

// How far the pitch falls inside each voiced piece, first 30 ms against
// last 30 ms, in semitones on average (positive: falling).
inline double MeanFallInside(const std::vector<double>& x, const std::vector<Stretch>& pieces, int rate) {
  const std::vector<double> low = LowPass(x, rate, kVoiceCutoff);
  const auto window = static_cast<std::size_t>(rate * 3 / 100);
  double sum = 0;
  int count = 0;
  for (const Stretch& p : pieces) {
    if (p.end - p.begin < 2 * window) continue;
    const double first = Pitch(low, p.begin, p.begin + window, rate);
    const double last = Pitch(low, p.end - window, p.end, rate);
    if (first > 0 && last > 0) {
      sum += Semitones(last, first);
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A step between neighbouring samples larger than this (of 256 levels) is
// heard as a click when nothing around it moves as fast.
constexpr int kLargeStep = 24;

struct StepRates {
  double atJoins = 0;    // share of the joins whose step is large
  double elsewhere = 0;  // share of the other sample steps that are large
};

// How often the step across a join (the last sample of a piece to the
// first of the next one starting there) is large, against how often any
// other step between neighbouring samples is.
inline StepRates LargeStepRates(const std::vector<double>& x, const std::vector<Stretch>& pieces) {
  std::vector<bool> join(x.size(), false);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].begin == pieces[i - 1].end && pieces[i].begin > 0 && pieces[i].begin < x.size()) {
      join[pieces[i].begin] = true;
    }
  }
  const double large = kLargeStep / 128.0;
  std::size_t joins = 0, joinsLarge = 0, others = 0, othersLarge = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const bool isLarge = std::abs(x[i] - x[i - 1]) > large;
    if (join[i]) {
      ++joins;
      joinsLarge += isLarge ? 1 : 0;
    } else {
      ++others;
      othersLarge += isLarge ? 1 : 0;
    }
  }
  StepRates rates;
  if (joins > 0) rates.atJoins = static_cast<double>(joinsLarge) / static_cast<double>(joins);
  if (others > 0) rates.elsewhere = static_cast<double>(othersLarge) / static_cast<double>(others);
  return rates;
}

}  // namespace voice_analysis
