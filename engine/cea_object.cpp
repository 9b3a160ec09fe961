/*
 * Implements the animation object: a rectangle registered in an AnimWindow's depth slots that
 * shows a graphic, the current frame of a sprite, or whatever its callback draws. Each change of
 * picture, place or flags calls Invalidate before and after the change, so the window repaints
 * both the area the object left and the area it entered. Depth changes unregister the object and
 * link it again, either by depth through Register or beside a chosen neighbour through LinkBefore
 * and LinkAfter. Drawing either copies the current graphic straight into the destination or hands
 * a DRAWINFO to the callback as ANIM_DRAW.
 */
#include "engine/cea_object.h"

#include "engine/cea_window.h"
#include "foundation/tl_memory.h"
#include "platform/messages.h"

namespace {

constexpr uint32_t kUserDataStep = 4;
constexpr int32_t kDepthOfLoneObject = 100;

// The shown rectangle moved to the origin: (5,7,25,17) gives (0,0,20,10), whose width and height
// SetShown then applies at the object's own top-left corner.
Rect SizeOf(const Rect& shown) {
  return {0, 0, shown.Width(), shown.Height()};
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

ANIMOBJECT::ANIMOBJECT(AnimWindow* window, Sprite* sprite, int32_t depth) {
  // The window is stored first because SetSprite's Invalidate only reaches a window that is
  // already known.
  Construct(window, depth);
  SetSprite(sprite, true);
}

ANIMOBJECT::ANIMOBJECT(AnimWindow* window, Graphic* graphic, int32_t depth) {
  Construct(window, depth);
  SetGraphic(graphic, true);
}

ANIMOBJECT::ANIMOBJECT(AnimWindow* window, AnimObjectCallback callback, int32_t depth) {
  Construct(window, depth);
  SetCallback(callback);
  // Sent only after SetCallback has stored the callback, so the callback receives this first
  // message itself.
  Send(ANIM_CREATE, 0);
}

void ANIMOBJECT::Construct(AnimWindow* window, int32_t depth) {
  window_ = window;
  depth_ = depth;
  if (window_) window_->Register(this);
}

ANIMOBJECT::~ANIMOBJECT() {
  // Sent while the object is still registered, so the callback can still reach its window;
  // CancelObject runs before Unregister so that no script step is left pointing at the object.
  Send(ANIM_DESTROY, 0);
  if (window_) {
    window_->CancelObject(this);
    window_->Unregister(this);
  }
  if (userData_) MEM_FREE(userData_);
  userData_ = nullptr;
  userDataCount_ = 0;
}

// ---------------------------------------------------------------------------
// What it shows

void ANIMOBJECT::SetShown(Graphic* graphic, Sprite* sprite, bool automatic) {
  // This call dirties the old rectangle; the one at the end dirties the rectangle with its new
  // size.
  Invalidate();
  graphic_ = graphic;
  sprite_ = sprite;
  // With neither a graphic nor a sprite there is nothing to copy, so Draw hands the work to
  // ANIM_DRAW.
  automatic_ = (graphic || sprite) && automatic ? 1 : 0;
  Rect shown{};
  if (sprite) {
    shown = SizeOf(sprite->GetRect());
  } else if (graphic) {
    graphic->GetRect(&shown);
  }
  // An empty source, or no source at all, keeps the current size.
  if (!IsRectangleEmpty(shown)) {
    rect_.right = rect_.left + shown.Width();
    rect_.bottom = rect_.top + shown.Height();
  }
  Invalidate();
}

void ANIMOBJECT::SetGraphic(Graphic* graphic, bool automatic) {
  SetShown(graphic, nullptr, automatic);
}

void ANIMOBJECT::SetSprite(Sprite* sprite, bool automatic) {
  SetShown(nullptr, sprite, automatic);
}

Graphic* ANIMOBJECT::GetCurrentGraphic() const {
  if (sprite_) {
    // Without a window the sprite shows its frame for counter 0.
    int32_t frame = window_ ? window_->GetCurrentFrame() : 0;
    return sprite_->GetFrameForCounter(static_cast<uint32_t>(frame));
  }
  return graphic_;
}

void ANIMOBJECT::SetCallback(AnimObjectCallback callback) {
  callback_ = callback;
  if (!callback) {
    automatic_ = 1;
  } else if (!graphic_ && !sprite_) {
    automatic_ = 0;
  }
}

intptr_t ANIMOBJECT::Send(uint32_t message, intptr_t parameter) {
  // A sprite with several frames can change its picture from one tick to the next, so its area is
  // dirtied even though the object did not move.
  if (message == ANIM_TICK && automatic_ && sprite_ && sprite_->GetFrameCount() > 1) Invalidate();
  return callback_ ? callback_(this, message, parameter) : 1;
}

intptr_t ANIMOBJECT::HitTest(Point point) {
  if (!RectangleContains(rect_, point)) return 0;
  return Send(ANIM_HITTEST, MakePointParameter(point.x, point.y));
}

// ---------------------------------------------------------------------------
// Place

int32_t ANIMOBJECT::StoreRect(const Rect& rect) {
  // Unlike SetRect this does not check the static flag, so it can also place static objects.
  Invalidate();
  rect_ = rect;
  Invalidate();
  return 0;
}

int32_t ANIMOBJECT::SetRect(const Rect& rect) {
  if (IsStatic()) return 1;
  return StoreRect(rect);
}

int32_t ANIMOBJECT::MoveTo(int32_t x, int32_t y) {
  // Keeps the size: an object at (10,10,50,30) moved to (0,5) becomes (0,5,40,25).
  return SetRect({x, y, x + rect_.Width(), y + rect_.Height()});
}

int32_t ANIMOBJECT::Resize(int32_t width, int32_t height) {
  return SetRect({rect_.left, rect_.top, rect_.left + width, rect_.top + height});
}

int32_t ANIMOBJECT::SetWidth(int32_t width) {
  return Resize(width, rect_.Height());
}

int32_t ANIMOBJECT::SetHeight(int32_t height) {
  return Resize(rect_.Width(), height);
}

void ANIMOBJECT::SetFlags(uint32_t flags) {
  if (flags == flags_) return;
  // Invalidate chooses the layer from the current flags, so when the static bit flips the first
  // call dirties the old layer and the second the new one.
  Invalidate();
  flags_ = flags;
  Invalidate();
}

// ---------------------------------------------------------------------------
// Depth

void ANIMOBJECT::SetDepth(int32_t depth) {
  if (!window_) {
    depth_ = depth;
    return;
  }
  // Unregistering first takes the object out of its old slot, so Register files it under the new
  // depth.
  window_->Unregister(this);
  depth_ = depth;
  window_->Register(this);
}

void ANIMOBJECT::BringToFront() {
  if (!window_) return;
  window_->Unregister(this);
  ANIMOBJECT* front = window_->GetFrontObject();
  if (!front) {
    window_->Register(this);
    return;
  }
  // Taking the front object's depth puts it in the same slot, and LinkBefore places it ahead of
  // that object within the slot.
  depth_ = front->depth_;
  window_->LinkBefore(this, front);
  Invalidate();
}

void ANIMOBJECT::SendToBack() {
  if (!window_) return;
  window_->Unregister(this);
  ANIMOBJECT* back = window_->GetBackObject();
  if (!back) {
    depth_ = kDepthOfLoneObject;
    window_->Register(this);
    return;
  }
  depth_ = back->depth_;
  window_->LinkAfter(this, back);
  Invalidate();
}

void ANIMOBJECT::PlaceInFrontOf(ANIMOBJECT* other) {
  if (!other) return BringToFront();
  // A null window, the object itself or an object of another window changes nothing, since linking
  // across windows would join two windows' lists.
  if (other == this || !window_ || other->window_ != window_) return;
  window_->Unregister(this);
  depth_ = other->depth_;
  window_->LinkBefore(this, other);
  Invalidate();
}

void ANIMOBJECT::PlaceBehind(ANIMOBJECT* other) {
  if (!other) return SendToBack();
  if (other == this || !window_ || other->window_ != window_) return;
  window_->Unregister(this);
  depth_ = other->depth_;
  window_->LinkAfter(this, other);
  Invalidate();
}

void ANIMOBJECT::MoveToWindow(AnimWindow* window) {
  if (window == window_) return;
  if (window_) {
    // Its steps in the old script would outlive it there.
    window_->CancelObject(this);
    window_->Unregister(this);
  }
  window_ = window;
  if (window_) window_->Register(this);
}

// ---------------------------------------------------------------------------
// Drawing

void ANIMOBJECT::Invalidate() {
  if (window_) {
    // Static objects live in the middle buffer, so their area is recomposed from the background;
    // moving objects only from the middle buffer up.
    window_->Invalidate(&rect_, IsStatic() ? Recompose::FromBackground : Recompose::FromMiddle);
  }
}

void ANIMOBJECT::Draw(Graphic* destination, const Rect* clip) {
  // Example: rect_ (10,10,50,50) and clip (30,0,100,20) give part (30,10,50,20), and the graphic
  // is drawn from its own offset (20,0), 20 by 10 pixels.
  Rect part = clip ? IntersectRectangles(rect_, *clip) : rect_;
  if (IsRectangleEmpty(part)) return;
  Graphic* current = GetCurrentGraphic();
  if (current && automatic_) {
    current->DrawTo(destination, part.left, part.top, part.left - rect_.left, part.top - rect_.top,
                    part.Width(), part.Height());
    return;
  }
  DRAWINFO info{destination, part, rect_};
  Send(ANIM_DRAW, reinterpret_cast<intptr_t>(&info));
}

void ANIMOBJECT::DrawGraphic(const DRAWINFO* info, Graphic* graphic) {
  if (!info) return;
  if (!graphic) graphic = GetCurrentGraphic();
  if (!graphic) return;
  const Rect& clip = info->clip;
  // The source offset is measured from info's object rectangle, not from rect_, so a callback may
  // pass a rectangle of its own.
  graphic->DrawTo(info->destination, clip.left, clip.top, clip.left - info->object.left,
                  clip.top - info->object.top, clip.Width(), clip.Height());
}

void ANIMOBJECT::DrawSprite(const DRAWINFO* info, Sprite* sprite) {
  if (!sprite) return DrawGraphic(info, nullptr);
  int32_t frame = window_ ? window_->GetCurrentFrame() : 0;
  DrawGraphic(info, sprite->GetFrameForCounter(static_cast<uint32_t>(frame)));
}

// ---------------------------------------------------------------------------
// User data

bool ANIMOBJECT::SetUserData(uint32_t index, intptr_t value) {
  // Refused because index + 1 would wrap around to 0.
  if (index == UINT32_MAX) return false;
  // Grows in steps of kUserDataStep words; when the growth fails, the value is not stored and the
  // call answers false.
  if (!MEM_GROW(userData_, userDataCount_, index + 1, kUserDataStep)) return false;
  userData_[index] = value;
  return true;
}

intptr_t ANIMOBJECT::GetUserData(uint32_t index) const {
  return index < userDataCount_ ? userData_[index] : 0;
}
