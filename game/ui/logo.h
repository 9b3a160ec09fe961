#pragma once
// The logo screen: the maker's logo animated on the game's window while a
// loader (the sound effects and the art) runs on a thread of its own.
//
// The logo is a layered paint-program image and three sounds, each a packed
// resource of type 4999. It is shown in 20 horizontal bands, one after the
// other, with its sounds, on the logo's own palette; once the animation is
// over the loader starts, and the logo stays until the loader is done and at
// least 2 seconds have passed. The window's callback, frame rate and palette
// are the logo's for that time and the game's again afterwards.
//
// Closing the window during the logo cancels it: the result is failure,
// whatever the loader answers. The loader is always waited for before the
// logo returns, so nothing it loads is freed under it.

#include <cstdint>

#include "engine/cea_window.h"
#include "engine/zz.h"

using LogoLoader = bool (*)();

constexpr uint16_t kLogoImageId = 5000;
constexpr uint16_t kLogoSoundIds[3] = {5001, 5002, 5003};
constexpr int32_t kLogoBands = 20;
// The logo stays this long after its animation, or until the loader ends.
constexpr uint32_t kLogoMinimumMilliseconds = 2000;

// Plays the logo on window and runs loader behind it (none: only the logo).
// True when the logo could be shown, the window still exists and the loader
// succeeded.
bool LogoScreen(AnimWindow* window, LogoLoader loader);

// While LogoScreen runs: the board's background is not drawn.
bool IsLogoRunning();
// Makes a running logo end as soon as it can, failing (program end).
void CancelLogo();
