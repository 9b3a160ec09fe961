#pragma once
// Animation objects: the visible items of an animated window.
//
// An ANIMOBJECT is a rectangle of its window at a depth (larger numbers lie
// further back) that shows a graphic, a sprite whose frame follows the
// window's frame counter, or whatever its callback draws. The window keeps
// its objects in depth slots: one doubly linked list per depth, the slots
// sorted by depth. Drawing runs back to front (the slot of the largest depth
// first, and within a slot from its last object to its first), so an object
// added at a depth that already has objects lies behind them; ticks run the
// other way.
//
// Objects belong to one of two layers. Static objects (flag bit 0) are
// composed into the window's middle buffer together with the background and
// are only redrawn when the background area under them changes; they cannot
// be moved. Moving objects are composed into the front buffer at every paint
// that touches them. Every change of an object tells its window which area it
// dirtied (region A for static objects, region B for moving ones), and at the
// paint each object is drawn clipped to the dirty rectangles it meets.
//
// The callback receives (object, message, parameter): ANIM_CREATE right after
// a callback object is made, ANIM_DESTROY when it is destroyed, ANIM_TICK
// once per paint before drawing, ANIM_DRAW with a DRAWINFO to draw itself, and
// ANIM_HITTEST from controls that ask whether a point (packed as a message
// point parameter, window coordinates) hits it. Without a callback the answer
// is 1.
//
// Objects are made with the allocation tag "ANIMOBJECT" (MEM_NEW) by their
// owners and deleted by them with MEM_DELETE; a window deletes the objects it
// still holds when it is destroyed. Destroying an object also drops every
// change of it still waiting in its window's frame script, which would
// otherwise reach a deleted object. Everything runs on the window's thread.

#include <cstdint>

#include "engine/cea_graphic.h"
#include "engine/cea_sprite.h"
#include "platform/geometry.h"

class AnimWindow;
class ANIMOBJECT;

constexpr uint32_t ANIM_CREATE = 0;
constexpr uint32_t ANIM_DESTROY = 1;
constexpr uint32_t ANIM_TICK = 2;
constexpr uint32_t ANIM_DRAW = 3;  // parameter: DRAWINFO*
constexpr uint32_t ANIM_HITTEST = 100;

// Object flags.
constexpr uint32_t kObjectStatic = 0x0001;
constexpr uint32_t kObjectNoGrowth = 0x0002;  // dirty regions do not grow over it

// What ANIM_DRAW hands the callback.
struct DRAWINFO {
  Graphic* destination;
  Rect clip;    // the part to draw, window coordinates
  Rect object;  // the object's rectangle
};

using AnimObjectCallback = intptr_t (*)(ANIMOBJECT* object, uint32_t message, intptr_t parameter);

class ANIMOBJECT {
 public:
  // Each registers the object in the window at the depth. The sprite and
  // graphic forms draw automatically; the callback form sends ANIM_CREATE once
  // the callback is stored.
  ANIMOBJECT(AnimWindow* window, Sprite* sprite, int32_t depth);
  ANIMOBJECT(AnimWindow* window, Graphic* graphic, int32_t depth);
  ANIMOBJECT(AnimWindow* window, AnimObjectCallback callback, int32_t depth);
  // Sends ANIM_DESTROY, leaves the window and its script, frees the user data.
  virtual ~ANIMOBJECT();

  ANIMOBJECT(const ANIMOBJECT&) = delete;
  ANIMOBJECT& operator=(const ANIMOBJECT&) = delete;

  // --- What it shows ----------------------------------------------------------
  // Both dirty the old and the new area. The rectangle takes the size of the
  // graphic or sprite (keeping its top-left corner) unless that is empty;
  // automatic is forced off for null, which hides an object without a
  // callback. Setting one of them drops the other.
  virtual void SetGraphic(Graphic* graphic, bool automatic = true);
  virtual void SetSprite(Sprite* sprite, bool automatic = true);
  Graphic* GetGraphic() const { return graphic_; }
  Sprite* GetSprite() const { return sprite_; }
  // The sprite's frame for the window's current frame, else the graphic.
  Graphic* GetCurrentGraphic() const;
  bool IsAutomatic() const { return automatic_ != 0; }

  // Null switches automatic drawing on; a callback on an object that shows
  // nothing switches it off; otherwise it stays as it was.
  virtual void SetCallback(AnimObjectCallback callback);
  AnimObjectCallback GetCallback() const { return callback_; }
  // ANIM_TICK first dirties an automatically drawn sprite of several frames.
  // Answers the callback's result, 1 without one.
  virtual intptr_t Send(uint32_t message, intptr_t parameter = 0);
  // 0 when the point lies outside the rectangle, else the ANIM_HITTEST answer.
  intptr_t HitTest(Point point);

  // --- Place ---------------------------------------------------------------------
  // Answers 1 and changes nothing for a static object, else 0.
  virtual int32_t SetRect(const Rect& rect);
  int32_t MoveTo(int32_t x, int32_t y);
  int32_t Resize(int32_t width, int32_t height);
  int32_t SetWidth(int32_t width);
  int32_t SetHeight(int32_t height);
  const Rect& GetRect() const { return rect_; }
  int32_t GetWidth() const { return rect_.Width(); }
  int32_t GetHeight() const { return rect_.Height(); }
  Point GetSize() const { return {rect_.Width(), rect_.Height()}; }

  // A change of the static bit moves the object to the other layer.
  virtual void SetFlags(uint32_t flags);
  uint32_t GetFlags() const { return flags_; }
  bool IsStatic() const { return (flags_ & kObjectStatic) != 0; }

  // --- Depth ----------------------------------------------------------------------
  virtual void SetDepth(int32_t depth);
  int32_t GetDepth() const { return depth_; }
  // In front of the front-most object of the window, at its depth.
  void BringToFront();
  // Behind the back-most object, at its depth (100 when there is none).
  void SendToBack();
  // Directly in front of / behind other, at its depth; null means the front
  // or the back of the window.
  void PlaceInFrontOf(ANIMOBJECT* other);
  void PlaceBehind(ANIMOBJECT* other);
  // Leaves its window (and that window's script) for another, at its depth.
  void MoveToWindow(AnimWindow* window);
  AnimWindow* GetWindow() const { return window_; }
  // Neighbours in the depth slot (next is the one behind).
  ANIMOBJECT* GetNext() const { return next_; }
  ANIMOBJECT* GetPrevious() const { return previous_; }

  // --- Drawing ----------------------------------------------------------------------
  // Adds the rectangle to the window's region of the object's layer.
  void Invalidate();
  // Draws into destination clipped to clip (null: the whole object): the
  // current graphic when drawing automatically, else through ANIM_DRAW.
  virtual void Draw(Graphic* destination, const Rect* clip);
  // For ANIM_DRAW callbacks: draws the graphic (or the sprite's current
  // frame, or with null the object's own current graphic) over info's clip,
  // the graphic's origin at the object's top-left corner.
  void DrawGraphic(const DRAWINFO* info, Graphic* graphic);
  void DrawSprite(const DRAWINFO* info, Sprite* sprite);

  // --- User data --------------------------------------------------------------------
  // Pointer-sized words the owner keeps by index. Setting grows the array to
  // the index + 1 (false when it cannot); reading beyond it answers 0.
  bool SetUserData(uint32_t index, intptr_t value);
  intptr_t GetUserData(uint32_t index) const;

 private:
  friend class AnimWindow;

  void Construct(AnimWindow* window, int32_t depth);
  void SetShown(Graphic* graphic, Sprite* sprite, bool automatic);
  int32_t StoreRect(const Rect& rect);

  // --- The record -------------------------------------------------------------------
  AnimWindow* window_ = nullptr;
  ANIMOBJECT* next_ = nullptr;
  ANIMOBJECT* previous_ = nullptr;
  intptr_t* userData_ = nullptr;
  uint32_t userDataCount_ = 0;
  Rect rect_;
  int32_t depth_ = 0;
  uint32_t flags_ = 0;
  int32_t automatic_ = 0;
  Graphic* graphic_ = nullptr;
  Sprite* sprite_ = nullptr;
  AnimObjectCallback callback_ = nullptr;
};
