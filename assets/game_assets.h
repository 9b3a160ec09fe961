#pragma once
// Every file the game's resources are made from, generated in memory and
// checked: the eleven image sheets as 8-bit bitmaps, the logo as a PSP
// image, the thirteen effects and three logo sounds as WAVE files, and the
// icon's pictures as PNG files. A file is named after the resource it becomes, type then id
// ("COMPRESSED-103.bmp", "4999-5001.wav"); icon pictures by their size
// ("icon-32.png").
//
// The setup program's skin and images will join as a second list made the
// same way, with a palette of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/checks.h"

struct GeneratedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// False with the reasons when something could not be made or a check
// failed; the files made are returned either way.
bool GenerateGameAssets(std::vector<GeneratedFile>* files, Problems* problems);

// The checks alone, on files as they were written (or as the game's
// resources hold them, unpacked): everything the generator guarantees.
Problems CheckGameAssets(const std::vector<GeneratedFile>& files);

// "COMPRESSED-103.bmp" and the like.
std::string SheetFileName(uint16_t id);
std::string SoundFileName(uint16_t type, uint16_t id);
std::string IconFileName(int32_t size);
std::string LogoFileName();
