/*
 * Paints the twenty bands of the logo screen, stacks them into one tall picture, reduces it to a
 * palette of its own, and writes and reads it as an 8-bit one-layer PSP file. PaintLogoBand turns
 * a band number into a moment of the animation, places each emblem ball with BallAt over the
 * Backdrop, adds the impact's flash and, from band 14 on, the name through PaintName. MakeLogo
 * paints every band into the tall picture and hands it to DesignPalette and Reduce. EncodeLogo is
 * the writing half and DecodeLogo the reading half, walking the blocks in the order the header
 * describes.
 */
#include "assets/logo_art.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "assets/bytes.h"
#include "assets/game_layout.h"
#include "assets/materials.h"
#include "assets/piece_art.h"
#include "assets/typeface.h"
#include "tools/common/psp_writer.h"

namespace {

constexpr float kCentreX = 120.0f;
constexpr float kEmblemY = 112.0f;
constexpr float kBallRadius = 20.0f;
constexpr float kSpacing = 39.0f;
constexpr const char kMakerName[] = "QUALEN";
constexpr float kNamePixels = 30.0f;
constexpr int32_t kNameTracking = 5;
constexpr int32_t kNameBaseline = 218;
// Four times the real image's area: 4 × 240 × 294 × 20 = 5,644,800 pixels, the most DecodeLogo
// accepts for width × height.
constexpr int64_t kLargestLogo = 4 * kLogoBandWidth * kLogoBandHeight * kLogoBands;

struct EmblemBall {
  float x, y;
  Side side;
};

// The emblem's balls from the top down (lower rows lie in front), with the
// direction each one flies in from.
struct FlyingBall {
  EmblemBall place;
  float fromAngle;  // radians, 0 to the right, clockwise on the screen
  float arrive;     // the moment (0 … 1 over bands 0-12) it lands
};

// A fromAngle of -1.57 points straight up the screen, so the top ball comes down from above and
// the middle one of the bottom row (1.57) rises from below; the bottom row lands first (0.70-0.80)
// and the top ball last, exactly at band 12.
const FlyingBall kBalls[] = {
    {{kCentreX, kEmblemY - kSpacing * 0.87f, Side::White}, -1.57f, 1.00f},
    {{kCentreX - kSpacing / 2, kEmblemY, Side::Black}, -2.6f, 0.86f},
    {{kCentreX + kSpacing / 2, kEmblemY, Side::White}, -0.5f, 0.90f},
    {{kCentreX - kSpacing, kEmblemY + kSpacing * 0.87f, Side::White}, 2.6f, 0.70f},
    {{kCentreX, kEmblemY + kSpacing * 0.87f, Side::Black}, 1.57f, 0.76f},
    {{kCentreX + kSpacing, kEmblemY + kSpacing * 0.87f, Side::Black}, 0.5f, 0.80f},
};

// For the top ball (arrive 1.00) at moment 0.5: u = (0.5 - 0.25) / 0.75 = 0.333, eased = 1 -
// 0.667³ = 0.704, so the ball is 175 × 0.296 ≈ 52 pixels from its place; before arrive - 0.75 it
// waits 175 pixels out.
PointF BallAt(const FlyingBall& ball, float moment) {
  // Each ball is under way for the last 0.75 of its time, coming into view
  // at once, and slows as it lands.
  float u = Clamp01((moment - (ball.arrive - 0.75f)) / 0.75f);
  float eased = 1 - (1 - u) * (1 - u) * (1 - u);
  float distance = 175.0f * (1 - eased);
  // The path bends a little, so the balls swirl in rather than shoot.
  float angle = ball.fromAngle + 0.9f * (1 - eased);
  return {ball.place.x + distance * std::cos(angle), ball.place.y + distance * std::sin(angle)};
}

// An elliptical glow centred at (120, 140), fading to the darker colour 170 pixels to either side
// and 200 above or below; squaring it keeps the centre broad and the falloff soft.
Rgb Backdrop(float x, float y) {
  float dx = (x - kCentreX) / 170, dy = (y - 140) / 200;
  float glow = Clamp01(1 - (dx * dx + dy * dy));
  return Mix(Hex(0x050303), Hex(0x2A160C), glow * glow);
}

// Opens the font on every call and quietly leaves the name out if it cannot, which is why MakeLogo
// opens it once first to report the failure. Each mask value is a coverage of 0-255, scaled by
// `visible`, and the text is centred on kCentreX with its baseline at row 218.
void PaintName(Picture& band, float visible, float sweep) {
  if (visible <= 0) return;
  std::string error;
  std::unique_ptr<Typeface> face = Typeface::Open("DejaVuSerif-Bold.ttf", &error);
  if (!face) return;
  TextMask mask = face->Render(kMakerName, kNamePixels, Hinting::Light, kNameTracking);
  int32_t left = static_cast<int32_t>(kCentreX) - mask.width / 2;
  int32_t top = kNameBaseline - mask.baseline;
  for (int32_t y = 0; y < mask.height; ++y)
    for (int32_t x = 0; x < mask.width; ++x) {
      uint8_t c = mask.At(x, y);
      if (!c) continue;
      // Gold lit from above, and brighter where the passing light is.
      float down = static_cast<float>(y) / static_cast<float>(mask.height);
      Rgb gold = Mix(Hex(0xFFE7A0), Hex(0xA8661E), down);
      // A bell of light about 14 pixels wide around x = sweep: 1 at the sweep itself, about 0.37
      // at 14 pixels from it.
      float light = std::exp(-std::pow((static_cast<float>(left + x) - sweep) / 14.0f, 2.0f));
      gold = Mix(gold, Hex(0xFFFFF0), 0.8f * light);
      band.Blend(left + x, top + y, WithAlpha(gold, visible * c / 255.0f));
    }
  // A thin rule under the name.
  for (int32_t x = left; x < left + mask.width; ++x) {
    // The rule's ends fade in over 20 pixels, the distance to the nearer end divided by 20 and
    // clamped.
    float edge = std::min(x - left, left + mask.width - 1 - x) / 20.0f;
    band.Blend(x, kNameBaseline + 12, WithAlpha(Hex(0xC08A3A), visible * Clamp01(edge)));
  }
}

}  // namespace

Picture PaintLogoBand(int32_t band) {
  Picture picture(kLogoBandWidth, kLogoBandHeight);
  PaintSampled(picture, picture.Bounds(), 2,
               [](float x, float y) { return Opaque(Backdrop(x, y)); });
  // Band 6 gives 0.5; bands 12-19 all give 1, so from band 12 on every ball stays where it landed.
  float moment = std::min(static_cast<float>(band) / 12.0f, 1.0f);
  // The impact: a flash around the emblem at band 13, fading after it.
  if (band >= 13) {
    // Flash strength is 1 at band 13, then 0.55, 0.46, 0.37 and so on down to 0.10 at band 19,
    // while its radius grows from 60 by 12 a band to 132.
    float flash = band == 13 ? 1.0f : std::max(0.0f, 0.55f - 0.09f * static_cast<float>(band - 14));
    float radius = 60.0f + 12.0f * static_cast<float>(band - 13);
    // One sample a pixel is enough for so smooth a glow; its alpha falls with the squared distance
    // to nothing at the radius.
    PaintSampled(picture, picture.Bounds(), 1, [&](float x, float y) {
      float d = std::hypot(x - kCentreX, y - kEmblemY) / radius;
      return WithAlpha(Hex(0xFFC870), flash * 0.6f * Clamp01(1 - d * d));
    });
  }
  // Drawing in kBalls order paints the lower rows last, so they lie in front.
  for (const FlyingBall& ball : kBalls) {
    // Faint copies behind a ball in flight show its speed.
    for (int32_t trail = 3; trail >= 0; --trail) {
      float earlier = moment - 0.035f * static_cast<float>(trail);
      PointF p = BallAt(ball, earlier);
      PointF now = BallAt(ball, moment);
      // A copy within 2 pixels of the ball would only thicken it, so slow or landed balls get
      // none.
      if (trail > 0 && std::hypot(p.x - now.x, p.y - now.y) < 2) continue;
      if (trail == 0) {
        PaintPiece(picture, p.x, p.y, kBallRadius, ball.place.side);
      } else {
        // The copy goes onto a transparent picture of its own so that its alpha can be scaled, by
        // 0.33, 0.21 and 0.09 for trails 1 to 3, before it is blended in.
        Picture ghost(kLogoBandWidth, kLogoBandHeight);
        PaintPiece(ghost, p.x, p.y, kBallRadius, ball.place.side);
        float fade = 0.45f - 0.12f * static_cast<float>(trail);
        for (int32_t y = 0; y < ghost.Height(); ++y)
          for (int32_t x = 0; x < ghost.Width(); ++x) {
            Rgba c = ghost.At(x, y);
            if (c.a > 0) picture.Blend(x, y, {c.r, c.g, c.b, c.a * fade});
          }
      }
    }
  }
  if (band >= 14) {
    // The name is a third visible at band 14, two thirds at 15 and full from 16, while the light
    // moves from x = -40 by 60 a band to x = 260, past the right edge, at band 19.
    float visible = Clamp01(static_cast<float>(band - 13) / 3.0f);
    float sweep = -40.0f + 60.0f * static_cast<float>(band - 14);
    PaintName(picture, visible, sweep);
  }
  return picture;
}

// The face opened here only proves that the font can be read, so that its absence fails with a
// message; it is released at the closing brace.
bool MakeLogo(IndexedPicture* logo, std::string* error) {
  {
    std::unique_ptr<Typeface> face = Typeface::Open("DejaVuSerif-Bold.ttf", error);
    if (!face) return false;
  }
  Picture whole(kLogoBandWidth, kLogoBandHeight * kLogoBands);
  for (int32_t band = 0; band < kLogoBands; ++band)
    whole.Copy(PaintLogoBand(band), 0, band * kLogoBandHeight);
  PaletteDesign design;
  design.chosenCount = 254;
  MasterPalette palette;
  if (!DesignPalette({{&whole, 1.0f}}, design, &palette, error)) return false;
  *logo = Reduce(whole, palette, 4, kLogoBandWidth, kLogoBandHeight);
  return true;
}

// The palette is stored blue, green, red; the single layer named "Logo" carries the index pixels
// as its composite. A writer failure gives an empty vector and its message is dropped.
std::vector<uint8_t> EncodeLogo(const IndexedPicture& logo) {
  PspImage image;
  image.width = logo.width;
  image.height = logo.height;
  image.bitDepth = 8;
  image.compression = PspCompression::Deflate;
  for (const Colour8& c : logo.palette) {
    auto& entry = image.palette.emplace_back();
    entry.blue = c.b;
    entry.green = c.g;
    entry.red = c.r;
  }
  PspLayer layer = MakePspLayer(logo.width, logo.height, "Logo");
  layer.composite = logo.pixels;
  image.layers.push_back(std::move(layer));
  std::vector<uint8_t> out;
  std::string error;
  if (!WritePspImage(image, &out, &error)) return {};
  return out;
}

bool DecodeLogo(const std::vector<uint8_t>& file, IndexedPicture* logo, std::string* error) {
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  // Only the 27 characters of the signature are compared, not the array's terminating zero; the
  // blocks begin after the 36-byte header.
  static constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
  if (file.size() < 36 || !std::equal(kSignature, kSignature + 27, file.begin()))
    return fail("not a PSP image file");
  ByteReader in(file);
  in.Seek(36);
  IndexedPicture out;
  bool attributes = false, palette = false, pixels = false;
  uint16_t compression = 0;
  // Each block starts with a 10-byte header: "~BK", a zero byte, a 16-bit id and a 32-bit length.
  // Reading stops at the first place that is not such a header.
  while (in.Remaining() >= 10) {
    size_t header = in.Position();
    if (!in.Matches("~BK") || in.U8() != 0) break;
    uint16_t id = in.U16();
    uint32_t length = in.U32();
    size_t body = in.Position();
    // The length is checked against what is left before any of the body is read.
    if (length > in.Remaining()) return fail("a block runs past the end of the file");
    if (!attributes && id != 0) return fail("the first block is not the image attributes");
    if (id == 0) {
      // The attributes start with their chunk size, which must not be zero, then width and height;
      // the fields skipped around compression, bit depth and layer count are not needed.
      uint32_t chunk = in.U32();
      out.width = in.I32();
      out.height = in.I32();
      in.Seek(in.Position() + 9);
      compression = in.U16();
      uint16_t depth = in.U16();
      in.Seek(in.Position() + 2 + 4 + 1 + 4 + 4);
      uint16_t layers = in.U16();
      if (chunk == 0 || depth != 8 || layers != 1 || out.width <= 0 || out.height <= 0)
        return fail("the attributes are not those of an 8-bit one-layer image");
      // Deflated pixels can expand a thousandfold: only sizes a logo could
      // have are believed.
      if (static_cast<int64_t>(out.width) * out.height > kLargestLogo)
        return fail("the image is larger than any logo");
      // Compression 0 is plain and 2 is deflate; nothing else is read.
      if (compression != 0 && compression != 2)
        return fail("the channels are neither plain nor deflated");
      attributes = true;
    } else if (id == 2) {
      uint32_t chunk = in.U32();
      // At most 256 entries are read, so the palette index stays below 256; each entry is blue,
      // green, red and one unused byte.
      uint32_t count = std::min(in.U32(), 256u);
      in.Seek(body + chunk);
      for (uint32_t i = 0; i < count; ++i) {
        out.palette[i].b = in.U8();
        out.palette[i].g = in.U8();
        out.palette[i].r = in.U8();
        in.U8();
      }
      out.palette[255] = kWhite;
      palette = true;
    } else if (id == 3) {
      if (!palette) return fail("the palette comes after the layer");
      // The layer block holds a nested block of id 4, whose information chunk size sets where the
      // 8-byte bitmap information begins; after it comes the channel count.
      if (!in.Matches("~BK") || in.U8() != 0 || in.U16() != 4) return fail("no layer block");
      in.U32();
      size_t information = in.Position();
      uint32_t chunk = in.U32();
      in.Seek(information + chunk);
      if (in.U32() != 8) return fail("the bitmap information is not 8 bytes");
      in.U16();
      uint16_t channels = in.U16();
      for (uint16_t k = 0; k < channels; ++k) {
        // Each channel is a nested block of id 5 holding its stored and expanded sizes and its
        // bitmap and channel types. Only type 0 with type 0 is kept as the composite, and every
        // channel is skipped to its end by channelLength.
        if (!in.Matches("~BK") || in.U8() != 0 || in.U16() != 5) return fail("no channel block");
        uint32_t channelLength = in.U32();
        size_t channelBody = in.Position();
        in.U32();
        uint32_t stored = in.U32(), expanded = in.U32();
        uint16_t bitmapType = in.U16(), channelType = in.U16();
        size_t data = in.Position();
        if (stored > in.Remaining()) return fail("a channel runs past the end of the file");
        if (bitmapType == 0 && channelType == 0) {
          const size_t size = static_cast<size_t>(out.width) * out.height;
          // The expanded size must be width × height, which the size check on the attributes
          // already holds to at most 5,644,800 bytes before anything is allocated.
          if (expanded != size) return fail("the composite channel is not width × height bytes");
          out.pixels.assign(size, 0);
          if (compression == 0) {
            if (stored != size) return fail("the composite channel is not width × height bytes");
            std::copy(file.begin() + static_cast<ptrdiff_t>(data),
                      file.begin() + static_cast<ptrdiff_t>(data + size), out.pixels.begin());
          } else {
            // The buffer's size is given as zlib's output capacity, and the channel must inflate
            // to exactly that many bytes.
            uLongf length = static_cast<uLongf>(size);
            if (uncompress(out.pixels.data(), &length, file.data() + data, stored) != Z_OK ||
                length != size)
              return fail("the composite channel does not inflate to width × height bytes");
          }
          pixels = true;
        }
        in.Seek(channelBody + channelLength);
      }
    }
    // Moves to the block's end however much of its body was read, so unknown blocks are skipped.
    in.Seek(header + 10 + length);
  }
  if (!attributes || !palette || !pixels) return fail("the image has no palette or no pixels");
  *logo = std::move(out);
  return true;
}
