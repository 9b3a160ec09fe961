/*
 * Builds sounds sample by sample at kSampleRate. AddTone is the one oscillator: AddBell and
 * AddNote call it once per partial or harmonic, and AddNoise adds seeded noise. All of them add
 * into an existing Signal and stop at its end rather than grow it, and each passes its level
 * through EnvelopeAt. The filters return new signals, and ToPcm8 is the last step, turning a
 * finished signal into bytes.
 */
#include "assets/synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRelease = 0.004;

// Rounds to the nearest sample and clamps negative times to 0: 0.1 s is sample 2205.
size_t SampleAt(double seconds) {
  return static_cast<size_t>(std::max(0.0, std::round(seconds * kSampleRate)));
}

// A linear rise over attack, then exponential decay counted from attack; in the last kRelease (4
// ms) before length the level is also ramped linearly down to 0. An attack of 0 skips the rise,
// since t is never below 0.
double EnvelopeAt(const Envelope& envelope, double t, double length) {
  double level =
      t < envelope.attack ? t / envelope.attack : std::exp(-(t - envelope.attack) / envelope.decay);
  double left = length - t;
  if (left < kRelease) level *= std::max(0.0, left / kRelease);
  return level;
}

// A biquad section (the cookbook's band-pass with constant peak gain).
struct Biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  void SetBandPass(double frequency, double q) {
    // The centre is capped at 0.45 of the rate (9,922.5 Hz), and every coefficient is divided by
    // a0 so that Step needs no a0.
    double w = kTwoPi * std::min(frequency, kSampleRate * 0.45) / kSampleRate;
    double alpha = std::sin(w) / (2 * q);
    double a0 = 1 + alpha;
    b0 = alpha / a0;
    b1 = 0;
    b2 = -alpha / a0;
    a1 = -2 * std::cos(w) / a0;
    a2 = (1 - alpha) / a0;
  }
  // Direct form I; the stored inputs and outputs survive SetBandPass, so the coefficients can
  // change mid-signal without restarting the filter.
  double Step(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

Signal Silence(double seconds) {
  return Signal(SampleAt(seconds), 0.0f);
}

void AddTone(Signal& signal, double start, double length, double f0, double f1, double amplitude,
             Envelope envelope) {
  size_t first = SampleAt(start), count = SampleAt(length);
  // Phase is accumulated from the momentary frequency, so the glide has no jumps: with f0 200 and
  // f1 800 the tone is at 400 Hz halfway through.
  double phase = 0;
  for (size_t i = 0; i < count && first + i < signal.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double f = f0 * std::pow(f1 / f0, t / length);
    phase += kTwoPi * f / kSampleRate;
    signal[first + i] +=
        static_cast<float>(amplitude * EnvelopeAt(envelope, t, length) * std::sin(phase));
  }
}

void AddBell(Signal& signal, double start, double length, double frequency, double amplitude,
             double decay) {
  struct Partial {
    double ratio, level, life;
  };
  // Partials of a small struck bar: the first overtones lie well away from
  // the harmonic series, which is what makes it ring rather than hum.
  static constexpr Partial kPartials[] = {
      {1.0, 1.0, 1.0}, {2.76, 0.35, 0.45}, {5.40, 0.15, 0.25}, {8.93, 0.06, 0.12}};
  for (const Partial& p : kPartials) {
    // A 2,000 Hz bell keeps only its 1.0 and 2.76 partials, since 5.40 would give 10,800 Hz.
    if (frequency * p.ratio > kSampleRate * 0.45) continue;
    AddTone(signal, start, length, frequency * p.ratio, frequency * p.ratio, amplitude * p.level,
            {0.002, decay * p.life});
  }
}

void AddNote(Signal& signal, double start, double length, double frequency, double amplitude,
             Envelope envelope, double brightness) {
  double level = 1;
  // Harmonic h gets amplitude brightness^(h-1) (0.3 gives 1, 0.3, 0.09…) and decay divided by 1 +
  // 0.3(h-1); break, since every higher harmonic is over the limit too.
  for (int32_t harmonic = 1; harmonic <= 5; ++harmonic) {
    if (frequency * harmonic > kSampleRate * 0.45) break;
    AddTone(signal, start, length, frequency * harmonic, frequency * harmonic, amplitude * level,
            {envelope.attack, envelope.decay / (1 + 0.3 * (harmonic - 1))});
    level *= brightness;
  }
}

void AddNoise(Signal& signal, double start, double length, double amplitude, Envelope envelope,
              uint32_t seed) {
  size_t first = SampleAt(start), count = SampleAt(length);
  // Xorshift from a seeded state, so one seed always gives the same noise; white maps the state
  // onto [-1, 1).
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < count && first + i < signal.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    double white = static_cast<double>(state) / 4294967296.0 * 2 - 1;
    double t = static_cast<double>(i) / kSampleRate;
    signal[first + i] += static_cast<float>(amplitude * EnvelopeAt(envelope, t, length) * white);
  }
}

Signal LowPass(const Signal& signal, double cutoff) {
  // Two one-pole stages, for a gentle 12 dB slope.
  double k = 1 - std::exp(-kTwoPi * cutoff / kSampleRate);
  Signal out(signal.size());
  // Each stage moves k of the way towards its input per sample, starting from 0; a cutoff of 1,000
  // Hz gives k ≈ 0.248.
  double a = 0, b = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    a += k * (signal[i] - a);
    b += k * (a - b);
    out[i] = static_cast<float>(b);
  }
  return out;
}

Signal HighPass(const Signal& signal, double cutoff) {
  Signal low = LowPass(signal, cutoff);
  Signal out(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) out[i] = signal[i] - low[i];
  return out;
}

Signal BandPass(const Signal& signal, const std::function<double(double)>& centre, double q) {
  Signal out(signal.size());
  Biquad first, second;
  for (size_t i = 0; i < signal.size(); ++i) {
    // New coefficients once every 32 samples (about 1.45 ms); both sections get the same setting.
    if (i % 32 == 0) {
      double f = centre(static_cast<double>(i) / kSampleRate);
      first.SetBandPass(f, q);
      second.SetBandPass(f, q);
    }
    out[i] = static_cast<float>(second.Step(first.Step(signal[i])));
  }
  return out;
}

void Mix(Signal& into, const Signal& other, double gain, double start) {
  size_t first = SampleAt(start);
  for (size_t i = 0; i < other.size() && first + i < into.size(); ++i)
    into[first + i] += static_cast<float>(gain * other[i]);
}

std::vector<uint8_t> ToPcm8(const Signal& signal, int32_t peak) {
  std::vector<uint8_t> out(signal.size(), 128);
  // An empty or all-zero signal returns silence at once, which also keeps scale from dividing by
  // zero.
  if (signal.empty()) return out;
  float loudest = 0;
  for (float s : signal) loudest = std::max(loudest, std::fabs(s));
  if (loudest <= 0) return out;
  const double scale = peak / static_cast<double>(loudest);
  // 66 samples, or half the signal if shorter. With peak 100 and loudest 0.5 the scale is 200, so
  // 0.25 becomes 178 outside the fades.
  const size_t fade = std::min(SampleAt(0.003), signal.size() / 2);
  for (size_t i = 0; i < signal.size(); ++i) {
    double gain = 1;
    if (i < fade) gain = static_cast<double>(i) / fade;
    size_t fromEnd = signal.size() - 1 - i;
    if (fromEnd < fade) gain = std::min(gain, static_cast<double>(fromEnd) / fade);
    long value = std::lround(128 + signal[i] * scale * gain);
    out[i] = static_cast<uint8_t>(std::clamp(value, 1L, 254L));
  }
  // Needed when fade is 0, as for a one-sample signal, where no ramp brings the ends to 128.
  out.front() = 128;
  out.back() = 128;
  return out;
}
