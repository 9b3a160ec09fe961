#pragma once
// Piece dragging: a person's move made with the stylus.
//
// A person presses on the own hand tray or on an own piece on the board,
// drags it and lifts the stylus over the destination. While dragging, the
// nearest legal destination within 27 pixels lights up with a highlighted
// piece of the right size; over the own tray (when taking back) the tray shows
// the piece back in the hand; anywhere else a translucent piece follows the
// stylus. A move that completes a formation opens the take-back phase: the
// person drags up to two own pieces from the board onto the own tray, or
// presses "Done". Every step is checked against the game list, so an illegal
// drag snaps back; the position itself changes only when the finished move
// is committed (sequencer), so a move is never half applied.
//
// The board's animated window hands its mouse messages to HumanStylusHook;
// the stylus is captured for the length of a drag, so a drag that leaves the
// window still ends with the stylus lifted. Everything runs on the window's
// thread.

#include <cstdint>

#include "engine/cea_object.h"
#include "engine/cea_window.h"
#include "platform/geometry.h"

// How far from a position's anchor a piece may be dropped on it.
constexpr int32_t kSnapDistance = 27;

// The message hook of the board window (mouse messages); never ends the
// dispatch, so the board's buttons see the same messages.
intptr_t HumanStylusHook(AnimWindow* window, WindowHandle handle, uint32_t message,
                         MessageWord word, MessageLong value);

// The front-most object whose rectangle holds the point and that is not
// transparent there.
ANIMOBJECT* ObjectAt(Point point);
// -1 (nowhere), 0 (the own tray, while taking back) or the position the
// stylus would drop on.
int32_t FindTarget(bool includeSource);
// The side's hand as its tray should show it while a move is being made.
int32_t DisplayedHandCount(int32_t side);
// Ends a drag in progress (the piece goes back where it came from) and
// shows the trays' counts.
void EndDrag();
// Whether a drag is in progress.
bool IsDragging();
// The "Done" button outside the tutorial: commits the move in progress when
// its destination is chosen.
void CommitPersonMove();
// The window is being destroyed and has freed its objects: forget the drag.
void ForgetDrag();
