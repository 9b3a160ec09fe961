#pragma once
// The board screen: the pieces on the board, the two hand trays, the three
// banners, the animated buttons and the flame strip, all animation objects
// of the game's animated window (20 frames per second, 240 × 294 pixels),
// and the movements the game plays on them.
//
// Nothing here waits: a movement is a series of object changes and timed
// events scheduled frame by frame in the window's script, worked out in full
// when it is scheduled, and each operation answers the frame after its last
// step, so that the game flow can chain the next one or schedule the next
// turn behind it. The timed events the display schedules (deleting a piece
// that has arrived, changing a piece's depth half-way through a hop, playing
// and stopping a sound) come back through the sequencer's dispatcher, which
// hands events 2 and 3 to HandleDisplayEvent.
//
// A piece on the board is an object that carries PieceTag in user word 0
// and its position (1-30) in user word 1; the board is read back from these
// objects, never kept apart from them. Depths follow the art: smaller is
// nearer (flames 500, trays 450, banners 430, pieces 100-210, buttons 60,
// dragged pieces 50).
//
// Banners show message m (even) as BannerFrames[m + 1] in English and
// BannerFrames[m] otherwise, and follow a language change at the next frame.
// Buttons pulse to draw the eye and animate while held; their captions
// follow the language as they are drawn.
//
// The display's objects keep their pointers only while the window holds
// them: when the window is destroyed first (its objects go with it), the
// display forgets them, and FreeBoardObjects afterwards frees only what is
// left. Everything runs on the window's thread.

#include <array>
#include <cstdint>

#include "engine/cea_object.h"
#include "engine/cea_window.h"
#include "game/rules/rules.h"
#include "game/ui/aux_control.h"
#include "game/ui/graphics.h"
#include "platform/geometry.h"

class SOUND;

// --- The game's timed events ------------------------------------------------------
// The frame script's callback events: the value is the type, the parameter
// as noted. The sequencer dispatches them.
enum TimedEvent : int32_t {
  kEventPersonTurn = 0,
  kEventComputerTurn = 1,
  kEventDeleteObject = 2,  // the ANIMOBJECT*, deleted
  kEventDepthObject = 3,   // a SEQ_DEPTHOBJECT_DATA*, freed afterwards
  kEventMoveApplied = 4,
  kEventTutorialStep = 5,
  kEventTutorialStage = 6,
  kEventTutorialReady = 7,
  kEventTutorialText = 8,
  kEventPlaySound = 9,  // the SOUND*, may be null
  kEventStopSound = 10,
};

// Event 3's record (tag "SEQ_DEPTHOBJECT_DATA").
struct SEQ_DEPTHOBJECT_DATA {
  ANIMOBJECT* object;
  int32_t depth;
};

// Events 2 and 3: deletes the object, or sets the depth and frees the
// record. False for any other type.
bool HandleDisplayEvent(int32_t type, intptr_t parameter);

// --- Sounds -------------------------------------------------------------------------
// The entries of the game's sound table.
enum GameSound : int32_t {
  kSoundButtonClick = 0,
  kSoundComputerWins = 1,
  kSoundTarget = 2,
  kSoundDropCancelled = 3,
  kSoundPickUp = 4,
  kSoundLayerFliesOff = 5,
  kSoundPersonWins = 6,
  kSoundPieceLands = 7,
  kSoundTraySlide = 8,
  kSoundTrayLanded = 9,
  kSoundPieceLeaves = 10,
  kSoundFormation = 11,
  kSoundTrayTick = 12,
  kGameSoundCount = 13,
};

// The sounds module hands its table of kGameSoundCount entries here once the
// sounds are loaded (null before they are freed); until then, and for an
// empty entry, the events carry a null sound.
void SetBoardSoundTable(SOUND* const* table);
SOUND* GetBoardSound(GameSound sound);
// Event 9 (play) or 10 (stop) of the sound at frame; answers the frame, or
// -1 when the script cannot grow.
int32_t ScheduleSound(int32_t frame, GameSound sound);
int32_t ScheduleSoundStop(int32_t frame, GameSound sound);

// --- The board objects --------------------------------------------------------------
constexpr int32_t kFlameDepth = 500;
constexpr int32_t kTrayDepth = 450;
constexpr int32_t kBannerDepth = 430;
constexpr int32_t kButtonDepth = 60;
constexpr int32_t kDragDepth = 50;
constexpr Point kFlamePlace = {0, kBoardHeight - 24};

// Creates the flame strip and the two trays (showing nothing yet) in the
// window and sets the timed banner's message to -1. Buttons send their
// commands to the window's parent (the main window) through its procedure.
// Called once, after the art is loaded.
void BuildBoardObjects(AnimWindow* window);
// Destroys the trays, the flame strip, the buttons and the banners.
void FreeBoardObjects();
AnimWindow* GetBoardWindow();

// The background callback (code 1): copies the board image into the
// background, or, while the logo screen runs or without a board image, only
// asks for the window to be recomposed.
void PaintBoardBackground(AnimWindow* window, Graphic* background, bool logoRunning);

// The before-frame callback (code 2): buttons, flames, the timed banner's
// expiry and the banners' language.
void BeforeFrame();

// --- Buttons ------------------------------------------------------------------------
constexpr uint16_t kCommandMenu = 1003;
constexpr uint16_t kCommandBack = 1004;
constexpr uint16_t kCommandNew = 1009;
constexpr uint16_t kCommandHelp = 1010;
constexpr uint16_t kCommandExit = 1011;
constexpr uint16_t kCommandDone = 1012;
constexpr uint16_t kCommandNext = 1030;

enum BoardButton : int32_t {
  kButtonNew = 0,
  kButtonMenu,
  kButtonHelp,
  kButtonExit,
  kButtonDone,  // the take-back "Done" at (90, 237)
  kButtonBack,
  kButtonNext,
  kButtonTutorialDone,
  kBoardButtonCount,
};

// main: the New, Menu, Help and Exit buttons, without the tutorial's Done;
// otherwise the tutorial's Done without the main set. "Back" exists exactly
// when !main and tutorialStep != 0, "Next" when !main and tutorialStep <= 11.
void ShowButtonSet(bool main, int32_t tutorialStep = 0);
// Creates or destroys the take-back "Done"; switching it on removes the
// timed banner.
void ShowDoneButton(bool on);
// The button, or null when it does not exist.
ANIMBUTTON* GetBoardButton(BoardButton button);
// Enables or disables the button if it exists; every existing one for
// EnableBoardButtons.
void EnableBoardButton(BoardButton button, bool enable);
void EnableBoardButtons(bool enable);

// Pulse flags: a pulsing button animates while no button is held.
constexpr uint32_t kPulseNew = 0x1;
constexpr uint32_t kPulseNext = 0x2;  // the tutorial's Next
constexpr uint32_t kPulseDone = 0x4;  // the tutorial's Done
void SetPulse(uint32_t flags, bool on);
uint32_t GetPulseFlags();
// What the main window does with a board button's notification: pressed
// (2) marks a button as held, released (3) clears the mark, a command (0)
// clears the mark and every pulse flag. The click sound is the caller's.
void NoteButtonCommand(uint16_t notification);

// --- Banners ------------------------------------------------------------------------
enum BannerKind : int32_t { kTurnBanner = 0, kPromptBanner = 1, kTimedBanner = 2 };

// Messages: English in BannerFrames[m + 1], Esperanto in BannerFrames[m].
constexpr int32_t kBannerNone = -1;
constexpr int32_t kBannerThinking = 0;
constexpr int32_t kBannerYourTurn = 2;
constexpr int32_t kBannerYouPass = 4;
constexpr int32_t kBannerIPass = 6;
constexpr int32_t kBannerYouWin = 8;
constexpr int32_t kBannerIWin = 10;
constexpr int32_t kBannerRemove2 = 12;
constexpr int32_t kBannerRemove1 = 14;
constexpr int32_t kBannerBlacksTurn = 16;
constexpr int32_t kBannerWhitesTurn = 18;
constexpr int32_t kBannerBlackPasses = 20;
constexpr int32_t kBannerWhitePasses = 22;
constexpr int32_t kBannerBlackWins = 24;
constexpr int32_t kBannerWhiteWins = 26;

// The timed banner stays 5 seconds of the tick count.
constexpr uint32_t kTimedBannerMilliseconds = 5000;

// kBannerNone removes the banner; otherwise it shows message centred on its
// anchor, the timed banner also recording the message and its expiry.
void ShowBanner(BannerKind banner, int32_t message);
// The message the banner shows, kBannerNone when it is not shown.
int32_t GetBannerMessage(BannerKind banner);
// The timed banner's recorded message: kBannerNone when none.
int32_t GetTimedBannerMessage();
// Takes all three banners away.
void RemoveBanners();

// After a change of language: banners and captions at once.
void RefreshBoardLanguage();

// --- Pieces -------------------------------------------------------------------------
constexpr intptr_t PieceTag = 0x49735043;
constexpr uint32_t kPieceTagWord = 0;
constexpr uint32_t kPiecePositionWord = 1;

// The resting piece of p (1-30), made unless one exists (tag "ANIMOBJECT"),
// showing side's piece at p's size, centred on its anchor at its depth.
ANIMOBJECT* PlacePiece(int32_t position, int32_t side);
// The first object of the window whose PositionOf is p, or null.
ANIMOBJECT* PieceAt(int32_t position);
// The position a piece object stands for, 0 for any other object.
int32_t PositionOf(const ANIMOBJECT* object);

// --- Trays --------------------------------------------------------------------------
ANIMOBJECT* GetTrayObject(int32_t side);
// The tray shows count pieces (0-15) now, or from frame on; ScheduleTrayCount
// answers the frame, -1 when the script cannot grow.
void ShowTrayCount(int32_t side, int32_t count);
int32_t ScheduleTrayCount(int32_t side, int32_t count, int32_t frame);
// The count the tray shows once every step scheduled so far has played;
// -1 while it shows no count image (tilted away or nothing).
int32_t GetTrayCount(int32_t side);

// --- Movements ------------------------------------------------------------------------
// Each answers the frame after its last step; a frame of -1 means the
// script end.

// A piece of side hops from one place to another (0: the hand): the resting
// piece of from goes, a new object takes the hop and stays as the resting
// piece of to, or is deleted a frame after it reaches the hand.
int32_t AnimateMove(int32_t side, int32_t from, int32_t to, int32_t frame);
// Flings every piece off the board except those of keep1 | keep2, the top
// layers first and neighbours a little apart; ClearBoard(0, 0, f) clears all.
int32_t ClearBoard(PositionMask keep1, PositionMask keep2, int32_t frame);
// Flies in the pieces of the masks that are not on the board yet, the base
// landing first and the top last.
int32_t DropIn(PositionMask mask1, PositionMask mask2, int32_t frame);
// which: 0 both trays, 1 side 1's, 2 side 2's. The trays count down to
// empty and tilt away.
int32_t TraysAway(int32_t which, int32_t frame);
// The trays tilt back in (from nothing when fromEmpty) and fill up, a piece
// a frame, to the hands given.
int32_t TraysBack(int32_t which, int32_t frame, bool fromEmpty, int32_t hand1, int32_t hand2);

// --- Paths --------------------------------------------------------------------------
constexpr int32_t kMaxHopPoints = 15;
constexpr int32_t kMaxFlingPoints = 128;

struct HopPoints {
  std::array<Point, kMaxHopPoints> points;
  int32_t count;
  int32_t split;  // the first point of the falling part
};
// The arc of a hop from one point to another: 8 to 15 points rising to 40-100
// pixels above the higher end, decelerating up and accelerating down.
HopPoints HopPath(Point from, Point to);

struct FlingPoints {
  std::array<Point, kMaxFlingPoints> points;  // top-left corners
  int32_t count;                              // 0: no path
};
// The flight of a rectangle thrown away from below side 2's tray until it
// has left the screen: point 0 is where it stands; a flight that would not
// end by point 127 ends there at (240, 294).
FlingPoints FlingPath(const Rect& rect);
