// Measures of recorded speech for the tests of the voice data: how much of
// a sound is voiced, and where the first formant of its vowel lies. Samples
// are 8-bit unsigned mono, as the voice database holds them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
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

}  // namespace voice_analysis
