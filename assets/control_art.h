#pragma once
// The board's controls and messages: the button sheet (104), the button
// captions (105) and the banners (111).
//
// A button is a garnet pill in a gold bezel, the same outline in all 21
// frames (the game hit-tests the frame it shows): frame 0 at rest, 1-10 a
// glow that swells and fades back (frame 10 is the rest look again, so the
// loop runs on into frame 1), 11-20 the face pressed in with a light sweep
// crossing it once per loop. Captions are light letters with a dark outline
// on the key blue, Esperanto in the even frames and English in the odd
// ones; banners are dark plates with a gold edge and gold letters, the same
// pairing. Letters are DejaVu Sans Condensed at 8 pixels, thickened.

#include <array>
#include <string>
#include <vector>

#include "assets/raster.h"
#include "assets/typeface.h"

struct CaptionPair {
  const char* esperanto;
  const char* english;
};
// Rows of the caption sheet and of the banner sheet.
extern const std::array<CaptionPair, 7> kButtonCaptions;
extern const std::array<CaptionPair, 14> kBannerTexts;

Picture PaintButtons();
Picture PaintCaptions(const Typeface& regular);
Picture PaintBanners(const Typeface& regular);

// Whether every text fits its frame with a pixel to spare on each side
// (false with the first that does not).
bool CaptionTextsFit(const Typeface& regular, std::string* error);
bool BannerTextsFit(const Typeface& regular, std::string* error);

// The colours the letters and edges are drawn in, which the palette must
// hold exactly.
std::vector<Rgb> ControlColours();

// A text as the captions are drawn: light letters in a dark outline,
// `pixels` to the em, capitals centred in `area`. `face` is the regular
// condensed face, thickened like the captions.
void DrawOutlinedText(Picture& picture, const Typeface& face, const char* text, float pixels,
                      Rect area, Rgb letters, Rgb outline);
