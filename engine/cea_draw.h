#pragma once
// The placement rules of Graphic's drawing (Graphic::DrawTo, StretchTo and
// TileTo live in cea_graphic.h): how a requested copy of a source rectangle
// to a destination position is cut down to what both graphics hold. Worked
// out in 64 bits, so that no request, however far out, can wrap round.

#include <cstdint>

// A width or height meaning "to the edge": of the source for a source
// extent, of the destination for TileTo's destination extent.
constexpr int32_t kToEdge = 0x7FFFFFFF;

// A copy of the source rectangle (sourceX, sourceY, width × height) to
// (x, y) of the destination, in the coordinates of the two graphics.
struct Placement {
  int64_t x, y;
  int64_t sourceX, sourceY;
  int64_t width, height;
};

// Resolves kToEdge extents to the source's edge.
void ResolveExtent(Placement& placement, int64_t sourceWidth, int64_t sourceHeight);

// A negative source position moves the destination position by the same
// amount and shortens the extent, which is then limited by the source's
// size. False when nothing is left (a position outside the source, or no
// extent).
bool ClipSource(Placement& placement, int64_t sourceWidth, int64_t sourceHeight);

// The copies between graphics: the source's rule, then a negative
// destination position moves the source position likewise, and the
// destination's size limits the extent too.
bool ClipPlacement(Placement& placement, int64_t sourceWidth, int64_t sourceHeight,
                   int64_t destinationWidth, int64_t destinationHeight);
