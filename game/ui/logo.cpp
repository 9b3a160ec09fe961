/*
 * Plays the logo animation on the game's window while a loader runs on a thread. LogoScreen loads
 * the logo's sounds and image into a Logo record on its own stack and cuts the image into
 * kLogoBands horizontal bands. It then swaps in LogoCallback, the board frame rate and the logo's
 * palette group, and schedules the bands and sound events on the window's frame timeline. The
 * window is then run one frame at a time: script events set over and ended in the record through
 * g_logo, the loader thread starts once over is set, and the end event is scheduled once the
 * loader is done. Finally the thread is waited for, the window's settings are restored and
 * everything is freed.
 */
#include "game/ui/logo.h"

#include <array>

#include "engine/cea_graphic.h"
#include "engine/cea_main.h"
#include "engine/cea_object.h"
#include "engine/cea_palette.h"
#include "engine/cea_sound.h"
#include "engine/zz.h"
#include "foundation/tl_memory.h"
#include "game/ui/main.h"
#include "platform/thread.h"

namespace {

// The logo's script events (callback values).
enum LogoEvent : intptr_t {
  // The parameter indexes the logo's three sounds; other indices do nothing.
  kLogoPlaySound = 1,  // parameter: index of the sound
  kLogoStopSound = 2,
  kLogoOver = 3,  // the animation has played
  kLogoEnd = 4,
};

constexpr int32_t kLogoDepth = 1;
// Frames between setup and the first band.
constexpr int32_t kLogoLeadFrames = 6;
// The least number of frames between scheduling kLogoEnd and reaching it.
constexpr int32_t kLogoEndFrames = 5;

struct Logo {
  Graphic* image = nullptr;
  PaletteGroup* group = nullptr;
  std::array<Graphic*, kLogoBands> bands{};
  std::array<SOUND*, 3> sounds{};
  ANIMOBJECT* object = nullptr;
  // Over and ended are set by script events. Cancelled is set by the window's destruction or by
  // CancelLogo, and makes LogoScreen fail.
  bool over = false;
  bool ended = false;
  bool cancelled = false;
};

// Points to LogoScreen's local record only while it runs, which also refuses a second LogoScreen
// meanwhile; the callback does nothing without it.
Logo* g_logo = nullptr;
bool g_running = false;

intptr_t LogoCallback(AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) {
  Logo* logo = g_logo;
  if (!logo) return 1;
  switch (code) {
    case kAnimWindowBackground:
      if (auto* background = reinterpret_cast<Graphic*>(value)) {
        window->FillBackground(MakeColor(0, 0, 0));
        (void)background;
      }
      break;
    case kAnimWindowDestroyed:
      // The object pointer is cleared so FreeLogo does not delete what the window has already
      // freed.
      logo->object = nullptr;  // the window frees its objects
      logo->cancelled = true;
      break;
    case kAnimWindowEvent:
      if (value == kLogoPlaySound || value == kLogoStopSound) {
        SOUND* sound = parameter >= 0 && parameter < 3 ? logo->sounds[parameter] : nullptr;
        if (sound && value == kLogoStopSound) sound->Stop();
        // Stopping ignores the sound setting; playing needs it to be on.
        if (sound && value == kLogoPlaySound && GameSettings().sound) sound->Play(false);
      } else if (value == kLogoOver) {
        logo->over = true;
      } else if (value == kLogoEnd) {
        logo->ended = true;
      }
      break;
    default:
      break;
  }
  return 1;
}

// Stops at the first failure; whatever was loaded stays in the record for FreeLogo. Each band is
// the image's height divided by kLogoBands: a 400-row image gives 20-row bands, and rows left over
// by the division are never shown.
bool LoadLogo(Logo* logo) {
  ResourceModule module = GetProgramResourceModule();
  for (int32_t i = 0; i < 3; ++i) {
    logo->sounds[i] = LoadPackedResource(module, kLogoResourceType, kLogoSoundIds[i],
                                         [](const uint8_t* data, uint32_t size) -> SOUND* {
                                           return MEM_NEW(SOUND, "SOUND", data, size);
                                         });
    if (!logo->sounds[i] || !logo->sounds[i]->IsLoaded()) return false;
  }
  logo->image = LoadPackedResource(module, kLogoResourceType, kLogoImageId,
                                   [](const uint8_t* data, uint32_t size) -> Graphic* {
                                     return MEM_NEW(Graphic, "GRAPHIC", data, size);
                                   });
  if (!logo->image || logo->image->GetWidth() == 0) return false;
  logo->group = MEM_NEW(PaletteGroup, "PALETTEGROUP");
  if (!logo->group) return false;
  logo->group->Open();
  logo->group->Add(logo->image);
  logo->group->Close();
  const int32_t width = logo->image->GetWidth();
  const int32_t height = logo->image->GetHeight() / kLogoBands;
  if (height <= 0) return false;
  for (int32_t band = 0; band < kLogoBands; ++band) {
    Rect rect{0, band * height, width, (band + 1) * height};
    logo->bands[band] = MEM_NEW(Graphic, "GRAPHIC", logo->image, &rect);
    if (!logo->bands[band]) return false;
  }
  return true;
}

// Every pointer is checked, so a record that LoadLogo left half-filled is freed too. The object is
// deleted only while the window lives, and the image leaves the group before the group is deleted.
void FreeLogo(Logo* logo, bool windowAlive) {
  if (logo->object && windowAlive) MEM_DELETE(logo->object);
  logo->object = nullptr;
  for (Graphic*& band : logo->bands) {
    if (band) MEM_DELETE(band);
    band = nullptr;
  }
  for (SOUND*& sound : logo->sounds) {
    if (sound) {
      sound->Stop();
      MEM_DELETE(sound);
    }
    sound = nullptr;
  }
  if (logo->image) {
    if (logo->group) logo->group->Remove(logo->image);
    MEM_DELETE(logo->image);
  }
  logo->image = nullptr;
  if (logo->group) MEM_DELETE(logo->group);
  logo->group = nullptr;
}

// The frames of the animation, from frame f on.
void ScheduleLogo(AnimWindow* window, Logo* logo, int32_t f) {
  const Rect& place = logo->object->GetRect();
  window->ScheduleEvent(f, kLogoPlaySound, 0);
  for (int32_t band = 0; band <= 12; ++band) {
    window->ScheduleObject(f + band, logo->object, logo->bands[band], place);
  }
  window->ScheduleEvent(f + 13, kLogoPlaySound, 1);
  window->ScheduleEvent(f + 13, kLogoStopSound, 0);
  window->ScheduleEvent(f + 26, kLogoPlaySound, 2);
  for (int32_t band = 13; band < kLogoBands; ++band) {
    window->ScheduleObject(f + 26 + 2 * (band - 13), logo->object, logo->bands[band], place);
  }
  window->ScheduleEvent(f + 40, kLogoOver, 0);
}

// Carries the loader to the thread. It lives on LogoScreen's stack, which waits for the thread
// before returning.
struct LoaderRun {
  LogoLoader loader;
};

uint32_t RunLoader(void* parameter) {
  auto* run = static_cast<LoaderRun*>(parameter);
  return run->loader() ? 1 : 0;
}

}  // namespace

bool IsLogoRunning() {
  return g_running;
}

void CancelLogo() {
  if (g_logo) g_logo->cancelled = true;
}

bool LogoScreen(AnimWindow* window, LogoLoader loader) {
  // Refused when the window is gone or a logo is already running.
  if (!window || !window->IsAlive() || g_logo) return false;
  Logo logo;
  if (!LoadLogo(&logo)) {
    FreeLogo(&logo, true);
    return false;
  }
  g_logo = &logo;
  g_running = true;

  PaletteGroup* savedGroup = GetDisplay()->paletteGroup;
  SetDisplayPaletteGroup(logo.group);
  window->BeginUpdate();
  AnimWindowCallback savedCallback = window->GetCallback();
  const double savedRate = window->GetFrameRate();
  window->SetCallback(LogoCallback);
  window->SetFrameRate(kBoardFramesPerSecond);

  const Rect& client = window->GetClientRect();
  const int32_t width = logo.bands[0]->GetWidth();
  const int32_t height = logo.bands[0]->GetHeight();
  // Centred in the client area: a 240-wide client and a 200-wide band give left 20.
  const int32_t left = (client.Width() - width) / 2;
  const int32_t top = (client.Height() - height) / 2;
  logo.object =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, static_cast<Graphic*>(nullptr), kLogoDepth);
  if (logo.object) {
    logo.object->SetRect(Rect{left, top, left + width, top + height});
    ScheduleLogo(window, &logo, window->GetCurrentFrame() + kLogoLeadFrames);
  } else {
    // Without the object nothing is scheduled, so over is set at once and the loader starts
    // immediately.
    logo.over = true;
  }
  window->EndUpdate();

  // With no loader, loading counts as done and successful.
  bool loaded = loader == nullptr;
  bool loaderDone = loader == nullptr;
  bool endScheduled = false;
  uint32_t overAt = 0;
  LoaderRun run{loader};
  ThreadHandle thread;
  const WindowHandle handle = window->GetWindowHandle();
  bool alive = true;
  while (!logo.ended) {
    // The thread starts at most once, after the animation is over.
    if (logo.over && !thread && !loaderDone) {
      overAt = EngineClock();
      thread = StartThread(RunLoader, &run);
      // A failed start still ends the logo normally, but LogoScreen returns false.
      if (!thread) loaderDone = true;  // loaded stays false
    }
    if (thread && !loaderDone) {
      uint32_t result = 0;
      if (HasThreadEnded(thread, &result)) {
        loaded = result != 0;
        loaderDone = true;
      }
    }
    if (logo.over && loaderDone && !endScheduled) {
      // Without a thread the minimum time runs from now. Example: a loader taking 500 ms leaves
      // 1500 ms, i.e. 1500 × 20 / 1000 = 30 frames plus kLogoEndFrames.
      if (!thread) overAt = EngineClock();
      uint32_t elapsed = EngineClock() - overAt;
      uint32_t left = elapsed < kLogoMinimumMilliseconds ? kLogoMinimumMilliseconds - elapsed : 0;
      window->ScheduleEvent(
          window->GetCurrentFrame() + kLogoEndFrames + static_cast<int32_t>(left * 20 / 1000),
          kLogoEnd, 0);
      endScheduled = true;
    }
    // A run that answers 0 means the window is gone (the logo's callback
    // never stops one), and then the record must not be touched again.
    if (!window->RunFrames(1) || AnimWindow::FromWindow(handle) != window) {
      alive = false;
      break;
    }
  }
  // The thread is waited for even after the window has gone; if its end was not yet seen, its
  // result is read once it has ended.
  if (thread) {
    WaitForThreadEnd(thread, kWaitForever);
    if (!loaderDone) {
      uint32_t result = 0;
      if (HasThreadEnded(thread, &result)) loaded = result != 0;
    }
    CloseThreadHandle(thread);
  }
  // The callback and frame rate are restored only on a living window; the palette group is
  // restored either way.
  if (alive) {
    window->SetCallback(savedCallback);
    window->SetFrameRate(savedRate);
  }
  g_running = false;
  g_logo = nullptr;
  SetDisplayPaletteGroup(savedGroup);
  FreeLogo(&logo, alive);
  return loaded && alive && !logo.cancelled;
}
