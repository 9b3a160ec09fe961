#pragma once
// Sound synthesis for the effects: a signal is a list of floating-point
// samples at 22,050 a second, built by adding struck tones, bells and
// shaped noise, filtered, and finally turned into the 8-bit samples the game
// plays. Nothing is random: noise comes from a seeded generator, so every
// build makes the same sounds.

#include <cstdint>
#include <functional>
#include <vector>

using Signal = std::vector<float>;

constexpr double kSampleRate = 22050.0;

Signal Silence(double seconds);

// An envelope: a rise over `attack` seconds, then an exponential fall with
// time constant `decay`; a short release at the end of `length` so that
// nothing stops abruptly.
struct Envelope {
  double attack = 0.002;
  double decay = 0.1;
};

// A sine whose frequency glides exponentially from f0 to f1 over `length`.
void AddTone(Signal& signal, double start, double length, double f0, double f1, double amplitude,
             Envelope envelope);
// A struck bell or chime: a few inharmonic partials, the higher ones dying
// sooner.
void AddBell(Signal& signal, double start, double length, double frequency, double amplitude,
             double decay);
// A mellow plucked or blown note: a fundamental and its first harmonics.
void AddNote(Signal& signal, double start, double length, double frequency, double amplitude,
             Envelope envelope, double brightness = 0.3);
// White noise under an envelope.
void AddNoise(Signal& signal, double start, double length, double amplitude, Envelope envelope,
              uint32_t seed);

// Filters, applied to a whole signal. The band-pass centre may change with
// time (seconds from the start).
Signal LowPass(const Signal& signal, double cutoff);
Signal HighPass(const Signal& signal, double cutoff);
Signal BandPass(const Signal& signal, const std::function<double(double)>& centre, double q);

void Mix(Signal& into, const Signal& other, double gain = 1.0, double start = 0.0);

// The 8-bit samples: scaled so that the loudest sample lies `peak` steps
// from silence (128), faded in and out over a few milliseconds, and exactly
// 128 at both ends.
std::vector<uint8_t> ToPcm8(const Signal& signal, int32_t peak);
