#pragma once
// The contact sheet of vorlan-assets: one picture of everything the game
// shows, made from the game's own resources. A mock-up of the whole screen
// at 1× and 3× (the board with pieces on three layers, both trays, a
// banner, the buttons, a drag in progress and the flame strip, composed by
// the game's rules: anchors from the board's markers, pieces by depth, key
// blue transparent, highlights at 180 and the dragged piece at 150 of 255),
// the board with every anchor its markers give, every sheet with its frames
// numbered, the logo's bands and the icon in each size.

#include <string>
#include <vector>

#include "assets/raster.h"
#include "tools/assets/game_resources.h"

bool MakeScreenMockUp(const std::vector<GameResource>& resources, Picture* screen,
                      std::string* error);

bool MakeContactSheet(const std::vector<GameResource>& resources, Picture* sheet,
                      std::string* error);
