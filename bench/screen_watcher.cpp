/*
 * Finds the game's window on an X display and sorts what it shows from one capture of its pixels.
 * The constructor opens the display and the destructor closes it; Look uses the connection
 * unchecked, so it needs Ok() to be true first. State keeps the window handle: it is searched for
 * on each Look until found, then reused.
 */
#include "bench/screen_watcher.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

struct ScreenWatcher::State {
  Display* x = nullptr;
  Window window = 0;
};

namespace {

// Looks only at the root window's direct children and returns the first one titled exactly Vorlan,
// or 0.
Window FindVorlan(Display* x) {
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      if (std::strcmp(name, "Vorlan") == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

ScreenWatcher::ScreenWatcher(const std::string& display) : state_(std::make_unique<State>()) {
  state_->x = XOpenDisplay(display.c_str());
}

ScreenWatcher::~ScreenWatcher() {
  if (state_->x) XCloseDisplay(state_->x);
}

bool ScreenWatcher::Ok() const {
  return state_->x != nullptr;
}

Picture ScreenWatcher::Look(std::vector<uint32_t>* pixels) {
  pixels->clear();
  Display* x = state_->x;
  if (!state_->window) state_->window = FindVorlan(x);
  XWindowAttributes attributes;
  // A missing, vanished or unmapped window gives kNone with pixels left empty.
  if (!state_->window || !XGetWindowAttributes(x, state_->window, &attributes) ||
      attributes.map_state != IsViewable) {
    return Picture::kNone;
  }
  XImage* image = XGetImage(x, state_->window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return Picture::kNone;
  const int width = image->width;
  const int height = image->height;
  pixels->resize(static_cast<size_t>(width) * height);
  // The board has its flames along the bottom: bright red and yellow in the
  // last rows. The logo stands on black in the middle.
  int flame = 0;
  int lit = 0;
  for (int y = 0; y < height; ++y) {
    for (int column = 0; column < width; ++column) {
      uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, column, y)) & 0xFFFFFF;
      (*pixels)[static_cast<size_t>(y) * width + column] = pixel;
      uint32_t red = pixel >> 16, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
      if (red + green + blue > 60) ++lit;
      // Flame pixels are red above 200 with blue under 100 in the bottom 5% of rows; at height 480
      // that means rows 456 and below.
      if (y >= height * 95 / 100 && red > 200 && blue < 100) ++flame;
    }
  }
  XDestroyImage(image);
  // The board needs more than a quarter of the width in flame pixels, for example over 160 at
  // width 640.
  if (flame > width / 4) return Picture::kBoard;
  return lit > 0 ? Picture::kLogo : Picture::kNone;
}
