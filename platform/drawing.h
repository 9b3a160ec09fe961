#pragma once
// The faces of the layer's controls, dialogs and message boxes, for anything
// that should look like them (the game's animated buttons draw the same
// raised and sunken faces): the system colours, one-pixel frames, raised and
// sunken edges, the dotted focus frame, and anti-aliased shapes.
//
// Everything draws inside the rectangle it is given, through the device
// context's clip like any drawing.

#include <functional>

#include "platform/geometry.h"
#include "platform/graphics.h"

// The system colours.
constexpr Color kColorFace = MakeColor(0xEE, 0xEE, 0xEC);
constexpr Color kColorHighlight = MakeColor(0xFF, 0xFF, 0xFF);
constexpr Color kColorShadow = MakeColor(0xA0, 0xA0, 0x9C);
constexpr Color kColorDarkShadow = MakeColor(0x60, 0x60, 0x5C);
constexpr Color kColorWindow = MakeColor(0xFF, 0xFF, 0xFF);
constexpr Color kColorWindowText = MakeColor(0x10, 0x10, 0x10);
constexpr Color kColorGrayText = MakeColor(0x90, 0x90, 0x8C);
constexpr Color kColorSelection = MakeColor(0x30, 0x68, 0xC8);
constexpr Color kColorSelectionText = MakeColor(0xFF, 0xFF, 0xFF);

// The outermost pixels of rect: top and left in one colour, bottom and right
// in the other.
void DrawFrame(DeviceContext* dc, const Rect& rect, Color topLeft, Color bottomRight);

// Two-pixel edges along the border of rect: a face standing out (light above
// and left, dark below and right) and a well sunk in (the other way round).
void DrawRaisedEdge(DeviceContext* dc, const Rect& rect);
void DrawSunkenEdge(DeviceContext* dc, const Rect& rect);

// Every other pixel of the border of rect, starting at its corners: the mark
// of the control with the focus.
void DrawFocusFrame(DeviceContext* dc, const Rect& rect, Color color);

// Fills the part of box where inside(x, y) holds, with x and y in pixels from
// box's top-left corner, sampling each pixel 4 × 4 times so that the edges
// blend into what is under them.
using ShapeTest = std::function<bool(double x, double y)>;
void DrawShape(DeviceContext* dc, const Rect& box, Color color, const ShapeTest& inside);

// Whether point (x, y) lies within radius of the segment from (ax, ay) to
// (bx, by): the strokes of drawn marks.
bool NearSegment(double x, double y, double ax, double ay, double bx, double by, double radius);
