#pragma once
// The game's window on an X server, watched from outside: what it shows now,
// told apart as nothing yet, the logo or the board. Kept apart from the
// game's headers, whose names the X headers would clash with.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class Picture { kNone, kLogo, kBoard };

class ScreenWatcher {
 public:
  explicit ScreenWatcher(const std::string& display);
  ~ScreenWatcher();
  bool Ok() const;

  // The picture of the top-level window named "Vorlan" now; pixels holds it
  // (0xRRGGBB, row by row) when there is such a window on the screen.
  Picture Look(std::vector<uint32_t>* pixels);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
