#pragma once
// The program icon (group icon 113): a small pyramid of black and white
// balls, shaded like the pieces, on a wooden base, drawn anew for every size
// rather than scaled, with real transparency around it.

#include <array>
#include <cstdint>

#include "assets/raster.h"

constexpr std::array<int32_t, 4> kIconSizes = {16, 32, 48, 64};

Picture PaintIcon(int32_t size);
