#pragma once
// The game's resources as the game reads them, for vorlan-assets: every
// resource of the program (the game's resources are linked into the tool),
// with the packed ones unpacked, and a file name made of its type and id.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/palette.h"

struct GameResource {
  std::string type;  // "COMPRESSED", "4999", "DIALOG", "STRING", "ICON", ...
  uint16_t id = 0;   // the resource's number (the block number for strings)
  uint16_t language = 0;
  bool packed = false;  // unpacked from a packed block
  std::vector<uint8_t> bytes;
  // "COMPRESSED-103.bmp", "4999-5000.psp", "DIALOG-100.txt", ...
  std::string FileName() const;
};

// Every resource, in the order the resource script lists them; false with a
// message when there are none or a packed one does not unpack.
bool ReadGameResources(std::vector<GameResource>* resources, std::string* error);

// The resource of a type and id, or null.
const GameResource* FindGameResource(const std::vector<GameResource>& resources,
                                     const std::string& type, uint16_t id);

// A sheet decoded from its bitmap resource; false with a message.
bool DecodeSheet(const std::vector<GameResource>& resources, uint16_t id, IndexedPicture* sheet,
                 std::string* error);

// Readable forms of the resources that are not files of their own: a
// string block as one "id<TAB>text" line per text (line breaks written
// \n), a dialog template as its fields and one line per control.
std::string DescribeStringBlock(const GameResource& block);
std::string DescribeDialog(const GameResource& dialog);
