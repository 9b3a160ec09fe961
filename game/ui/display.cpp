#include "game/ui/display.h"

// Placeholder bodies: the board display is being built.

bool HandleDisplayEvent(int32_t, intptr_t) {
  return false;
}
void SetBoardSoundTable(SOUND* const*) {}
SOUND* GetBoardSound(GameSound) {
  return nullptr;
}
int32_t ScheduleSound(int32_t frame, GameSound) {
  return frame;
}
int32_t ScheduleSoundStop(int32_t frame, GameSound) {
  return frame;
}
void BuildBoardObjects(AnimWindow*) {}
void FreeBoardObjects() {}
AnimWindow* GetBoardWindow() {
  return nullptr;
}
void PaintBoardBackground(AnimWindow*, Graphic*, bool) {}
void BeforeFrame() {}
void ShowButtonSet(bool, int32_t) {}
void ShowDoneButton(bool) {}
ANIMBUTTON* GetBoardButton(BoardButton) {
  return nullptr;
}
void EnableBoardButton(BoardButton, bool) {}
void EnableBoardButtons(bool) {}
void SetPulse(uint32_t, bool) {}
uint32_t GetPulseFlags() {
  return 0;
}
void NoteButtonCommand(uint16_t) {}
void ShowBanner(BannerKind, int32_t) {}
int32_t GetBannerMessage(BannerKind) {
  return kBannerNone;
}
int32_t GetTimedBannerMessage() {
  return kBannerNone;
}
void RefreshBoardLanguage() {}
ANIMOBJECT* PlacePiece(int32_t, int32_t) {
  return nullptr;
}
ANIMOBJECT* PieceAt(int32_t) {
  return nullptr;
}
int32_t PositionOf(const ANIMOBJECT*) {
  return 0;
}
ANIMOBJECT* GetTrayObject(int32_t) {
  return nullptr;
}
void ShowTrayCount(int32_t, int32_t) {}
int32_t ScheduleTrayCount(int32_t, int32_t, int32_t frame) {
  return frame;
}
int32_t GetTrayCount(int32_t) {
  return -1;
}
int32_t AnimateMove(int32_t, int32_t, int32_t, int32_t frame) {
  return frame;
}
int32_t ClearBoard(PositionMask, PositionMask, int32_t frame) {
  return frame;
}
int32_t DropIn(PositionMask, PositionMask, int32_t frame) {
  return frame;
}
int32_t TraysAway(int32_t, int32_t frame) {
  return frame;
}
int32_t TraysBack(int32_t, int32_t frame, bool, int32_t, int32_t) {
  return frame;
}
HopPoints HopPath(Point, Point) {
  return {};
}
FlingPoints FlingPath(const Rect&) {
  return {};
}
