/*
 * Builds one master palette from weighted sample pictures and reduces pictures to it.
 * DesignPalette lays out black, the optional key, the fixed and the reserved entries, then sums
 * the opaque pixels into buckets of 6 bits a channel. It splits those buckets by a weighted median
 * cut into at most chosenCount boxes and refines the box means with six rounds of nearest-centre
 * averaging. The distinct results go right after the fixed colours. Reduce then maps each pixel,
 * after an optional Bayer offset, to the nearest entry in artIndices, using the same 3:4:2 channel
 * weights.
 */
#include "assets/palette.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace {

// Channel weights of the colour distance: the eye separates greens best and
// blues least.
constexpr float kWeightR = 3.0f, kWeightG = 4.0f, kWeightB = 2.0f;

// Holds the sample-weighted sums of the exact colours in one cell, so Mean gives their weighted
// mean colour rather than the cell's corner; Mean divides by weight, which must be above zero.
struct Bucket {
  double r = 0, g = 0, b = 0;  // weighted sums
  double weight = 0;
  float Mean(int channel) const {
    double sum = channel == 0 ? r : channel == 1 ? g : b;
    return static_cast<float>(sum / weight);
  }
};

// Clamps before scaling, so out-of-range channels saturate; 0.5 gives lround(127.5) = 128.
uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// Squared and unrooted, since it is only compared; a difference of 10 in green alone gives 4 × 100
// = 400.
float Distance(float r0, float g0, float b0, Colour8 c) {
  float dr = r0 - c.r, dg = g0 - c.g, db = b0 - c.b;
  return kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
}

// A box of buckets for the median cut, over [begin, end) of the bucket list.
struct Box {
  size_t begin, end;
  double error;  // weighted squared distance of the buckets from their mean
  int axis;      // the channel with the widest weighted spread
};

// Treats each bucket as its mean colour carrying its whole weight, and computes per channel the
// weighted sum of squared deviations as square − sum²/w. Two buckets of weight 1 with red means 10
// and 20 give 500 − 30²/2 = 50. The channel-weighted spreads add up to error, and the largest of
// them picks the axis to cut.
Box MakeBox(const std::vector<Bucket>& buckets, size_t begin, size_t end) {
  double w = 0, sum[3] = {0, 0, 0}, square[3] = {0, 0, 0};
  for (size_t i = begin; i < end; ++i) {
    const Bucket& k = buckets[i];
    w += k.weight;
    for (int c = 0; c < 3; ++c) {
      double m = k.Mean(c);
      sum[c] += k.weight * m;
      square[c] += k.weight * m * m;
    }
  }
  Box box{begin, end, 0, 0};
  double widest = -1;
  const double channelWeight[3] = {kWeightR, kWeightG, kWeightB};
  for (int c = 0; c < 3; ++c) {
    double variance = w > 0 ? square[c] - sum[c] * sum[c] / w : 0;
    box.error += channelWeight[c] * variance;
    if (channelWeight[c] * variance > widest) {
      widest = channelWeight[c] * variance;
      box.axis = c;
    }
  }
  // A single bucket cannot be split, so its error is forced to 0 and the split loop never picks
  // it.
  if (end - begin < 2) box.error = 0;
  return box;
}

}  // namespace

Rgba ToRgba(Colour8 c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
}

bool DesignPalette(const std::vector<PaletteSample>& samples, const PaletteDesign& design,
                   MasterPalette* palette, std::string* error) {
  const int32_t firstFree = design.withKey ? 2 : 1;
  // Reserved entries end at 254, just below white; three of them start at 252.
  const int32_t reservedStart = 255 - static_cast<int32_t>(design.reserved.size());
  const int32_t fixedEnd = firstFree + static_cast<int32_t>(design.fixed.size());
  // With the key, 10 fixed and 3 reserved colours, fixedEnd is 12 and reservedStart is 252, so
  // chosenCount may be at most 240.
  if (fixedEnd + design.chosenCount > reservedStart) {
    *error = "the palette needs more than 254 colours";
    return false;
  }
  MasterPalette out;
  out.entries.fill(kBlack);
  out.entries[255] = kWhite;
  // The key index is never added here, so Reduce can give it only to cleared pixels.
  out.artIndices = {0, 255};
  if (design.withKey) {
    out.entries[1] = kKeyBlue;
    out.keyIndex = 1;
  }
  int32_t next = firstFree;
  for (Colour8 c : design.fixed) {
    out.entries[next] = c;
    out.artIndices.push_back(static_cast<uint8_t>(next++));
  }
  for (size_t i = 0; i < design.reserved.size(); ++i)
    out.entries[reservedStart + i] = design.reserved[i];

  // Weighted buckets of 6 bits a channel; colours the palette already holds
  // exactly take no share of the choice.
  std::unordered_map<uint32_t, Bucket> byCell;
  // Each sample's picture pointer is dereferenced, so it must not be null; pixels with alpha below
  // one half are ignored.
  for (const PaletteSample& sample : samples) {
    const Picture& picture = *sample.picture;
    for (int32_t y = 0; y < picture.Height(); ++y) {
      for (int32_t x = 0; x < picture.Width(); ++x) {
        const Rgba& p = picture.At(x, y);
        if (p.a < 0.5f) continue;
        Colour8 c{ToByte(p.r), ToByte(p.g), ToByte(p.b)};
        bool exact = c == kBlack || c == kWhite ||
                     std::find(design.fixed.begin(), design.fixed.end(), c) != design.fixed.end();
        if (exact) continue;
        // Packs the top 6 bits of each channel into 18 bits; (200, 100, 50) falls in cell 50 << 12
        // | 25 << 6 | 12.
        uint32_t cell = (c.r >> 2) << 12 | (c.g >> 2) << 6 | (c.b >> 2);
        Bucket& bucket = byCell[cell];
        bucket.r += sample.weight * c.r;
        bucket.g += sample.weight * c.g;
        bucket.b += sample.weight * c.b;
        bucket.weight += sample.weight;
      }
    }
  }
  // Sorting by cell makes the bucket order, and with it the palette, independent of the hash map's
  // iteration order.
  std::vector<std::pair<uint32_t, Bucket>> ordered(byCell.begin(), byCell.end());
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Bucket> buckets;
  buckets.reserve(ordered.size());
  // Buckets from samples of weight 0 are dropped, so no later Mean divides by zero.
  for (auto& [cell, bucket] : ordered)
    if (bucket.weight > 0) buckets.push_back(bucket);

  std::vector<Colour8> chosen;
  if (!buckets.empty() && design.chosenCount > 0) {
    std::vector<Box> boxes{MakeBox(buckets, 0, buckets.size())};
    // Each round splits the box with the largest error, until there are chosenCount boxes or no
    // box has any error left.
    while (static_cast<int32_t>(boxes.size()) < design.chosenCount) {
      auto worst = std::max_element(boxes.begin(), boxes.end(),
                                    [](const Box& a, const Box& b) { return a.error < b.error; });
      if (worst->error <= 0) break;
      Box box = *worst;
      int axis = box.axis;
      // Sorts only the box's own range, so the ranges of the other boxes stay valid; ties fall
      // back to the sums so the order is fully determined.
      std::sort(buckets.begin() + box.begin, buckets.begin() + box.end,
                [axis](const Bucket& a, const Bucket& b) {
                  float ma = a.Mean(axis), mb = b.Mean(axis);
                  if (ma != mb) return ma < mb;
                  return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
                });
      double total = 0;
      for (size_t i = box.begin; i < box.end; ++i) total += buckets[i].weight;
      double half = 0;
      // The cut goes after the bucket that brings the running weight to half the total, and the
      // loop stops one short of end so both halves keep a bucket. Weights 1, 1, 4 give cut begin +
      // 2; weights 4, 1, 1 give begin + 1.
      size_t cut = box.begin + 1;
      for (size_t i = box.begin; i + 1 < box.end; ++i) {
        half += buckets[i].weight;
        cut = i + 1;
        if (half >= total / 2) break;
      }
      *worst = MakeBox(buckets, box.begin, cut);
      boxes.push_back(MakeBox(buckets, cut, box.end));
    }
    std::vector<std::array<float, 3>> centres;
    for (const Box& box : boxes) {
      // A box's centre is the sum of its buckets' weighted sums over their total weight, its
      // weighted mean colour.
      double w = 0, s[3] = {0, 0, 0};
      for (size_t i = box.begin; i < box.end; ++i) {
        w += buckets[i].weight;
        s[0] += buckets[i].r;
        s[1] += buckets[i].g;
        s[2] += buckets[i].b;
      }
      centres.push_back({static_cast<float>(s[0] / w), static_cast<float>(s[1] / w),
                         static_cast<float>(s[2] / w)});
    }
    // Refinement: each centre moves to the mean of the buckets nearest it.
    for (int round = 0; round < 6; ++round) {
      std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
      // Each bucket goes to the nearest centre by its mean colour; on a tie the lower index wins.
      for (const Bucket& bucket : buckets) {
        float r = bucket.Mean(0), g = bucket.Mean(1), b = bucket.Mean(2);
        size_t best = 0;
        float bestDistance = 1e30f;
        for (size_t k = 0; k < centres.size(); ++k) {
          float dr = r - centres[k][0], dg = g - centres[k][1], db = b - centres[k][2];
          float d = kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
          if (d < bestDistance) {
            bestDistance = d;
            best = k;
          }
        }
        sums[best][0] += bucket.r;
        sums[best][1] += bucket.g;
        sums[best][2] += bucket.b;
        sums[best][3] += bucket.weight;
      }
      // A centre that no bucket chose keeps its previous place.
      for (size_t k = 0; k < centres.size(); ++k)
        if (sums[k][3] > 0)
          for (int c = 0; c < 3; ++c) centres[k][c] = static_cast<float>(sums[k][c] / sums[k][3]);
    }
    for (const auto& centre : centres) {
      Colour8 c{static_cast<uint8_t>(std::lround(centre[0])),
                static_cast<uint8_t>(std::lround(centre[1])),
                static_cast<uint8_t>(std::lround(centre[2]))};
      // Red 0 and green 0 together mark layout pixels on the board (and the
      // key blue); no art colour may look like one.
      if (c.r == 0 && c.g == 0 && c.b != 0) c.r = 1;
      // Drops black, white, fixed and duplicate colours, so fewer than chosenCount colours may be
      // written.
      bool taken = c == kBlack || c == kWhite ||
                   std::find(chosen.begin(), chosen.end(), c) != chosen.end() ||
                   std::find(design.fixed.begin(), design.fixed.end(), c) != design.fixed.end();
      if (!taken) chosen.push_back(c);
    }
    // Orders by the rough lightness 3r + 6g + b, then by channels; (10, 20, 30) scores 180.
    std::sort(chosen.begin(), chosen.end(), [](Colour8 a, Colour8 b) {
      int la = a.r * 3 + a.g * 6 + a.b, lb = b.r * 3 + b.g * 6 + b.b;
      if (la != lb) return la < lb;
      return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
    });
  }
  // Chosen colours continue right after the fixed ones; the size check above keeps them below
  // reservedStart.
  for (Colour8 c : chosen) {
    out.entries[next] = c;
    out.artIndices.push_back(static_cast<uint8_t>(next++));
  }
  *palette = std::move(out);
  return true;
}

IndexedPicture Reduce(const Picture& picture, const MasterPalette& palette, float dither,
                      int32_t frameWidth, int32_t frameHeight) {
  // Zero or negative frame sizes mean one frame covering the whole picture.
  if (frameWidth <= 0) frameWidth = picture.Width();
  if (frameHeight <= 0) frameHeight = picture.Height();
  // Bayer's 8 × 8 threshold matrix.
  static constexpr uint8_t kBayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  IndexedPicture out;
  out.width = picture.Width();
  out.height = picture.Height();
  out.palette = palette.entries;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  std::unordered_map<uint32_t, uint8_t> nearest;
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      const Rgba& p = picture.At(x, y);
      // Without a key index, cleared pixels are mapped by their colour like any other pixel.
      if (p.a < 0.5f && palette.keyIndex >= 0) {
        out.At(x, y) = static_cast<uint8_t>(palette.keyIndex);
        continue;
      }
      int32_t fx = x % frameWidth, fy = y % frameHeight;
      // Position within the frame, modulo 8, picks a threshold; (v + 0.5) / 64 − 0.5 runs from
      // −0.492 at 0 to 0.492 at 63, so dither 8 shifts channels by up to about ±3.9.
      float offset = dither > 0 ? (kBayer[fy & 7][fx & 7] + 0.5f) / 64.0f - 0.5f : 0;
      auto channel = [&](float v) {
        return static_cast<uint32_t>(
            std::clamp(std::lround(v * 255.0f + offset * dither), 0L, 255L));
      };
      uint32_t r = channel(p.r), g = channel(p.g), b = channel(p.b);
      // Caches the nearest index per rounded, offset colour for this call only, so repeated
      // colours skip the search.
      uint32_t key = r << 16 | g << 8 | b;
      auto found = nearest.find(key);
      if (found == nearest.end()) {
        // The search starts at the first art index, black, and keeps the first of any equally near
        // entries.
        uint8_t best = palette.artIndices.front();
        float bestDistance = 1e30f;
        for (uint8_t index : palette.artIndices) {
          float d = Distance(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                             palette.entries[index]);
          if (d < bestDistance) {
            bestDistance = d;
            best = index;
          }
        }
        found = nearest.emplace(key, best).first;
      }
      out.At(x, y) = found->second;
    }
  }
  return out;
}
