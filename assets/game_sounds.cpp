/*
 * Synthesises the game's sound effects and the logo's sounds as 8-bit PCM. kGameSounds lists each
 * sound's resource type and id, a name, and the shortest and longest length CheckGameAssets
 * accepts for it. Each sound function starts from silence of a fixed length inside that range,
 * layers tones, notes, bells and noise, filters the mix and converts it with ToPcm8. MakeSound
 * picks the function by id alone and ignores the type.
 */
#include "assets/game_sounds.h"

#include <cmath>

#include "assets/synth.h"

// Every generator's silence length lies inside its row's range. For example, piece lands is 0.2 s
// against 0.15–0.25 and tray tick is 0.1 s against exactly 0.1.
const std::array<SoundSpec, 16> kGameSounds = {{
    {0, 118, "button click", 0.1, 1.9},
    {0, 119, "computer wins", 1.5, 1.9},
    {0, 120, "target", 0.1, 1.9},
    {0, 121, "drop cancelled", 0.1, 1.9},
    {0, 122, "pick-up", 0.1, 1.9},
    {0, 123, "layer flies off", 0.1, 1.9},
    {0, 124, "person wins", 1.5, 1.9},
    {0, 125, "piece lands", 0.15, 0.25},
    {0, 126, "tray slide", 0.6, 0.8},
    {0, 127, "tray landed", 0.1, 1.9},
    {0, 128, "piece leaves the board", 0.1, 1.9},
    {0, 129, "formation", 0.8, 1.2},
    {0, 130, "tray tick", 0.1, 0.1},
    {4999, 5001, "logo rise", 0.7, 1.2},
    {4999, 5002, "logo impact", 0.5, 1.0},
    {4999, 5003, "logo shimmer", 1.0, 1.5},
}};

namespace {

// Equal temperament from the note number (69 is the A of 440 Hz).
double Note(int32_t number) {
  // Note(69) is 440 Hz and each step multiplies by 2^(1/12). So Note(81) is 880 Hz and Note(60) is
  // about 261.6 Hz.
  return 440.0 * std::pow(2.0, (number - 69) / 12.0);
}

std::vector<uint8_t> ButtonClick() {
  Signal s = Silence(0.10);
  AddNoise(s, 0, 0.012, 0.5, {0.0008, 0.003}, 1);
  s = BandPass(
      s, [](double) { return 3200.0; }, 1.2);
  AddTone(s, 0, 0.10, 1900, 1750, 0.45, {0.001, 0.012});
  AddTone(s, 0, 0.10, 620, 560, 0.35, {0.001, 0.018});
  return ToPcm8(s, 88);
}

std::vector<uint8_t> ComputerWins() {
  // A falling phrase in A minor that comes to rest low: E, C, B, then A
  // under its minor third.
  Signal s = Silence(1.75);
  const int32_t melody[] = {76, 72, 71};
  for (int32_t i = 0; i < 3; ++i)
    AddNote(s, 0.22 * i, 1.75 - 0.22 * i, Note(melody[i]), 0.5, {0.012, 0.30}, 0.35);
  AddNote(s, 0.66, 1.09, Note(69), 0.55, {0.02, 0.55}, 0.3);
  AddNote(s, 0.66, 1.09, Note(60), 0.35, {0.03, 0.60}, 0.25);
  AddNote(s, 0.66, 1.09, Note(45), 0.35, {0.04, 0.70}, 0.2);
  return ToPcm8(LowPass(s, 3500), 104);
}

std::vector<uint8_t> Target() {
  Signal s = Silence(0.10);
  AddTone(s, 0, 0.10, 1250, 1480, 0.6, {0.004, 0.025});
  // Its two values are exactly double the first tone's (2500/1250 and 2960/1480), an octave above
  // it at a quarter of the level. PickUp pairs its tones the same way.
  AddTone(s, 0, 0.10, 2500, 2960, 0.15, {0.004, 0.015});
  return ToPcm8(s, 55);
}

std::vector<uint8_t> DropCancelled() {
  Signal s = Silence(0.25);
  AddTone(s, 0, 0.25, 240, 95, 0.8, {0.003, 0.07});
  Signal thud = Silence(0.25);
  AddNoise(thud, 0, 0.06, 0.6, {0.002, 0.015}, 3);
  Mix(s, LowPass(thud, 500));
  return ToPcm8(s, 92);
}

std::vector<uint8_t> PickUp() {
  Signal s = Silence(0.12);
  AddTone(s, 0, 0.12, 420, 980, 0.7, {0.003, 0.035});
  AddTone(s, 0, 0.12, 840, 1960, 0.15, {0.003, 0.02});
  return ToPcm8(s, 78);
}

std::vector<uint8_t> LayerFliesOff() {
  Signal noise = Silence(0.5);
  AddNoise(noise, 0, 0.5, 1.0, {0.18, 0.12}, 5);
  Signal s = BandPass(
      noise, [](double t) { return 500.0 * std::pow(5.0, t / 0.5); }, 2.5);
  return ToPcm8(s, 90);
}

std::vector<uint8_t> PersonWins() {
  // A rising major arpeggio (C, E, G, C) that opens into the full chord.
  Signal s = Silence(1.8);
  const int32_t arpeggio[] = {72, 76, 79, 84};
  for (int32_t i = 0; i < 4; ++i)
    AddNote(s, 0.13 * i, 1.8 - 0.13 * i, Note(arpeggio[i]), 0.45, {0.006, 0.35}, 0.45);
  for (int32_t note : {60, 64, 67, 72, 84})
    AddNote(s, 0.56, 1.24, Note(note), 0.28, {0.02, 0.55}, 0.4);
  AddBell(s, 0.56, 1.24, Note(96), 0.15, 0.5);
  return ToPcm8(LowPass(s, 5000), 114);
}

std::vector<uint8_t> PieceLands() {
  // A ball dropping onto wood: a sharp knock and the board's short ring.
  Signal s = Silence(0.2);
  Signal knock = Silence(0.2);
  AddNoise(knock, 0, 0.015, 1.0, {0.0005, 0.003}, 7);
  Mix(s, BandPass(
             knock, [](double) { return 2200.0; }, 1.5));
  AddTone(s, 0, 0.2, 720, 700, 0.45, {0.0008, 0.035});
  AddTone(s, 0, 0.2, 1260, 1240, 0.25, {0.0008, 0.02});
  AddTone(s, 0, 0.2, 2080, 2060, 0.12, {0.0008, 0.012});
  AddTone(s, 0, 0.2, 170, 140, 0.5, {0.002, 0.04});
  return ToPcm8(s, 110);
}

std::vector<uint8_t> TraySlide() {
  Signal noise = Silence(0.7);
  AddNoise(noise, 0, 0.7, 1.0, {0.04, 10.0}, 9);
  Signal s = LowPass(noise, 380);
  // The wood's grain: a rough, uneven rumble.
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    // 6.2831853 is 2π. The product of the 23 Hz and 7 Hz sines stays within −1…1, so the gain
    // wanders between 0.5 and 1.0.
    s[i] *= static_cast<float>(0.75 +
                               0.25 * std::sin(6.2831853 * 23 * t) * std::sin(6.2831853 * 7 * t));
  }
  AddTone(s, 0, 0.7, 95, 85, 0.08, {0.05, 10.0});
  // The game cuts it off when the tray stops; left to play out, it dies away.
  for (size_t i = 0; i < s.size(); ++i) {
    double left = static_cast<double>(s.size() - i) / kSampleRate;
    // A linear fade over the last 0.15 s. A sample 0.075 s before the end is halved, and the last
    // sample is nearly silent.
    if (left < 0.15) s[i] *= static_cast<float>(left / 0.15);
  }
  return ToPcm8(s, 78);
}

std::vector<uint8_t> TrayLanded() {
  Signal s = Silence(0.2);
  AddTone(s, 0, 0.2, 130, 70, 0.9, {0.002, 0.05});
  Signal thump = Silence(0.2);
  AddNoise(thump, 0, 0.05, 0.5, {0.001, 0.012}, 11);
  Mix(s, LowPass(thump, 700));
  return ToPcm8(s, 96);
}

std::vector<uint8_t> PieceLeaves() {
  Signal noise = Silence(0.25);
  AddNoise(noise, 0, 0.25, 1.0, {0.12, 0.06}, 13);
  Signal s = BandPass(
      noise, [](double t) { return 700.0 * std::pow(4.5, t / 0.25); }, 3.0);
  AddTone(s, 0, 0.25, 500, 1100, 0.05, {0.1, 0.08});
  return ToPcm8(s, 76);
}

std::vector<uint8_t> Formation() {
  // A bright chime: G, B, D, G rung in quick succession and left ringing.
  Signal s = Silence(1.1);
  const int32_t notes[] = {79, 83, 86, 91};
  // Rung 0.07 s apart, each lasting until 1.1 s, so the last bell starts at 0.21 s.
  for (int32_t i = 0; i < 4; ++i) AddBell(s, 0.07 * i, 1.1 - 0.07 * i, Note(notes[i]), 0.5, 0.4);
  return ToPcm8(s, 108);
}

std::vector<uint8_t> TrayTick() {
  Signal s = Silence(0.1);
  AddTone(s, 0, 0.1, 2600, 2500, 0.6, {0.0006, 0.006});
  AddTone(s, 0, 0.1, 1300, 1250, 0.3, {0.0006, 0.01});
  return ToPcm8(s, 58);
}

std::vector<uint8_t> LogoRise() {
  Signal noise = Silence(0.8);
  AddNoise(noise, 0, 0.8, 1.0, {0.6, 0.3}, 17);
  Signal s = BandPass(
      noise, [](double t) { return 300.0 * std::pow(10.0, t / 0.8); }, 2.0);
  AddTone(s, 0, 0.8, 180, 720, 0.12, {0.6, 0.3});
  return ToPcm8(s, 96);
}

std::vector<uint8_t> LogoImpact() {
  Signal s = Silence(0.9);
  AddTone(s, 0, 0.9, 110, 55, 0.9, {0.002, 0.12});
  for (int32_t note : {48, 55, 60, 64, 67})
    AddNote(s, 0.01, 0.89, Note(note), 0.25, {0.004, 0.28}, 0.5);
  Signal hit = Silence(0.9);
  AddNoise(hit, 0, 0.08, 0.6, {0.001, 0.02}, 19);
  Mix(s, LowPass(hit, 1500));
  return ToPcm8(LowPass(s, 4500), 112);
}

std::vector<uint8_t> LogoShimmer() {
  Signal s = Silence(1.3);
  const int32_t notes[] = {84, 88, 91, 96, 91, 96, 100};
  // Seven bells 0.09 s apart, the last starting at 0.54 s, all ringing until 1.3 s.
  for (int32_t i = 0; i < 7; ++i) AddBell(s, 0.09 * i, 1.3 - 0.09 * i, Note(notes[i]), 0.35, 0.35);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    // A 9 Hz tremolo whose gain moves between 0.7 and 1.0.
    s[i] *= static_cast<float>(0.85 + 0.15 * std::sin(6.2831853 * 9 * t));
  }
  return ToPcm8(s, 92);
}

}  // namespace

std::vector<uint8_t> MakeSound(const SoundSpec& spec) {
  switch (spec.id) {
    case 118:
      return ButtonClick();
    case 119:
      return ComputerWins();
    case 120:
      return Target();
    case 121:
      return DropCancelled();
    case 122:
      return PickUp();
    case 123:
      return LayerFliesOff();
    case 124:
      return PersonWins();
    case 125:
      return PieceLands();
    case 126:
      return TraySlide();
    case 127:
      return TrayLanded();
    case 128:
      return PieceLeaves();
    case 129:
      return Formation();
    case 130:
      return TrayTick();
    case 5001:
      return LogoRise();
    case 5002:
      return LogoImpact();
    case 5003:
      return LogoShimmer();
    // An id not in the table gives no bytes. The CheckWave run on that file is then left to report
    // it.
    default:
      return {};
  }
}
