#pragma once
// The PSP image reader's entry point, as the Graphic constructors call it.

#include <cstdint>

#include "platform/graphics.h"

class Graphic;
class Sprite;

// Reads a layered PSP image file held in data[0, size) into graphic, or,
// when sprite is given and the file has several layers, into new graphics
// appended to the sprite's frames. transparent is the colour the caller
// asked for, used when the file has no transparency mask. Answers whether
// the image was read whole.
bool ReadPspImage(Graphic* graphic, const uint8_t* data, uint32_t size, Sprite* sprite,
                  Color transparent);
