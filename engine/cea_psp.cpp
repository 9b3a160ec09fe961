#include "engine/cea_psp.h"

// Until the reader exists, PSP files leave their graphic empty.
bool ReadPspImage(Graphic*, const uint8_t*, uint32_t, Sprite*, Color) {
  return false;
}
