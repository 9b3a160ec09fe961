// The SDL2 backend. The arithmetic between the desktop and the layer, what
// is shown of a picture and the start-up of SDL's subsystems are checked
// everywhere; the windows themselves on an X server of the test's own
// (Xvfb), read back through Xlib, and skipped where Xvfb is missing.

#if __has_include(<SDL.h>)

#include <stddef.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

// Xlib's names (Region, Font, Window, None, ...) clash with the layer's: it
// lives in a namespace of its own, and only this block speaks to it.
namespace x11 {
extern "C" {
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
}

void* Open(const char* name) {
  return XOpenDisplay(name);
}
void Close(void* display) {
  XCloseDisplay(static_cast<Display*>(display));
}

// The colour of a pixel of the screen, 0xRRGGBB.
uint32_t ScreenPixel(void* opaque, int x, int y) {
  auto* display = static_cast<Display*>(opaque);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

unsigned long FindWindow(void* opaque, const char* title) {
  auto* display = static_cast<Display*>(opaque);
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// The colours of a rectangle of the screen, 0xRRGGBB, row by row.
std::vector<uint32_t> ScreenPixels(void* opaque, int x, int y, int width, int height) {
  auto* display = static_cast<Display*>(opaque);
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  std::vector<uint32_t> pixels;
  if (!image) return pixels;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

// The rectangles of a window's bounding shape: x, y, width, height each.
std::vector<std::vector<int>> Shape(void* opaque, unsigned long window) {
  int count = 0;
  int ordering = 0;
  XRectangle* rectangles =
      XShapeGetRectangles(static_cast<Display*>(opaque), window, ShapeBounding, &count, &ordering);
  std::vector<std::vector<int>> shape;
  for (int i = 0; i < count; ++i) {
    shape.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
  }
  if (rectangles) XFree(rectangles);
  return shape;
}

// x, y, width, height of a window on the screen; empty when it is gone.
std::vector<int> Geometry(void* opaque, unsigned long window) {
  XWindowAttributes attributes;
  if (!window || !XGetWindowAttributes(static_cast<Display*>(opaque), window, &attributes)) {
    return {};
  }
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

bool Viewable(void* opaque, unsigned long window) {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(static_cast<Display*>(opaque), window, &attributes) &&
         attributes.map_state == IsViewable;
}

// Moves a window as a window manager does, behind its program's back.
void MoveWindow(void* opaque, unsigned long window, int x, int y) {
  auto* display = static_cast<Display*>(opaque);
  XMoveWindow(display, window, x, y);
  XFlush(display);
}

void MovePointer(void* opaque, int x, int y) {
  auto* display = static_cast<Display*>(opaque);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XFlush(display);
}

// A white window of another program over part of the screen.
unsigned long Cover(void* opaque, int x, int y, int width, int height) {
  auto* display = static_cast<Display*>(opaque);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  Window cover =
      XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  XSync(display, False);
  return cover;
}

void Uncover(void* opaque, unsigned long cover) {
  auto* display = static_cast<Display*>(opaque);
  XDestroyWindow(display, cover);
  XSync(display, False);
}

// Paints white straight onto a window's pixels on the screen, behind its
// program's back.
void Scribble(void* opaque, unsigned long window, int x, int y, int width, int height) {
  auto* display = static_cast<Display*>(opaque);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, WhitePixel(display, DefaultScreen(display)));
  XFillRectangle(display, window, gc, x, y, width, height);
  XFreeGC(display, gc);
  XSync(display, False);
}
}  // namespace x11

#undef None
#undef Bool
#undef True
#undef False
#undef Status
#undef Always

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/sdl_mapping.h"
#include "platform/backends/sdl/sdl_picture.h"
#include "platform/backends/sdl/sdl_subsystem.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/thread.h"
#include "platform/window.h"

extern char** environ;

namespace {

// The arithmetic.

TEST(SdlMapping, ScaleIsTheLargestWholeFactorThatFitsTheHandheldWindow) {
  struct Case {
    Rect usable;
    int32_t requested;
    int32_t scale;
  };
  const Case cases[] = {
      {{0, 0, 1024, 768}, 0, 2},    // 294 * 3 is too tall
      {{0, 0, 1920, 1040}, 0, 3},   // a full-HD desktop less its panel
      {{0, 0, 3840, 2100}, 0, 7},   // the height decides
      {{0, 0, 800, 3000}, 0, 3},    // the width decides
      {{0, 0, 200, 200}, 0, 1},     // never below 1
      {{0, 0, 1920, 1040}, 1, 1},   // a request wins
      {{0, 0, 1024, 768}, 5, 5},    // even one that does not fit
      {{0, 0, 1920, 1040}, 99, 3},  // a request out of range is ignored
      {{0, 0, 1920, 1040}, -2, 3}, {{0, 0, 100000, 100000}, 0, kLargestScale},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseScale(c.usable, c.requested), c.scale)
        << c.usable.Width() << " x " << c.usable.Height() << " asking " << c.requested;
  }
}

TEST(SdlMapping, LayerAreasKeepInsideTheDesktopArea) {
  Rect desktop{0, 0, 1024, 768};
  Rect work = LayerArea(desktop, Rect{0, 0, 1024, 740}, 2);
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.right, 512);
  EXPECT_EQ(work.bottom, 370);
  // A panel on the left: the partly covered layer column is dropped.
  work = LayerArea(desktop, Rect{64, 25, 1024, 768}, 3);
  EXPECT_EQ(work.left, 22);
  EXPECT_EQ(work.top, 9);
  EXPECT_EQ(work.right, 341);
  EXPECT_EQ(work.bottom, 256);
  // A desktop that does not start at the origin.
  Rect shifted{1920, 0, 3840, 1080};
  work = LayerArea(shifted, Rect{1920, 40, 3840, 1080}, 3);
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.top, 14);
  EXPECT_EQ(work.right, 640);
  EXPECT_EQ(work.bottom, 360);
}

TEST(SdlMapping, WindowPointsScaleBackRoundingDown) {
  Rect window{10, 20, 250, 314};
  struct Case {
    int32_t x, y, scale;
    Point expected;
  };
  const Case cases[] = {
      {0, 0, 2, {10, 20}},  {1, 1, 2, {10, 20}},
      {3, 5, 2, {11, 22}},  {479, 587, 2, {249, 313}},  // the last pixel of a 240 x 294 window
      {-1, -1, 2, {9, 19}},  // a captured mouse just left of and above it
      {-2, -3, 2, {9, 18}}, {-3, 0, 3, {9, 20}},
      {-4, 0, 3, {8, 20}},  {600, 700, 1, {610, 720}},
  };
  for (const Case& c : cases) {
    Point point = LayerPointFromWindow(window, c.x, c.y, c.scale);
    EXPECT_EQ(point.x, c.expected.x) << c.x << " at " << c.scale;
    EXPECT_EQ(point.y, c.expected.y) << c.y << " at " << c.scale;
  }
}

TEST(SdlMapping, DesktopPointsScaleBackRoundingDown) {
  Rect desktop{100, 40, 1124, 808};
  struct Case {
    int32_t x, y, scale;
    Point expected;
  };
  const Case cases[] = {
      {100, 40, 2, {0, 0}},  {101, 41, 2, {0, 0}},     {102, 43, 2, {1, 1}},
      {99, 39, 2, {-1, -1}}, {400, 300, 3, {100, 86}}, {401, 302, 1, {301, 262}},
  };
  for (const Case& c : cases) {
    Point point = LayerPointFromDesktop(desktop, c.x, c.y, c.scale);
    EXPECT_EQ(point.x, c.expected.x) << c.x << " at " << c.scale;
    EXPECT_EQ(point.y, c.expected.y) << c.y << " at " << c.scale;
  }
}

TEST(SdlMapping, KeysGetTheSystemsNumbers) {
  struct Case {
    SDL_Keycode key;
    uint32_t virtualKey;
  };
  const Case cases[] = {
      {SDLK_a, 'A'},         {SDLK_z, 'Z'},     {SDLK_0, '0'},     {SDLK_9, '9'},
      {SDLK_F1, 0x70},       {SDLK_F12, 0x7B},  {SDLK_PAGEUP, 33}, {SDLK_PAGEDOWN, 34},
      {SDLK_END, 35},        {SDLK_HOME, 36},   {SDLK_LEFT, 37},   {SDLK_UP, 38},
      {SDLK_RIGHT, 39},      {SDLK_DOWN, 40},   {SDLK_INSERT, 45}, {SDLK_DELETE, 46},
      {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},     {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13},
      {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16}, {SDLK_LCTRL, 17},  {SDLK_RCTRL, 17},
      {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},  {SDLK_KP_5, 0x65}, {SDLK_COMMA, 0xBC},
      {SDLK_APPLICATION, 0}, {SDLK_F13, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromSdl(c.key), c.virtualKey) << SDL_GetKeyName(c.key);
  }
}

TEST(SdlMapping, KeysWithoutTextBecomeControlCharacters) {
  struct Case {
    SDL_Keycode key;
    uint16_t modifiers;
    uint32_t character;
  };
  const Case cases[] = {
      {SDLK_c, KMOD_LCTRL, 3},
      {SDLK_x, KMOD_RCTRL, 24},
      {SDLK_v, KMOD_LCTRL, 22},
      {SDLK_a, KMOD_LCTRL, 1},
      {SDLK_BACKSPACE, 0, 8},
      {SDLK_TAB, 0, 9},
      {SDLK_RETURN, 0, 13},
      {SDLK_KP_ENTER, 0, 13},
      {SDLK_ESCAPE, 0, 27},
      // Plain letters come as text input, and Alt makes a desktop shortcut.
      {SDLK_c, 0, 0},
      {SDLK_c, KMOD_LSHIFT, 0},
      {SDLK_c, KMOD_LCTRL | KMOD_LALT, 0},
      {SDLK_1, KMOD_LCTRL, 0},
      {SDLK_LEFT, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlCharacterFromSdl(c.key, c.modifiers), c.character)
        << SDL_GetKeyName(c.key) << " with " << c.modifiers;
  }
  EXPECT_EQ(KeyMessageData(SDL_SCANCODE_A, false, false), 0x00040001u);
  EXPECT_EQ(KeyMessageData(SDL_SCANCODE_A, true, false), 0x40040001u);
  EXPECT_EQ(KeyMessageData(SDL_SCANCODE_A, false, true), 0xC0040001u);
}

TEST(SdlMapping, MouseButtonsAndFlags) {
  EXPECT_EQ(MouseButtonMessage(SDL_BUTTON_LEFT, true), kMessageLeftButtonDown);
  EXPECT_EQ(MouseButtonMessage(SDL_BUTTON_LEFT, false), kMessageLeftButtonUp);
  EXPECT_EQ(MouseButtonMessage(SDL_BUTTON_RIGHT, true), kMessageRightButtonDown);
  EXPECT_EQ(MouseButtonMessage(SDL_BUTTON_MIDDLE, false), kMessageMiddleButtonUp);
  EXPECT_EQ(MouseButtonMessage(SDL_BUTTON_X1, true), 0u);
  EXPECT_EQ(MouseKeyFlags(0, 0), 0u);
  EXPECT_EQ(MouseKeyFlags(SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, 0), kMouseKeyLeft | kMouseKeyRight);
  EXPECT_EQ(MouseKeyFlags(SDL_BUTTON_MMASK, KMOD_RSHIFT | KMOD_LCTRL),
            kMouseKeyMiddle | kMouseKeyShift | kMouseKeyControl);
  EXPECT_EQ(MouseButtonMask(SDL_BUTTON_RIGHT), static_cast<uint32_t>(SDL_BUTTON_RMASK));
  EXPECT_EQ(MouseButtonMask(0), 0u);
  EXPECT_EQ(MouseButtonMask(200), 0u);
}

TEST(SdlMapping, TextInputDecodesOnlyWellFormedUtf8) {
  struct Case {
    const char* text;
    int32_t used;
    uint32_t codePoint;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {"\xC5\x9D", 2, 0x15D},            // the Esperanto s with circumflex
      {"\xE2\x82\xAC", 3, 0x20AC},       // the euro sign
      {"\xF0\x9F\x98\x80", 4, 0x1F600},  // beyond the 16-bit plane
      {"", 0, 0},
      {"\xC5"
       "A",
       0, 0},                      // a continuation byte missing
      {"\xC5", 0, 0},              // cut off at the end
      {"\xC0\x80", 0, 0},          // an overlong zero
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\x80", 0, 0},              // a stray continuation byte
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(DecodeUtf8(c.text, &code), c.used) << c.text;
    if (c.used > 0) {
      EXPECT_EQ(code, c.codePoint) << c.text;
    }
  }
}

TEST(SdlMapping, CursorNumbers) {
  SDL_SystemCursor cursor;
  ASSERT_TRUE(SystemCursorFromNumber(kCursorArrow, &cursor));
  EXPECT_EQ(cursor, SDL_SYSTEM_CURSOR_ARROW);
  ASSERT_TRUE(SystemCursorFromNumber(kCursorSizeNorthwestSoutheast, &cursor));
  EXPECT_EQ(cursor, SDL_SYSTEM_CURSOR_SIZENWSE);
  ASSERT_TRUE(SystemCursorFromNumber(kCursorSizeWestEast, &cursor));
  EXPECT_EQ(cursor, SDL_SYSTEM_CURSOR_SIZEWE);
  EXPECT_FALSE(SystemCursorFromNumber(0, &cursor));
  EXPECT_FALSE(SystemCursorFromNumber(12345, &cursor));
}

// What is shown of a picture.

std::string Describe(const std::vector<Rect>& rectangles) {
  std::string text;
  for (const Rect& r : rectangles) {
    text += "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
            std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
  }
  return text;
}

TEST(SdlPicture, ChangedRectanglesMergeWhereThatCostsLittle) {
  struct Case {
    const char* what;
    std::vector<Rect> added;
    std::vector<Rect> kept;
  };
  const Case cases[] = {
      {"one", {{10, 10, 50, 50}}, {{10, 10, 50, 50}}},
      {"empty areas", {{10, 10, 50, 50}, {60, 60, 60, 90}, {5, 5, 4, 4}}, {{10, 10, 50, 50}}},
      {"one inside another", {{10, 10, 50, 50}, {20, 20, 30, 30}}, {{10, 10, 50, 50}}},
      {"side by side", {{0, 0, 40, 40}, {40, 0, 80, 40}}, {{0, 0, 80, 40}}},
      {"mostly overlapping", {{0, 0, 40, 40}, {0, 10, 40, 50}}, {{0, 0, 40, 50}}},
      {"a few rows apart", {{0, 0, 40, 40}, {0, 42, 40, 80}}, {{0, 0, 40, 80}}},
      {"far apart", {{0, 0, 40, 40}, {100, 0, 140, 40}}, {{0, 0, 40, 40}, {100, 0, 140, 40}}},
      {"overlapping at a corner",
       {{0, 0, 40, 40}, {30, 30, 70, 70}},
       {{0, 0, 40, 40}, {30, 30, 70, 70}}},
      // Merged with the first, the bridge is worth merging with the second.
      {"a bridge between two",
       {{0, 0, 40, 40}, {100, 0, 140, 40}, {40, 0, 100, 40}},
       {{0, 0, 140, 40}}},
  };
  for (const Case& c : cases) {
    std::vector<Rect> changed;
    for (const Rect& area : c.added) AddChangedRectangle(&changed, area);
    EXPECT_EQ(Describe(changed), Describe(c.kept)) << c.what;
  }

  // Past the most a window keeps, its changes become their bounding box.
  std::vector<Rect> many;
  for (int32_t i = 0; i < static_cast<int32_t>(kMostChangedRectangles); ++i) {
    AddChangedRectangle(&many, {i * 100, 0, i * 100 + 10, 10});
  }
  ASSERT_EQ(many.size(), kMostChangedRectangles);
  AddChangedRectangle(&many, {0, 500, 10, 510});
  int32_t last = (static_cast<int32_t>(kMostChangedRectangles) - 1) * 100 + 10;
  EXPECT_EQ(Describe(many), Describe({{0, 0, last, 510}}));
}

TEST(SdlPicture, OnlyPixelsThatDifferCountAsChanged) {
  // A 6 x 4 part of a picture whose rows are 8 pixels apart, against a copy
  // whose rows are 6 apart; the two pixels past each row of the picture are
  // not part of the part.
  struct Change {
    int32_t x, y;
    uint32_t pixel;
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
    Rect changed;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one pixel", {{2, 1, 0xFF000000}}, {2, 1, 3, 2}},
      {"the first and the last", {{0, 0, 0xFF000000}, {5, 3, 0xFF000000}}, {0, 0, 6, 4}},
      {"two apart", {{4, 0, 0xFF000000}, {1, 2, 0xFF000000}}, {1, 0, 5, 3}},
      {"only the alpha (the region changed)", {{3, 3, 0x00808080}}, {3, 3, 4, 4}},
      {"outside the part", {{6, 1, 0}, {7, 2, 0}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> kept(6 * 4, 0xFF808080);
    std::vector<uint32_t> fresh(8 * 4, 0xFF808080);
    for (const Change& change : c.changes) fresh[change.y * 8 + change.x] = change.pixel;
    Rect changed = FindChangedPixels(fresh.data(), 8, kept.data(), 6, 6, 4);
    EXPECT_EQ(Describe({changed}), Describe({c.changed})) << c.what;
  }
}

TEST(SdlPicture, EveryPixelBecomesAnOpaqueSquareAndOutsideTheRegionIsBlack) {
  // Two rows of three, four pixels apart; the last pixel is outside the
  // window region, the fourth of each row is not part of the picture.
  const uint32_t source[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xDEADBEEF,
                             0xFFA0B0C0, 0xFFFFFFFF, 0x00FFFFFF, 0xDEADBEEF};
  const uint32_t shown[2][3] = {{0xFF102030, 0xFF405060, 0xFF708090},
                                {0xFFA0B0C0, 0xFFFFFFFF, 0xFF000000}};
  const uint32_t untouched = 0x12345678;
  for (int32_t scale : {1, 2, 3}) {
    // One spare column and row around the target show writes past it.
    int32_t pitch = 3 * scale + 1;
    std::vector<uint32_t> target(static_cast<size_t>(pitch) * (2 * scale + 1), untouched);
    ScalePicture(source, 4, 3, 2, scale, target.data(), pitch);
    for (int32_t y = 0; y <= 2 * scale; ++y) {
      for (int32_t x = 0; x < pitch; ++x) {
        bool inside = x < 3 * scale && y < 2 * scale;
        uint32_t expected = inside ? shown[y / scale][x / scale] : untouched;
        ASSERT_EQ(target[static_cast<size_t>(y) * pitch + x], expected)
            << x << ", " << y << " at " << scale;
      }
    }
  }
}

// SDL's own start-up keeps no lock: the layer's does, for audio started on
// the mixer's threads while another thread starts and stops what it needs.
void SDLCALL FillSilence(void*, Uint8* stream, int length) {
  std::memset(stream, 0x80, static_cast<size_t>(length));
}

struct StartCounts {
  std::atomic<int32_t> failed{0};
  std::atomic<int32_t> opened{0};
  std::atomic<int32_t> finished{0};
};

// SDL's threads: SDL frees what it keeps for a thread (its error text) only
// for its own.
int SDLCALL StartAndStopAudio(void* parameter) {
  auto* counts = static_cast<StartCounts*>(parameter);
  for (int32_t i = 0; i < 25; ++i) {
    if (!StartSdlSubsystem(SDL_INIT_AUDIO)) {
      ++counts->failed;
      continue;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = 22050;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = 512;
    wanted.callback = FillSilence;
    SDL_AudioSpec obtained{};
    // The stand-in driver has one device: another thread may hold it.
    if (SDL_AudioDeviceID device = OpenSdlAudio(wanted, &obtained)) {
      ++counts->opened;
      CloseSdlAudio(device);
    }
    StopSdlSubsystem(SDL_INIT_AUDIO);
  }
  ++counts->finished;
  return 0;
}

TEST(SdlSubsystem, ThreadsStartAndStopAtOnce) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  StartCounts counts;
  std::vector<SDL_Thread*> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.push_back(SDL_CreateThread(StartAndStopAudio, "audio", &counts));
    ASSERT_NE(threads.back(), nullptr);
  }
  // This thread starts and stops the events SDL's audio starts too, all
  // the while.
  while (counts.finished.load() < static_cast<int32_t>(threads.size())) {
    if (!StartSdlSubsystem(SDL_INIT_EVENTS)) {
      ++counts.failed;
      break;
    }
    StopSdlSubsystem(SDL_INIT_EVENTS);
  }
  for (SDL_Thread* thread : threads) SDL_WaitThread(thread, nullptr);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(counts.failed.load(), 0);
  EXPECT_GT(counts.opened.load(), 0);
  // Every start was matched by a stop.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// On a display.

// An X server of the test's own, started at the first need and ended with
// the process's tests.
class OwnDisplay : public ::testing::Environment {
 public:
  static OwnDisplay* Get() {
    static OwnDisplay* display = [] {
      auto* made = new OwnDisplay();
      ::testing::AddGlobalTestEnvironment(made);
      return made;
    }();
    return display;
  }

  // Starts Xvfb once; false when it cannot be had.
  bool Start() {
    if (tried_) return started_;
    tried_ = true;
    const char* binary = "/usr/bin/Xvfb";
    if (access(binary, X_OK) != 0) return false;
    int ready[2];
    if (pipe(ready) != 0) return false;
    std::string fd = std::to_string(ready[1]);
    const char* arguments[] = {binary,        "-displayfd", fd.c_str(), "-screen", "0",
                               "1024x768x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned =
        posix_spawn(&pid_, binary, &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
      close(ready[0]);
      return false;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    fcntl(ready[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      ssize_t got = read(ready[0], &c, 1);
      if (got == 1) {
        if (c == '\n') break;
        number += c;
      } else if (got == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    close(ready[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    std::string name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("VORLAN_BACKEND", "sdl", 1);
    unsetenv("VORLAN_SCALE");
    display_ = x11::Open(name.c_str());
    started_ = display_ != nullptr;
    return started_;
  }

  void* X() const { return display_; }

  void TearDown() override { Stop(); }

 private:
  void Stop() {
    if (display_) x11::Close(display_);
    display_ = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  bool tried_ = false;
  bool started_ = false;
  pid_t pid_ = 0;
  void* display_ = nullptr;
};

// Runs the calling thread's messages until the condition holds.
bool PumpUntil(const std::function<bool()>& condition, int32_t milliseconds = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    DispatchPendingMessages();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The display is 16 bits deep unless asked otherwise: colours keep their
// top five bits of each channel.
uint32_t ScreenPixel(int x, int y) {
  return x11::ScreenPixel(OwnDisplay::Get()->X(), x, y) & 0xF8F8F8;
}

unsigned long FindXWindow(const char* title) {
  return x11::FindWindow(OwnDisplay::Get()->X(), title);
}

struct Received {
  uint32_t message;
  int32_t x;
  int32_t y;
  uint32_t thread;
};
std::vector<Received> received;
std::mutex receivedMutex;

// Paints the colour in window word 0 and notes its input.
MessageResult ColourProcedure(WindowHandle window, uint32_t message, MessageWord word,
                              MessageLong value) {
  switch (message) {
    case kMessagePaint: {
      PaintInfo paint;
      DeviceContext* dc = BeginPaint(window, &paint);
      Rect client;
      GetClientRectangle(window, &client);
      FillRectangle(dc, client, static_cast<Color>(GetWindowWord(window, 0)));
      EndPaint(window, &paint);
      return 0;
    }
    case kMessageMouseMove:
    case kMessageLeftButtonDown:
    case kMessageLeftButtonUp:
    case kMessageKeyDown:
    case kMessageCharacter: {
      std::lock_guard<std::mutex> lock(receivedMutex);
      bool mouse = message >= kMessageFirstMouse && message <= kMessageLastMouse;
      received.push_back({message, mouse ? PointParameterX(value) : static_cast<int32_t>(word),
                          mouse ? PointParameterY(value) : 0, GetCurrentThreadId()});
      return 0;
    }
    case kMessageUser:
      DestroyWindow(window);
      PostQuit(0);
      return 0;
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

bool Got(uint32_t message, int32_t x, int32_t y, uint32_t thread) {
  std::lock_guard<std::mutex> lock(receivedMutex);
  for (const Received& r : received) {
    if (r.message == message && r.x == x && r.y == y && r.thread == thread) return true;
  }
  return false;
}

WindowHandle MakeColourWindow(const char* title, Color colour, Rect place) {
  WindowHandle window =
      CreateWindowOfClass("SdlTestColour", title, kStylePopup, place.left, place.top, place.Width(),
                          place.Height(), {}, 0, nullptr);
  if (window) SetWindowWord(window, 0, static_cast<intptr_t>(colour));
  return window;
}

SDL_Window* FindSdlWindow(const char* title) {
  for (uint32_t id = 1; id < 64; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window && std::strcmp(SDL_GetWindowTitle(window), title) == 0) return window;
  }
  return nullptr;
}

// Pushes a button event as SDL would report a click in a desktop window.
void PushButton(const char* title, uint32_t type, int x, int y) {
  SDL_Window* found = FindSdlWindow(title);
  ASSERT_NE(found, nullptr) << title;
  SDL_Event event{};
  event.type = type;
  event.button.windowID = SDL_GetWindowID(found);
  event.button.which = 0;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

struct Helper {
  std::atomic<uint64_t> window{0};
  std::atomic<uint32_t> thread{0};
};

// A second thread with a window of its own, as a message box on its own
// thread has: the backend must carry its calls over to the video thread and
// bring its input back to this thread's queue.
uint32_t HelperThread(void* parameter) {
  auto* helper = static_cast<Helper*>(parameter);
  WindowHandle window = MakeColourWindow("Helper", MakeColor(0, 0xFF, 0), Rect{300, 150, 350, 200});
  helper->thread = GetCurrentThreadId();
  ShowWindow(window, kShowNoActivate);
  helper->window = window.value;
  Message message;
  while (GetNextMessage(&message)) DispatchWindowMessage(message);
  return 0;
}

TEST(SdlBackend, WindowsAreShownScaledShapedAndAnswerTheDesktopsInput) {
  if (!OwnDisplay::Get()->Start()) GTEST_SKIP() << "no Xvfb to show windows on";
  ScreenBackend* backend = GetScreenBackend();
  ASSERT_STREQ(backend->Name(), "sdl");

  // 1024 x 768 fits the handheld's window twice: the layer's screen is half.
  Rect screen = backend->GetScreenRectangle();
  EXPECT_EQ(screen.Width(), 512);
  EXPECT_EQ(screen.Height(), 384);

  WindowClass colour;
  colour.name = u"SdlTestColour";
  colour.procedure = ColourProcedure;
  colour.windowWords = 1;
  ASSERT_TRUE(RegisterWindowClass(colour));

  const Color red = MakeColor(0xFF, 0, 0);
  const Color blue = MakeColor(0, 0, 0xFF);
  WindowHandle board = MakeColourWindow("Board", red, Rect{0, 0, 240, 294});
  WindowHandle shaped = MakeColourWindow("Shaped", blue, Rect{300, 0, 340, 40});
  ASSERT_TRUE(board && shaped);
  // The left half of the shaped window, and a notch cut out of it.
  Region* left = CreateRectangleRegion(Rect{0, 0, 20, 40});
  Region* notch = CreateRectangleRegion(Rect{0, 10, 10, 20});
  CombineRegions(left, left, notch, RegionOperation::kDifference);
  DeleteRegion(notch);
  ASSERT_TRUE(SetWindowRegion(shaped, left, false));
  ShowWindow(board, kShowNormal);
  ShowWindow(shaped, kShowNoActivate);

  // Every layer pixel is a 2 x 2 block on the desktop.
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(0, 0) == 0xF80000; })) << "the board never showed";
  EXPECT_EQ(ScreenPixel(479, 587), 0xF80000u);
  EXPECT_NE(ScreenPixel(480, 300), 0xF80000u);
  EXPECT_NE(ScreenPixel(200, 588), 0xF80000u);
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(639, 79) == 0x0000F8u; }));

  // The desktop window is cut to the region, scaled.
  unsigned long x = FindXWindow("Shaped");
  ASSERT_NE(x, 0u);
  std::vector<std::vector<int>> shape = x11::Shape(OwnDisplay::Get()->X(), x);
  std::vector<std::vector<int>> expected = {{0, 0, 40, 20}, {20, 20, 20, 20}, {0, 40, 40, 40}};
  EXPECT_EQ(shape, expected);

  // The real pointer moving over the board arrives in client coordinates.
  uint32_t self = GetCurrentThreadId();
  x11::MovePointer(OwnDisplay::Get()->X(), 101, 51);
  EXPECT_TRUE(PumpUntil([&] { return Got(kMessageMouseMove, 50, 25, self); }));

  // Captured, the board hears the pointer wherever it goes, in its own
  // coordinates; released, it no longer does.
  SetCapture(board);
  // The desktop may give the board the focus SDL needs a moment later.
  ASSERT_TRUE(PumpUntil([] {
    SDL_Window* window = FindSdlWindow("Board");
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_CAPTURE);
  }));
  x11::MovePointer(OwnDisplay::Get()->X(), 900, 700);
  EXPECT_TRUE(PumpUntil([&] { return Got(kMessageMouseMove, 450, 350, self); }));
  ReleaseCapture();
  x11::MovePointer(OwnDisplay::Get()->X(), 950, 720);
  x11::MovePointer(OwnDisplay::Get()->X(), 101, 51);
  EXPECT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> lock(receivedMutex);
    return received.back().x == 50 && received.back().y == 25;
  }));
  EXPECT_FALSE(Got(kMessageMouseMove, 475, 360, self));

  // A click reported by the desktop, scaled back.
  PushButton("Board", SDL_MOUSEBUTTONDOWN, 301, 11);
  PushButton("Board", SDL_MOUSEBUTTONUP, 303, 13);
  EXPECT_TRUE(PumpUntil([&] { return Got(kMessageLeftButtonUp, 151, 6, self); }));
  EXPECT_TRUE(Got(kMessageLeftButtonDown, 150, 5, self));

  // Keys go to the active window; Ctrl+C also gives its control character.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = 0;
  key.key.state = SDL_PRESSED;
  key.key.keysym.sym = SDLK_c;
  key.key.keysym.scancode = SDL_SCANCODE_C;
  key.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&key);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "\xC5\x9D");
  SDL_PushEvent(&text);
  EXPECT_TRUE(PumpUntil([&] { return Got(kMessageCharacter, 0x15D, 0, self); }));
  EXPECT_TRUE(Got(kMessageKeyDown, 'C', 0, self));
  EXPECT_TRUE(Got(kMessageCharacter, 3, 0, self));

  // A window of another thread: shown through this, the video thread, and
  // its input delivered to its own thread.
  Helper helper;
  ThreadHandle thread = StartThread(HelperThread, &helper);
  ASSERT_TRUE(thread);
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(610, 310) == 0x00F800u; }))
      << "the other thread's window never showed";
  PushButton("Helper", SDL_MOUSEBUTTONDOWN, 20, 40);
  uint32_t helperThread = helper.thread;
  EXPECT_TRUE(PumpUntil([&] { return Got(kMessageLeftButtonDown, 10, 20, helperThread); }));
  EXPECT_FALSE(Got(kMessageLeftButtonDown, 10, 20, self));
  PostWindowMessage(WindowHandle{helper.window}, kMessageUser, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return WaitForThreadEnd(thread, 0) == WaitResult::Signalled; }));
  CloseThreadHandle(thread);
  // Its desktop window went with it.
  EXPECT_TRUE(PumpUntil([] { return FindXWindow("Helper") == 0; }));

  // Moving and sizing follow on the desktop, scaled.
  ASSERT_TRUE(MoveWindow(shaped, 100, 320, 40, 20));
  EXPECT_TRUE(PumpUntil([] {
    return x11::Geometry(OwnDisplay::Get()->X(), FindXWindow("Shaped")) ==
           std::vector<int>{200, 640, 80, 40};
  }));

  // The title follows; hiding takes the window off the desktop and showing
  // brings it back.
  ASSERT_TRUE(SetWindowText(shaped, "Renamed"));
  EXPECT_TRUE(PumpUntil([] { return FindXWindow("Renamed") != 0; }));
  ShowWindow(shaped, kShowHide);
  EXPECT_TRUE(
      PumpUntil([] { return !x11::Viewable(OwnDisplay::Get()->X(), FindXWindow("Renamed")); }));
  ShowWindow(shaped, kShowNoActivate);
  EXPECT_TRUE(
      PumpUntil([] { return x11::Viewable(OwnDisplay::Get()->X(), FindXWindow("Renamed")); }));

  DestroyWindow(shaped);
  DestroyWindow(board);
  EXPECT_TRUE(PumpUntil([] { return FindXWindow("Board") == 0; }));
}

// The desktop moves a window (a window manager does when the user drags its
// frame): the layer takes the new place, and the mouse over the window is
// read from where the window is, not from where the layer had put it.
TEST(SdlBackend, AWindowTheDesktopMovedTakesItsInputWhereItIs) {
  if (!OwnDisplay::Get()->Start()) GTEST_SKIP() << "no Xvfb to show windows on";
  WindowClass colour;
  if (!CopyWindowClass(u"SdlTestColour", &colour)) {
    colour.name = u"SdlTestColour";
    colour.procedure = ColourProcedure;
    colour.windowWords = 1;
    ASSERT_TRUE(RegisterWindowClass(colour));
  }
  // Layer (20, 20) is desktop (40, 40) at the scale of 2.
  WindowHandle window = MakeColourWindow("Moved", MakeColor(0xFF, 0xFF, 0), Rect{20, 20, 120, 120});
  ASSERT_TRUE(window);
  ShowWindow(window, kShowNormal);
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(41, 41) == 0xF8F800u; }));

  x11::MoveWindow(OwnDisplay::Get()->X(), FindXWindow("Moved"), 401, 300);
  ASSERT_TRUE(PumpUntil([&] {
    Rect rect;
    return GetWindowRectangle(window, &rect) && rect.left == 200 && rect.top == 150;
  })) << "the layer never heard of the move";
  Rect rect;
  GetWindowRectangle(window, &rect);
  EXPECT_EQ(rect.Width(), 100);
  // Where the layer put it before, the desktop shows something else now.
  EXPECT_EQ(WindowFromPoint({30, 30}), WindowHandle{});

  // Desktop (421, 311) is 20 x 11 desktop pixels into the window.
  uint32_t self = GetCurrentThreadId();
  x11::MovePointer(OwnDisplay::Get()->X(), 421, 311);
  EXPECT_TRUE(PumpUntil([&] { return Got(kMessageMouseMove, 10, 5, self); }));
  Point cursor = GetCursorPosition();
  EXPECT_EQ(cursor.x, 210);
  EXPECT_EQ(cursor.y, 155);

  // The layer's own moves still reach the desktop from the new place.
  ASSERT_TRUE(MoveWindow(window, 210, 150, 100, 100));
  EXPECT_TRUE(PumpUntil([] {
    return x11::Geometry(OwnDisplay::Get()->X(), FindXWindow("Moved")) ==
           std::vector<int>{420, 300, 200, 200};
  }));
  GetWindowRectangle(window, &rect);
  EXPECT_EQ(rect.left, 210);
  DestroyWindow(window);
  EXPECT_TRUE(PumpUntil([] { return FindXWindow("Moved") == 0; }));
}

void RegisterColourClass() {
  WindowClass colour;
  if (CopyWindowClass(u"SdlTestColour", &colour)) return;
  colour.name = u"SdlTestColour";
  colour.procedure = ColourProcedure;
  colour.windowWords = 1;
  RegisterWindowClass(colour);
}

// Draws a part of a window in a context of its own, as an animation does
// between paints.
void DrawPart(WindowHandle window, const Rect& part, Color colour) {
  DeviceContext* dc = GetWindowDC(window);
  FillRectangle(dc, part, colour);
  ReleaseWindowDC(window, dc);
}

// Only what was drawn, and changed, is sent to the desktop, each part at its
// place and scaled; the whole picture is sent again when the desktop has
// lost it.
TEST(SdlBackend, DrawnPartsReachTheDesktopScaledAndTheRestIsLeftAlone) {
  if (!OwnDisplay::Get()->Start()) GTEST_SKIP() << "no Xvfb to show windows on";
  void* x = OwnDisplay::Get()->X();
  RegisterColourClass();
  const Color blue = MakeColor(0, 0, 0xFF);
  const Color green = MakeColor(0, 0xFF, 0);
  const uint32_t shownRed = 0xF80000, shownBlue = 0x0000F8, shownGreen = 0x00F800;
  const uint32_t white = 0xF8F8F8;
  // Layer (260, 20) is desktop (520, 40).
  WindowHandle window = MakeColourWindow("Parts", MakeColor(0xFF, 0, 0), Rect{260, 20, 360, 120});
  ASSERT_TRUE(window);
  ShowWindow(window, kShowNoActivate);
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(520, 40) == 0xF80000u; }));
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(719, 239) == 0xF80000u; }));
  unsigned long desktopWindow = FindXWindow("Parts");
  ASSERT_NE(desktopWindow, 0u);

  // White painted onto the desktop's copy of the window, away from what is
  // drawn, stays: the desktop gets the drawn part only. Just after showing,
  // the desktop may still ask once for the whole window; the white is
  // painted again until it stays.
  bool stayed = false;
  for (int32_t attempt = 0; attempt < 20 && !stayed; ++attempt) {
    x11::Scribble(x, desktopWindow, 150, 150, 20, 20);
    Color colour = attempt % 2 ? green : blue;
    DrawPart(window, Rect{10, 10, 20, 15}, colour);
    uint32_t shown = attempt % 2 ? shownGreen : shownBlue;
    ASSERT_TRUE(PumpUntil([shown] { return ScreenPixel(545, 65) == shown; }));
    stayed = ScreenPixel(680, 200) == white;
  }
  EXPECT_TRUE(stayed) << "the whole window was sent for a small part";

  // Two parts drawn apart both arrive, each a block of 2 x 2 desktop pixels
  // per layer pixel, and nothing beside them changes.
  DrawPart(window, Rect{10, 10, 20, 15}, blue);
  DrawPart(window, Rect{40, 70, 50, 90}, green);
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(600, 180) == 0x00F800u; }));
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  const Probe probes[] = {
      {540, 60, shownBlue}, {559, 69, shownBlue}, {539, 60, shownRed},    {560, 69, shownRed},
      {540, 59, shownRed},  {559, 70, shownRed},  {600, 180, shownGreen}, {619, 219, shownGreen},
      {599, 180, shownRed}, {620, 219, shownRed}, {600, 179, shownRed},   {619, 220, shownRed},
      {680, 200, white},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(ScreenPixel(probe.x, probe.y), probe.colour) << probe.x << ", " << probe.y;
  }

  // A part drawn again as it was is not sent again: white painted over it
  // on the desktop stays, while a part that did change arrives.
  x11::Scribble(x, desktopWindow, 20, 20, 20, 10);
  DrawPart(window, Rect{10, 10, 20, 15}, blue);
  DrawPart(window, Rect{40, 70, 50, 90}, blue);
  ASSERT_TRUE(PumpUntil([] { return ScreenPixel(600, 180) == 0x0000F8u; }));
  EXPECT_EQ(ScreenPixel(545, 65), white);

  // Another program's window over it, then gone: the desktop lost those
  // pixels, and the whole picture comes back, the white painted behind its
  // back gone with it.
  unsigned long cover = x11::Cover(x, 500, 0, 300, 300);
  EXPECT_EQ(ScreenPixel(600, 100), white);
  x11::Uncover(x, cover);
  EXPECT_TRUE(PumpUntil([] { return ScreenPixel(680, 200) == 0xF80000u; }));
  EXPECT_TRUE(PumpUntil([] { return ScreenPixel(600, 100) == 0xF80000u; }));
  EXPECT_EQ(ScreenPixel(545, 65), shownBlue);
  EXPECT_EQ(ScreenPixel(619, 219), shownBlue);

  // Grown, it shows its picture to the new corner.
  ASSERT_TRUE(MoveWindow(window, 260, 20, 120, 140));
  EXPECT_TRUE(PumpUntil([] { return ScreenPixel(759, 319) == 0xF80000u; }));
  DestroyWindow(window);
  EXPECT_TRUE(PumpUntil([] { return FindXWindow("Parts") == 0; }));
}

// However the drawings fall, merged, compared and scaled, what the desktop
// ends up showing is exactly the window's picture.
TEST(SdlBackend, AfterScatteredDrawingsTheDesktopShowsExactlyThePicture) {
  if (!OwnDisplay::Get()->Start()) GTEST_SKIP() << "no Xvfb to show windows on";
  RegisterColourClass();
  // Layer (400, 250) is desktop (800, 500).
  const Rect place{400, 250, 460, 290};
  WindowHandle window = MakeColourWindow("Scattered", MakeColor(0, 0, 0), place);
  ASSERT_TRUE(window);
  ShowWindow(window, kShowNoActivate);
  ASSERT_TRUE(PumpUntil([] { return FindXWindow("Scattered") != 0; }));
  UpdateWindow(window);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int32_t i = 0; i < 300; ++i) {
    int32_t left = static_cast<int32_t>(next(64)) - 2;
    int32_t top = static_cast<int32_t>(next(44)) - 2;
    Rect part{left, top, left + 1 + static_cast<int32_t>(next(12)),
              top + 1 + static_cast<int32_t>(next(8))};
    // Now and then the same colour as before, drawn again.
    Color colour = next(4) == 0
                       ? MakeColor(0, 0, 0)
                       : MakeColor(static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                                   static_cast<uint8_t>(next(256)));
    DrawPart(window, part, colour);
    if (next(5) == 0) DispatchPendingMessages();
  }
  std::vector<uint32_t> picture(static_cast<size_t>(place.Width()) * place.Height());
  ASSERT_TRUE(ReadWindowPicture(window, Rect{0, 0, place.Width(), place.Height()}, picture.data(),
                                place.Width()));
  auto same = [&] {
    std::vector<uint32_t> screen =
        x11::ScreenPixels(OwnDisplay::Get()->X(), 800, 500, 2 * place.Width(), 2 * place.Height());
    if (screen.size() != 4 * picture.size()) return false;
    for (int32_t y = 0; y < 2 * place.Height(); ++y) {
      for (int32_t x = 0; x < 2 * place.Width(); ++x) {
        uint32_t layer = picture[static_cast<size_t>(y / 2) * place.Width() + x / 2] & 0xFFFFFF;
        if (screen[static_cast<size_t>(y) * 2 * place.Width() + x] != layer) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(PumpUntil(same));
  DestroyWindow(window);
  EXPECT_TRUE(PumpUntil([] { return FindXWindow("Scattered") == 0; }));
}

// On a display of 8 bits the desktop shows the realised palette's colours,
// and realising another changes a window on the desktop without any drawing.
// Returns 0 when it does, else the step that failed.
int32_t ShowPalettes() {
  if (GetDisplayDepth() != 8) return 1;
  RegisterColourClass();
  std::vector<PaletteColor> entries(256);
  entries[5] = {0xC8, 0x60, 0x30, 0};
  Palette* first = CreatePalette(entries.data(), 256);
  entries[5] = {0x30, 0xC8, 0x60, 0};
  Palette* second = CreatePalette(entries.data(), 256);
  WindowHandle window = MakeColourWindow("Palette", MakeColor(0, 0, 0), Rect{0, 0, 40, 40});
  ShowWindow(window, kShowNormal);
  UpdateWindow(window);
  DeviceContext* dc = GetWindowDC(window);
  SelectPalette(dc, first);
  RealizePalette(dc);
  FillRectangle(dc, Rect{0, 0, 40, 40}, MakeColor(0xC8, 0x60, 0x30));
  SelectPalette(dc, nullptr);
  ReleaseWindowDC(window, dc);
  if (!PumpUntil(
          [] { return ScreenPixel(0, 0) == 0xC86030u && ScreenPixel(79, 79) == 0xC86030u; })) {
    return 2;
  }
  DeviceContext* screen = GetScreenDC();
  SelectPalette(screen, second);
  RealizePalette(screen);
  if (!PumpUntil(
          [] { return ScreenPixel(0, 0) == 0x30C860u && ScreenPixel(79, 79) == 0x30C860u; })) {
    return 3;
  }
  DestroyWindow(window);
  DeletePalette(first);
  DeletePalette(second);
  return 0;
}

// The display's depth is fixed for a process: the check runs in a fresh one,
// with an X server of its own.
TEST(SdlBackend, APaletteDisplayShowsTheRealisedColours) {
  if (!OwnDisplay::Get()->Start()) GTEST_SKIP() << "no Xvfb to show windows on";
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        setenv("VORLAN_DISPLAY_DEPTH", "8", 1);
        int32_t failed = ShowPalettes();
        OwnDisplay::Get()->TearDown();
        std::exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

#endif
