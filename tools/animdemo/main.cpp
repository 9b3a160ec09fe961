// vorlan-animdemo [--seconds N] [--objects N] [--fps N] [--no-rate] [--no-sound]
//                 [--headless] [--save FOLDER] [--frames LIST]
//
// An animated window of the game's size (240 x 294) at 20 frames per second:
// a background painted by the owner, a static panel, and balls made at run
// time as sprites of eight frames that bounce across it, every move a step of
// the frame script scheduled a second ahead. The frame-rate read-out sits at
// the bottom left over a status line, and a few short sounds, made at run
// time as WAVE files, are mixed when balls reach the walls. The run lasts N
// seconds of animation (ended by a script event) or until the window is
// closed; then the processor time used per second of animation is printed.
//
// --objects 0 shows the window at rest (nothing moves); --no-rate leaves out
// the read-out. --headless runs without a display; --save FOLDER writes the
// frames named by --frames (such as 0,20,100) as FOLDER/frame-NNNN.png.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cea_graphic.h"
#include "engine/cea_main.h"
#include "engine/cea_object.h"
#include "engine/cea_sound.h"
#include "engine/cea_sprite.h"
#include "engine/cea_window.h"
#include "foundation/tl_memory.h"
#include "foundation/tl_string.h"
#include "platform/font.h"
#include "platform/picture.h"
#include "platform/resource.h"
#include "platform/window.h"

namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 294;
constexpr int32_t kBall = 55;
constexpr int32_t kSpriteFrames = 8;
constexpr int32_t kKinds = 3;
constexpr Color kTransparent = MakeColor(255, 0, 255);
constexpr int32_t kBallDepth = 100;
constexpr int32_t kPanelDepth = 300;
// Script events of the demo (values; the parameter carries what they need).
constexpr intptr_t kEventSchedule = 1;  // schedules the next second of moves
constexpr intptr_t kEventSound = 2;     // parameter: the SOUND to play
constexpr intptr_t kEventEnd = 3;       // the last frame: stops the run

struct Options {
  int32_t seconds = 10;
  int32_t objects = 40;
  double framesPerSecond = 20;
  bool rate = true;
  bool sound = true;
  bool headless = false;
  std::string saveFolder;
  std::vector<int32_t> savedFrames;
};

struct Ball {
  ANIMOBJECT* object;
  double x, y, dx, dy;
};

struct Demo {
  Options options;
  Sprite* sprites[kKinds] = {};
  Graphic* strips[kKinds] = {};
  Graphic* panel = nullptr;
  ANIMOBJECT* panelObject = nullptr;
  std::vector<Ball> balls;
  std::vector<SOUND*> sounds;
  int32_t lastFrame = 0;  // the current frame at the last paint
  int32_t paints = 0;
  int32_t endFrame = 0;
  size_t nextSave = 0;
};
Demo demo;

constexpr char kUsage[] =
    "usage: vorlan-animdemo [--seconds N] [--objects N] [--fps N] [--no-rate] [--no-sound]\n"
    "                       [--headless] [--save FOLDER] [--frames LIST]\n"
    "  --seconds N     seconds of animation (10)\n"
    "  --objects N     bouncing balls, 0 for a window at rest (40)\n"
    "  --fps N         frames per second (20)\n"
    "  --no-rate       without the frame-rate read-out\n"
    "  --no-sound      without the sounds\n"
    "  --headless      without a display\n"
    "  --save FOLDER   headless, saving the frames of --frames (such as 0,20,100) as PNG files\n";

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr, "vorlan-animdemo: %s (see --help)\n", problem);
  std::exit(2);
}

int32_t Number(const char* text, int32_t low, int32_t high, const char* what) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno || end == text || *end || value < low || value > high) {
    Usage((std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(high))
              .c_str());
  }
  return static_cast<int32_t>(value);
}

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage((option + " needs a value").c_str());
      return argv[++i];
    };
    if (option == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (option == "--seconds") {
      options.seconds = Number(value(), 1, 3600, "--seconds");
    } else if (option == "--objects") {
      options.objects = Number(value(), 0, 200, "--objects");
    } else if (option == "--fps") {
      options.framesPerSecond = Number(value(), 1, 100, "--fps");
    } else if (option == "--no-rate") {
      options.rate = false;
    } else if (option == "--no-sound") {
      options.sound = false;
    } else if (option == "--headless") {
      options.headless = true;
    } else if (option == "--save") {
      options.saveFolder = value();
    } else if (option == "--frames") {
      std::string list = value();
      for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        options.savedFrames.push_back(Number(list.substr(start, comma - start).c_str(), 0, 1000000,
                                             "each frame of --frames"));
        start = comma + 1;
      }
    } else {
      Usage(("unknown option " + option).c_str());
    }
  }
  if (!options.savedFrames.empty() && options.saveFolder.empty()) Usage("--frames needs --save");
  for (size_t i = 1; i < options.savedFrames.size(); ++i) {
    if (options.savedFrames[i] <= options.savedFrames[i - 1]) {
      Usage("the frames of --frames must rise");
    }
  }
  return options;
}

// ---------------------------------------------------------------------------
// Art made at run time.

// The board-like background: a warm gradient with a grid of soft squares.
void PaintBackground(Graphic* background) {
  int32_t width = background->GetWidth();
  int32_t height = background->GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      bool light = ((x / 30) + (y / 30)) % 2 == 0;
      int32_t shade = 40 + y * 60 / std::max(height, 1);
      Color color = light ? MakeColor(static_cast<uint8_t>(180 + shade / 2),
                                      static_cast<uint8_t>(140 + shade / 3), 90)
                          : MakeColor(static_cast<uint8_t>(120 + shade / 2),
                                      static_cast<uint8_t>(80 + shade / 3), 50);
      background->SetPixelColor(x, y, color);
    }
  }
}

// A strip of eight balls of one colour with a highlight that goes round.
Graphic* MakeBallStrip(Color base) {
  auto* strip = MEM_NEW(Graphic, "GRAPHIC", kBall * kSpriteFrames, kBall, 0,
                        static_cast<const PaletteQuad*>(nullptr));
  if (!strip) return nullptr;
  const double radius = kBall / 2.0 - 1;
  for (int32_t frame = 0; frame < kSpriteFrames; ++frame) {
    double angle = frame * 2 * M_PI / kSpriteFrames;
    double spotX = std::cos(angle) * radius * 0.45;
    double spotY = std::sin(angle) * radius * 0.45;
    for (int32_t y = 0; y < kBall; ++y) {
      for (int32_t x = 0; x < kBall; ++x) {
        double cx = x + 0.5 - kBall / 2.0;
        double cy = y + 0.5 - kBall / 2.0;
        Color color = kTransparent;
        if (cx * cx + cy * cy <= radius * radius) {
          double spot = std::hypot(cx - spotX, cy - spotY) / (radius * 1.2);
          double light = std::clamp(1.15 - spot, 0.35, 1.0);
          color = MakeColor(static_cast<uint8_t>(ColorRed(base) * light),
                            static_cast<uint8_t>(ColorGreen(base) * light),
                            static_cast<uint8_t>(ColorBlue(base) * light));
          if (color == kTransparent) color = MakeColor(254, 0, 254);
        }
        strip->SetPixelColor(frame * kBall + x, y, color);
      }
    }
  }
  strip->SetTransparency(kTransparent);
  return strip;
}

Graphic* MakePanel() {
  auto* panel = MEM_NEW(Graphic, "GRAPHIC", 180, 60, 0, static_cast<const PaletteQuad*>(nullptr));
  if (!panel) return nullptr;
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 180; ++x) {
      bool edge = x < 3 || y < 3 || x >= 177 || y >= 57;
      panel->SetPixelColor(x, y, edge ? MakeColor(60, 40, 20) : MakeColor(235, 225, 200));
    }
  }
  if (DeviceContext* dc = panel->GetDC()) {
    SetTextColor(dc, MakeColor(60, 40, 20));
    SetBackgroundMode(dc, kBackgroundTransparent);
    Rect box{0, 0, 180, 60};
    DrawText(dc, "vorlan animdemo", -1, &box, kTextCenter | kTextVerticalCenter | kTextSingleLine);
    panel->ReleaseDC();
  }
  return panel;
}

// A short tone as a 16-bit 44,100-per-second stereo WAVE file, as the art
// tools would deliver one: the sound converts it when it loads.
SOUND* MakeTone(double frequency, double seconds, double volume) {
  const uint32_t rate = 44100;
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::vector<uint8_t> file;
  auto put = [&file](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  put(36 + frames * 4, 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(rate, 4);
  put(rate * 4, 4);
  put(4, 2);
  put(16, 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put(frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double envelope = std::exp(-t * 12) * std::min(1.0, t * 400);
    double sample = std::sin(2 * M_PI * frequency * t) * envelope * volume * 32767;
    auto value = static_cast<uint16_t>(static_cast<int16_t>(sample));
    put(value, 2);
    put(value, 2);
  }
  auto* sound = MEM_NEW(SOUND, "SOUND", file.data(), static_cast<uint32_t>(file.size()));
  return sound;
}

// ---------------------------------------------------------------------------
// The animation.

// Schedules the next second of every ball's flight, one step a frame, and a
// sound when a ball meets a wall; then schedules itself again.
void ScheduleSecond(AnimWindow* window, int32_t from) {
  int32_t frames = static_cast<int32_t>(std::lround(demo.options.framesPerSecond));
  int32_t until = std::min(from + frames, demo.endFrame + 1);
  for (size_t index = 0; index < demo.balls.size(); ++index) {
    Ball& ball = demo.balls[index];
    for (int32_t frame = from; frame < until; ++frame) {
      ball.x += ball.dx;
      ball.y += ball.dy;
      bool bounced = false;
      if (ball.x < 0 || ball.x > kWidth - kBall) {
        ball.dx = -ball.dx;
        ball.x = std::clamp(ball.x, 0.0, double(kWidth - kBall));
        bounced = true;
      }
      if (ball.y < 0 || ball.y > kHeight - kBall) {
        ball.dy = -ball.dy;
        ball.y = std::clamp(ball.y, 0.0, double(kHeight - kBall));
        bounced = true;
      }
      int32_t x = static_cast<int32_t>(ball.x);
      int32_t y = static_cast<int32_t>(ball.y);
      window->ScheduleObject(frame, ball.object, nullptr, Rect{x, y, x + kBall, y + kBall});
      // Only the first few balls sing, so that the mix stays a handful of
      // voices.
      if (bounced && index < demo.sounds.size() && !demo.sounds.empty()) {
        window->ScheduleEvent(frame, kEventSound, reinterpret_cast<intptr_t>(demo.sounds[index]));
      }
    }
  }
  if (until <= demo.endFrame) window->ScheduleEvent(until, kEventSchedule, until);
}

void SaveFrame(WindowHandle window, int32_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
  std::string path = demo.options.saveFolder + name;
  if (!SaveWindowPicture(window, path.c_str())) {
    std::fprintf(stderr, "vorlan-animdemo: could not save %s\n", path.c_str());
  }
}

intptr_t DemoCallback(AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) {
  switch (code) {
    case kAnimWindowBackground:
      if (auto* background = reinterpret_cast<Graphic*>(value)) PaintBackground(background);
      window->Invalidate(nullptr, Recompose::FromBackground);
      return 1;
    case kAnimWindowPainted: {
      ++demo.paints;
      demo.lastFrame = window->GetCurrentFrame();
      // The frame just shown is the one before the current; a frame that was
      // run without a paint while catching up is saved at the next paint.
      int32_t shown = window->GetCurrentFrame() - 1;
      while (demo.nextSave < demo.options.savedFrames.size() &&
             demo.options.savedFrames[demo.nextSave] <= shown) {
        SaveFrame(window->GetWindowHandle(), demo.options.savedFrames[demo.nextSave]);
        ++demo.nextSave;
      }
      return 1;
    }
    case kAnimWindowEvent:
      switch (value) {
        case kEventSchedule:
          ScheduleSecond(window, static_cast<int32_t>(parameter));
          return 1;
        case kEventSound:
          if (demo.options.sound) reinterpret_cast<SOUND*>(parameter)->Play(false);
          return 1;
        case kEventEnd:
          return 0;
        default:
          return 1;
      }
    default:
      return 1;
  }
}

bool MakeScene(AnimWindow* window) {
  const Color colours[kKinds] = {MakeColor(220, 40, 30), MakeColor(40, 90, 220),
                                 MakeColor(240, 200, 40)};
  for (int32_t kind = 0; kind < kKinds; ++kind) {
    demo.strips[kind] = MakeBallStrip(colours[kind]);
    if (!demo.strips[kind]) return false;
    demo.sprites[kind] =
        MEM_NEW(Sprite, "SPRITE", demo.strips[kind], kSpriteFrames, 1, kSpriteNoLimit);
    if (!demo.sprites[kind]) return false;
  }
  demo.panel = MakePanel();
  if (demo.panel) {
    demo.panelObject = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, demo.panel, kPanelDepth);
    if (demo.panelObject) {
      demo.panelObject->MoveTo(30, 100);
      demo.panelObject->SetFlags(kObjectStatic);
    }
  }
  // The same flights on every run, so that saved frames can be compared.
  uint32_t seed = 12345;
  auto random = [&seed](double low, double high) {
    seed = seed * 1103515245u + 12345u;
    return low + (high - low) * ((seed >> 8) & 0xFFFF) / 65535.0;
  };
  for (int32_t i = 0; i < demo.options.objects; ++i) {
    auto* object =
        MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, demo.sprites[i % kKinds], kBallDepth + i);
    if (!object) return false;
    Ball ball{object, random(0, kWidth - kBall), random(0, kHeight - kBall - 20), random(-4, 4),
              random(-4, 4)};
    object->MoveTo(static_cast<int32_t>(ball.x), static_cast<int32_t>(ball.y));
    demo.balls.push_back(ball);
  }
  if (demo.options.sound && demo.options.objects > 0) {
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    for (double note : notes) {
      if (SOUND* sound = MakeTone(note, 0.25, 0.4)) demo.sounds.push_back(sound);
    }
    PlaySilence();
  }
  if (demo.options.rate) window->ShowFrameRate(true);
  std::string status = std::to_string(demo.options.objects) + " objects at " +
                       std::to_string(static_cast<int>(demo.options.framesPerSecond)) + " fps ";
  string text(status.c_str());
  window->SetStatusText(text.Text());
  return true;
}

void FreeScene() {
  for (SOUND* sound : demo.sounds) MEM_DELETE(sound);
  demo.sounds.clear();
  for (int32_t kind = 0; kind < kKinds; ++kind) {
    if (demo.sprites[kind]) MEM_DELETE(demo.sprites[kind]);
    if (demo.strips[kind]) MEM_DELETE(demo.strips[kind]);
  }
  if (demo.panel) MEM_DELETE(demo.panel);
}

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  demo.options = ReadOptions(argc, argv);
  if (!demo.options.saveFolder.empty()) {
    demo.options.headless = true;
    if (mkdir(demo.options.saveFolder.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "vorlan-animdemo: could not make %s: %s\n",
                   demo.options.saveFolder.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (demo.options.headless) setenv("VORLAN_BACKEND", "headless", 1);
  if (!InitAnimation(GetProgramResourceModule(), 0)) {
    std::fprintf(stderr,
                 "vorlan-animdemo: the animated window's classes could not be registered\n");
    return 1;
  }
  WindowHandle handle = CreateWindowOfClass(kAnimWindowClass, u"Vorlan animation demo", kStylePopup,
                                            40, 40, kWidth, kHeight, {}, 0, nullptr);
  AnimWindow* window = AnimWindow::FromWindow(handle);
  if (!window) {
    std::fprintf(stderr, "vorlan-animdemo: the animated window could not be made\n");
    return 1;
  }
  window->SetFrameRate(demo.options.framesPerSecond);
  int32_t frames =
      static_cast<int32_t>(std::lround(demo.options.seconds * demo.options.framesPerSecond));
  window->BeginUpdate();
  window->SetCallback(DemoCallback);
  if (!MakeScene(window)) {
    std::fprintf(stderr, "vorlan-animdemo: out of memory making the scene\n");
    return 1;
  }
  int32_t start = window->GetCurrentFrame();
  // The end event stops the run after its frame: frames in all.
  demo.endFrame = start + frames - 1;
  ScheduleSecond(window, start);
  window->ScheduleEvent(demo.endFrame, kEventEnd, 0);
  ShowWindow(handle, kShowNormal);
  window->EndUpdate();

  double processorBefore = ProcessorSeconds();
  int32_t paintsBefore = demo.paints;
  window->RunFrames(-1);
  double processor = ProcessorSeconds() - processorBefore;
  bool closed = !WindowExists(handle);
  int32_t ran = closed ? demo.lastFrame - start : window->GetCurrentFrame() - start;
  if (!closed) DestroyWindow(handle);
  FreeScene();

  double animated = ran / demo.options.framesPerSecond;
  std::printf(
      "animdemo: %d frames (%.1f s of animation), %d paints, %d objects; processor %.1f ms per "
      "second of animation (%.2f %% of one core)\n",
      ran, animated, demo.paints - paintsBefore, demo.options.objects,
      animated > 0 ? processor * 1000 / animated : 0.0,
      animated > 0 ? processor * 100 / animated : 0.0);
  return 0;
}
