#pragma once
// What the SDL backend shows of a window's picture, kept apart from the SDL
// calls so it can be checked without a display.
//
// Between two presents the parts of a window's picture that were drawn
// gather in a short list of rectangles (client coordinates). At the present
// each is read from the layer and compared with what the desktop shows (the
// backend keeps a copy, in the layer's pixels): only the pixels that really
// changed are written into the desktop window's own pixels, every layer
// pixel a square of scale x scale desktop pixels, and sent to the desktop.
// An animation that changes a corner costs that corner, and a part drawn
// again the same (a read-out that shows the same figure) costs a comparison.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

// The most rectangles a window gathers; past them, the bounding box.
constexpr size_t kMostChangedRectangles = 16;

// Adds a drawn area (an empty one changes nothing). It is merged with each
// rectangle of the list whose bounding box with it costs hardly more to
// show than the two apart (they overlap or lie side by side), so a frame's
// many small changes in one place become one copy, while changes far apart
// stay apart.
void AddChangedRectangle(std::vector<Rect>* changed, const Rect& area);

// The smallest rectangle holding every pixel of a width x height part that
// differs between fresh and kept (rows freshPitch and keptPitch pixels
// apart), relative to the part; empty when none does.
Rect FindChangedPixels(const uint32_t* fresh, int32_t freshPitch, const uint32_t* kept,
                       int32_t keptPitch, int32_t width, int32_t height);

// Writes width x height layer pixels (0xAARRGGBB as ReadWindowPicture gives
// them, rows sourcePitch pixels apart) as opaque desktop pixels 0xFFRRGGBB,
// each a square of scale x scale, rows targetPitch pixels apart. Outside
// the window region (alpha 0) the desktop shows black, as it does around a
// window it cannot shape.
void ScalePicture(const uint32_t* source, int32_t sourcePitch, int32_t width, int32_t height,
                  int32_t scale, uint32_t* target, int32_t targetPitch);
