#pragma once
// What graphics.cpp gives the window service: the picture of a top-level
// window, contexts that draw into it, and a way to read it back.
//
// A top-level window owns a surface in the display's depth, shared with the
// contexts drawing into it, so a window destroyed while something still draws
// into its picture leaves that drawing harmless. A window context draws only
// inside its clip (bitmap coordinates) and remembers what it drew, so that
// releasing it tells the screen what to show.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/geometry.h"

struct Bitmap;
struct DeviceContext;

namespace graphics_detail {

// A blank picture of the display's depth; null when it is too large.
std::shared_ptr<Bitmap> CreateSurface(int32_t width, int32_t height);
// Copies what the two pictures share (their top-left parts).
void CopySurface(Bitmap* destination, const Bitmap* source);

DeviceContext* CreateWindowContext(std::shared_ptr<Bitmap> surface, Point origin,
                                   std::vector<Rect> clip);
// False for a context that is not a window's; *drawn gets the bitmap area
// drawn since it was made.
bool DestroyWindowContext(DeviceContext* dc, Rect* drawn);

// Part of a bitmap as 0xFFRRGGBB pixels, rows pitch pixels apart; pixels
// outside the bitmap read as 0.
bool ReadColors(const Bitmap* bitmap, const Rect& area, uint32_t* pixels, int32_t pitch);

// Realising a palette on an 8-bit display changes the colours of every
// window's picture; the window service listens so that it can show them again.
// Called on the realising thread, with no lock of graphics held.
using DisplayPaletteListener = void (*)();
void SetDisplayPaletteListener(DisplayPaletteListener listener);

}  // namespace graphics_detail
