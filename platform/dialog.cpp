/*
 * Builds dialogs from binary templates and runs them modal or modeless, keeping one DialogRecord
 * per dialog window in a global, mutex-guarded map keyed by the window's handle value.
 * CreateDialog parses the template, creates a hidden window and one child control per item,
 * registers the record, then sends the init message before deciding on visibility and focus.
 * DialogWindowProcedure hands each message to the program's procedure first and falls back to the
 * default dialog behaviour, dropping the record on destroy. EndDialog only marks the record; the
 * modal loop in RunDialogFromTemplate sees the mark, destroys the window and returns the kept
 * result. The item helpers find a control by id and send it a message, choosing combo box numbers
 * where needed.
 */
#include "platform/dialog.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/controls.h"
#include "platform/drawing.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/screen.h"
#include "platform/trace.h"

const char16_t kDialogClassName[] = u"Dialog";

namespace {

constexpr uint32_t kStyleCentreDialog = 0x00000800;
constexpr int32_t kDefaultPointSize = 8;

// What the dialog manager keeps for a dialog, outside the window words the
// program may use. A modal loop holds its own reference, so the result
// survives the window.
struct DialogRecord {
  // The program's procedure; it sees each message before the default handling does.
  DialogProcedure procedure = nullptr;
  Font* font = nullptr;
  // True only when the font was created for this dialog, so the destroy handling deletes it; a
  // fallback default font is never deleted here.
  bool ownsFont = false;
  DialogBaseUnits units;
  WindowHandle focus;  // the control that takes the focus the dialog gets
  bool modal = false;
  bool ended = false;
  intptr_t result = 0;
};

struct Dialogs {
  std::mutex mutex;
  // Keyed by WindowHandle::value; entries are added once the dialog window exists and removed when
  // it is destroyed.
  std::unordered_map<uint64_t, std::shared_ptr<DialogRecord>> records;
  std::mutex classMutex;  // registering placeholder classes
};

Dialogs& Global() {
  // Created on first use and never deleted, so the map is still there when a window is destroyed
  // late in shutdown.
  static Dialogs* dialogs = new Dialogs;  // windows may outlive static destruction
  return *dialogs;
}

// Returns a shared copy, so the caller keeps the record even if another thread removes it from the
// map meanwhile.
std::shared_ptr<DialogRecord> FindRecord(WindowHandle window) {
  Dialogs& dialogs = Global();
  std::lock_guard<std::mutex> lock(dialogs.mutex);
  auto it = dialogs.records.find(window.value);
  return it == dialogs.records.end() ? nullptr : it->second;
}

std::shared_ptr<DialogRecord> RemoveRecord(WindowHandle window) {
  Dialogs& dialogs = Global();
  std::lock_guard<std::mutex> lock(dialogs.mutex);
  auto it = dialogs.records.find(window.value);
  if (it == dialogs.records.end()) return nullptr;
  std::shared_ptr<DialogRecord> record = it->second;
  dialogs.records.erase(it);
  return record;
}

// Rounds half away from zero, as dialog units are converted.
int32_t Scale(int32_t value, int32_t multiplier, int32_t divisor) {
  // Multiplies in 64 bits so that large coordinates times the unit cannot overflow. Example:
  // Scale(-3, 6, 4) gives -18, then -((18 + 2) / 4) = -5, so -4.5 rounds to -5 rather than -4.
  int64_t product = static_cast<int64_t>(value) * multiplier;
  int64_t half = divisor / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / divisor
                                           : -((-product + half) / divisor));
}

void EnsureDialogClass() {
  static std::once_flag once;
  // The dialog class is registered at most once per process, whichever thread creates the first
  // dialog.
  std::call_once(once, [] {
    WindowClass description;
    description.name = kDialogClassName;
    description.procedure = DialogWindowProcedure;
    description.cursor = 1;
    RegisterWindowClass(description);
  });
}

// A class that nobody registered becomes a placeholder under its own name,
// so that reading the control back still shows the template's class.
bool EnsureControlClass(const std::u16string& name) {
  WindowClass existing;
  if (CopyWindowClass(name.c_str(), &existing)) return true;
  std::lock_guard<std::mutex> lock(Global().classMutex);
  // Checked again under the lock, so two threads meeting the same unknown class do not both
  // register it.
  if (CopyWindowClass(name.c_str(), &existing)) return true;
  WindowClass placeholder;
  placeholder.name = name;
  placeholder.procedure = PlaceholderControlProcedure;
  placeholder.cursor = 1;
  return RegisterWindowClass(placeholder);
}

std::string FaceOf(std::u16string_view face) {
  std::string narrow;
  // Characters outside ASCII become '?' in the face name handed to CreateFont.
  for (char16_t unit : face) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

WindowHandle CreateDialog(const uint8_t* data, uint32_t size, WindowHandle owner,
                          DialogProcedure procedure, MessageLong initialValue, bool modal,
                          std::shared_ptr<DialogRecord>* kept) {
  RegisterStandardControls();
  EnsureDialogClass();
  DialogTemplate dialog;
  // A null pointer or a template that does not parse creates nothing and reports an invalid
  // parameter.
  if (!data || !ParseDialogTemplate(data, size, &dialog)) {
    WriteTrace("CreateDialogFromTemplate called with a malformed template\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return {};
  }
  auto record = std::make_shared<DialogRecord>();
  record->procedure = procedure;
  record->modal = modal;
  record->units = GetDialogBaseUnits(dialog);
  FontDescription description;
  // A zero point size or weight in the template means the defaults.
  description.size = dialog.fontPointSize ? dialog.fontPointSize : kDefaultPointSize;
  description.weight = dialog.fontWeight ? dialog.fontWeight : kFontWeightNormal;
  description.italic = dialog.fontItalic;
  description.face = FaceOf(dialog.fontFace);
  record->font = CreateFont(description);
  record->ownsFont = record->font != nullptr;
  // When the template's font cannot be made, the dialog still gets a font, the default GUI one,
  // which it does not own.
  if (!record->font) record->font = GetDefaultGuiFont();

  Rect rect = DialogUnitsToPixels(record->units, dialog.x, dialog.y, dialog.width, dialog.height);
  // A child dialog keeps the template position as is, relative to its parent's client area.
  bool child = (dialog.style & kStyleChild) != 0;
  if (!child) {
    if (dialog.style & kStyleCentreDialog) {
      Rect work = GetScreenBackend()->GetWorkArea();
      // Centred on the screen's work area; the width and height are scaled again from dialog units
      // because the temporary rectangle has zero size.
      rect = Rect{work.left + (work.Width() - rect.Width()) / 2,
                  work.top + (work.Height() - rect.Height()) / 2, 0, 0};
      rect.right = rect.left + Scale(dialog.width, record->units.x, 4);
      rect.bottom = rect.top + Scale(dialog.height, record->units.y, 8);
    } else if (owner) {
      Point origin;
      // Without centring, a top-level dialog with an owner is placed relative to the screen point
      // ClientToScreen gives for the owner's client origin.
      ClientToScreen(owner, &origin);
      rect = Rect{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x,
                  rect.bottom + origin.y};
    }
  }
  std::u16string className = dialog.className.empty() ? std::u16string(kDialogClassName)
                                                      : std::u16string(dialog.className);
  std::u16string caption(dialog.caption);
  // Created without the visible style, so the controls and the init message all happen before the
  // dialog first shows.
  WindowHandle window =
      CreateWindowOfClass(className.c_str(), caption.c_str(), dialog.style & ~kStyleVisible,
                          rect.left, rect.top, rect.Width(), rect.Height(), owner, 0, nullptr);
  if (!window) {
    // No record was registered yet, so only an owned font needs releasing.
    if (record->ownsFont) DeleteFont(record->font);
    return {};
  }
  {
    Dialogs& dialogs = Global();
    std::lock_guard<std::mutex> lock(dialogs.mutex);
    // Messages sent while the window was being created found no record and got only the default
    // handling.
    dialogs.records[window.value] = record;
  }
  // Handing the record out here lets a modal caller read the result even if the init message ends
  // or destroys the dialog.
  if (kept) *kept = record;

  WindowHandle firstTabStop;
  for (const DialogItemTemplate& item : dialog.items) {
    std::u16string itemClass(item.className);
    std::u16string text(item.text);
    Rect place = DialogUnitsToPixels(record->units, item.x, item.y, item.width, item.height);
    WindowHandle control;
    if (EnsureControlClass(itemClass)) {
      control = CreateWindowOfClass(
          itemClass.c_str(), text.c_str(), (item.style | kStyleChild) & ~kStylePopup, place.left,
          place.top, place.Width(), place.Height(), window, item.id, nullptr);
    }
    if (!control) {
      // A control that cannot be created is skipped; the dialog is still created without it.
      WriteTrace("CreateDialogFromTemplate could not create a control; it is left out\n");
      continue;
    }
    SendWindowMessage(control, kMessageSetFont, reinterpret_cast<MessageWord>(record->font), 0);
    // The focus candidate is the first item that is a tab stop and not disabled, in template
    // order.
    if (!firstTabStop && (item.style & kStyleTabStop) && !(item.style & kStyleDisabled)) {
      firstTabStop = control;
    }
  }

  record->focus = firstTabStop;
  // The word carries the first tab stop; a nonzero answer asks that it take the focus.
  MessageResult focus = SendWindowMessage(
      window, kMessageInitDialog, static_cast<MessageWord>(firstTabStop.ToWord()), initialValue);
  // The procedure may have ended or destroyed the dialog already.
  if (!WindowExists(window)) return {};
  // A dialog ended during init is not shown at all.
  if ((dialog.style & kStyleVisible) && !record->ended) ShowWindow(window, kShowNormal);
  if (focus && firstTabStop && WindowExists(firstTabStop)) SetFocus(firstTabStop);
  return window;
}

WindowHandle ItemOf(WindowHandle dialog, uint32_t id) {
  WindowHandle item = GetChildById(dialog, id);
  if (!item) SetLastErrorCode(kErrorInvalidHandle);
  return item;
}

bool IsCombo(WindowHandle control) {
  char16_t name[16] = {};
  // Only a class name eight units long can match, so "ComboBox" in any case passes and longer
  // names fail early.
  if (GetWindowClassName(control, name, 16) != 8) return false;
  for (char16_t& c : name) c = FoldAsciiCase(c);
  return std::u16string(name) == u"combobox";
}

// The list message of a control: the combo box numbers for a combo box.
MessageResult ListCall(WindowHandle dialog, uint32_t id, uint32_t listMessage,
                       uint32_t comboMessage, MessageWord word, MessageLong value) {
  WindowHandle item = ItemOf(dialog, id);
  // A missing item gives kListError, the same value a list control answers for failure.
  if (!item) return kListError;
  return SendWindowMessage(item, IsCombo(item) ? comboMessage : listMessage, word, value);
}

}  // namespace

MessageResult DialogWindowProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                    MessageLong value) {
  std::shared_ptr<DialogRecord> record = FindRecord(window);
  if (record && record->procedure) {
    // The program's answer to the init message is returned whatever it is, since it decides
    // whether the focus is set.
    MessageResult handled = record->procedure(window, message, word, value);
    if (message == kMessageInitDialog) return handled;
    // A nonzero answer ends handling, except for destroy, which always reaches the cleanup below
    // so the record and font are released.
    if (handled && message != kMessageDestroy) return handled;
  }
  switch (message) {
    case kMessageInitDialog:
      return 1;
    case kMessageClose:
      // Posted rather than handled at once, so the cancel command reaches the procedure through
      // the queue like a pressed Cancel button.
      PostWindowMessage(window, kMessageCommand, MakeWordParameter(kCommandCancel, 0), 0);
      return 0;
    case kMessageEraseBackground:
      // Reports the background as erased; the paint handling fills the whole client area with the
      // face colour instead.
      return 1;
    case kMessageSetFocus:
      // The dialog passes the keyboard on to its first control.
      if (record && record->focus && IsWindowEnabled(record->focus) &&
          GetParentWindow(record->focus) == window) {
        SetFocus(record->focus);
      }
      return 0;
    case kMessagePaint: {
      PaintInfo paint;
      DeviceContext* dc = BeginPaint(window, &paint);
      if (dc) {
        Rect client;
        GetClientRectangle(window, &client);
        FillRectangle(dc, client, kColorFace);
        EndPaint(window, &paint);
      }
      return 0;
    }
    case kMessageGetFont:
      return reinterpret_cast<MessageResult>(record ? record->font : nullptr);
    case kMessageDestroy:
      // The controls are gone by now (children are destroyed first).
      if (std::shared_ptr<DialogRecord> removed = RemoveRecord(window)) {
        // The record may outlive this call in a modal loop, so its font pointer is cleared after
        // deleting rather than left dangling.
        if (removed->ownsFont) DeleteFont(removed->font);
        removed->font = nullptr;
        removed->ownsFont = false;
      }
      return 0;
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

WindowHandle CreateDialogFromTemplate(const uint8_t* data, uint32_t size, WindowHandle owner,
                                      DialogProcedure procedure, MessageLong initialValue) {
  return CreateDialog(data, size, owner, procedure, initialValue, false, nullptr);
}

intptr_t RunDialogFromTemplate(const uint8_t* data, uint32_t size, WindowHandle owner,
                               DialogProcedure procedure, MessageLong initialValue) {
  bool ownerDisabled = false;
  // The owner is disabled only if it was enabled, and only then re-enabled, so an owner disabled
  // beforehand stays disabled.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, false);
    ownerDisabled = true;
  }
  std::shared_ptr<DialogRecord> record;
  WindowHandle dialog = CreateDialog(data, size, owner, procedure, initialValue, true, &record);
  if (!dialog) {
    if (ownerDisabled) EnableWindow(owner, true);
    // A dialog ended or destroyed during init still returns its result through the kept record; a
    // template that could not be used returns -1.
    return record ? record->result : -1;
  }
  // The modal dialog is shown here even when the template lacks the visible style, unless it was
  // already ended.
  if (!record->ended && !IsWindowVisible(dialog)) ShowWindow(dialog, kShowNormal);
  bool quit = false;
  int32_t quitCode = 0;
  while (!record->ended && WindowExists(dialog)) {
    Message message;
    // A quit message ends the loop; its code is kept and posted again after cleanup so the
    // enclosing loop also stops.
    if (!GetNextMessage(&message)) {
      quit = true;
      quitCode = static_cast<int32_t>(message.word);
      break;
    }
    DispatchWindowMessage(message);
  }
  // The owner comes back before the dialog goes, so that it takes the
  // activation the dialog gives up.
  if (ownerDisabled) EnableWindow(owner, true);
  // The window is destroyed only after the loop, so EndDialog from the procedure never destroys
  // the dialog while it is handling a message.
  if (WindowExists(dialog)) DestroyWindow(dialog);
  if (quit) PostQuit(quitCode);
  return record->result;
}

bool EndDialog(WindowHandle dialog, intptr_t result) {
  std::shared_ptr<DialogRecord> record = FindRecord(dialog);
  if (!record) {
    WriteTrace("EndDialog called for a window that is no dialog\n");
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  record->ended = true;
  record->result = result;
  if (record->modal) {
    // Wakes the modal loop when the call came from elsewhere.
    PostWindowMessage(dialog, kMessageNull, 0, 0);
  } else {
    // A modeless dialog is only hidden; the program still destroys it itself.
    ShowWindow(dialog, kShowHide);
  }
  return true;
}

DialogBaseUnits GetDialogBaseUnits(const DialogTemplate& dialog) {
  int32_t points = dialog.fontPointSize ? dialog.fontPointSize : kDefaultPointSize;
  // Example with the default 8 points: Scale(8, 96, 72) gives 11 pixels, then units.x = Scale(11,
  // 6, 11) = 6 and units.y = Scale(11, 13, 11) = 13.
  int32_t height = Scale(points, 96, 72);
  DialogBaseUnits units;
  units.x = Scale(height, 6, 11);
  units.y = Scale(height, 13, 11);
  return units;
}

Rect DialogUnitsToPixels(const DialogBaseUnits& units, int32_t x, int32_t y, int32_t width,
                         int32_t height) {
  Rect rect;
  // Horizontal dialog units are quarters of units.x and vertical ones eighths of units.y.
  rect.left = Scale(x, units.x, 4);
  rect.top = Scale(y, units.y, 8);
  // The size is scaled on its own and added to the rounded left edge. Example with units.x = 6, x
  // = 1 and width = 1: left is 1.5 rounded to 2, right is 2 + 2 = 4, where scaling x + width alone
  // would give 3.
  rect.right = rect.left + Scale(width, units.x, 4);
  rect.bottom = rect.top + Scale(height, units.y, 8);
  return rect;
}

bool MapDialogRectangle(WindowHandle dialog, Rect* rect) {
  std::shared_ptr<DialogRecord> record = FindRecord(dialog);
  // A null rectangle is reported with the invalid handle code as well.
  if (!record || !rect) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  // Unlike DialogUnitsToPixels, each edge is scaled independently, so the result can differ by a
  // pixel in width or height.
  rect->left = Scale(rect->left, record->units.x, 4);
  rect->right = Scale(rect->right, record->units.x, 4);
  rect->top = Scale(rect->top, record->units.y, 8);
  rect->bottom = Scale(rect->bottom, record->units.y, 8);
  return true;
}

WindowHandle GetDialogItem(WindowHandle dialog, uint32_t id) {
  return ItemOf(dialog, id);
}

MessageResult SendDialogItemMessage(WindowHandle dialog, uint32_t id, uint32_t message,
                                    MessageWord word, MessageLong value) {
  WindowHandle item = ItemOf(dialog, id);
  // A missing item gives 0, which the caller cannot tell from a control's own 0 answer except by
  // the last error code.
  return item ? SendWindowMessage(item, message, word, value) : 0;
}

bool SetDialogItemText(WindowHandle dialog, uint32_t id, const char16_t* text) {
  WindowHandle item = ItemOf(dialog, id);
  return item && SetWindowText(item, text);
}

bool SetDialogItemText(WindowHandle dialog, uint32_t id, const char* text) {
  WindowHandle item = ItemOf(dialog, id);
  return item && SetWindowText(item, text);
}

int32_t GetDialogItemText(WindowHandle dialog, uint32_t id, char16_t* buffer, int32_t capacity) {
  WindowHandle item = ItemOf(dialog, id);
  if (!item) {
    // A missing item leaves an empty string in any usable buffer.
    if (buffer && capacity > 0) buffer[0] = 0;
    return 0;
  }
  return GetWindowText(item, buffer, capacity);
}

int32_t GetDialogItemText(WindowHandle dialog, uint32_t id, char* buffer, int32_t capacity) {
  WindowHandle item = ItemOf(dialog, id);
  if (!item) {
    if (buffer && capacity > 0) buffer[0] = 0;
    return 0;
  }
  return GetWindowText(item, buffer, capacity);
}

bool CheckDialogButton(WindowHandle dialog, uint32_t id, uint32_t check) {
  WindowHandle item = ItemOf(dialog, id);
  if (!item) return false;
  SendWindowMessage(item, kMessageButtonSetCheck, check, 0);
  return true;
}

uint32_t IsDialogButtonChecked(WindowHandle dialog, uint32_t id) {
  WindowHandle item = ItemOf(dialog, id);
  return item ? static_cast<uint32_t>(SendWindowMessage(item, kMessageButtonGetCheck, 0, 0)) : 0;
}

bool CheckRadioButton(WindowHandle dialog, uint32_t firstId, uint32_t lastId, uint32_t checkId) {
  // The checked id must lie within firstId..lastId, or nothing is changed.
  if (firstId > lastId || checkId < firstId || checkId > lastId) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  for (uint32_t id = firstId; id <= lastId; ++id) {
    WindowHandle item = GetChildById(dialog, id);
    // Ids in the range with no control are skipped without error.
    if (item)
      SendWindowMessage(item, kMessageButtonSetCheck, id == checkId ? kChecked : kUnchecked, 0);
  }
  return true;
}

bool EnableDialogItem(WindowHandle dialog, uint32_t id, bool enable) {
  WindowHandle item = ItemOf(dialog, id);
  if (!item) return false;
  EnableWindow(item, enable);
  return true;
}

bool IsDialogItemEnabled(WindowHandle dialog, uint32_t id) {
  WindowHandle item = ItemOf(dialog, id);
  return item && IsWindowEnabled(item);
}

int32_t AddDialogItemEntry(WindowHandle dialog, uint32_t id, const char16_t* text, intptr_t data) {
  WindowHandle item = ItemOf(dialog, id);
  if (!item) return -1;
  bool combo = IsCombo(item);
  auto index = static_cast<int32_t>(
      SendWindowMessage(item, combo ? kMessageComboAddString : kMessageListAddString, 0,
                        reinterpret_cast<MessageLong>(text ? text : u"")));
  // The entry's data is set only when the control accepted the entry.
  if (index < 0) return -1;
  SendWindowMessage(item, combo ? kMessageComboSetItemData : kMessageListSetItemData,
                    static_cast<MessageWord>(index), data);
  return index;
}

int32_t AddDialogItemEntry(WindowHandle dialog, uint32_t id, const char* text, intptr_t data) {
  // Narrow text is taken as Windows-1252 and widened before adding.
  std::u16string wide = Widen(text);
  return AddDialogItemEntry(dialog, id, wide.c_str(), data);
}

bool ClearDialogItemEntries(WindowHandle dialog, uint32_t id) {
  return ListCall(dialog, id, kMessageListResetContent, kMessageComboResetContent, 0, 0) !=
         kListError;
}

int32_t GetDialogItemEntryCount(WindowHandle dialog, uint32_t id) {
  return static_cast<int32_t>(
      ListCall(dialog, id, kMessageListGetCount, kMessageComboGetCount, 0, 0));
}

bool SetDialogItemSelection(WindowHandle dialog, uint32_t id, int32_t index) {
  // Checked first because a negative index would otherwise report success for an item that does
  // not exist.
  if (!GetChildById(dialog, id)) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  MessageResult answer = ListCall(dialog, id, kMessageListSetSelection, kMessageComboSetSelection,
                                  static_cast<MessageWord>(static_cast<intptr_t>(index)), 0);
  // A negative index clears the selection and counts as success whatever the control answers;
  // otherwise the control must answer with the index it selected.
  return index < 0 || answer == index;
}

int32_t GetDialogItemSelection(WindowHandle dialog, uint32_t id) {
  return static_cast<int32_t>(
      ListCall(dialog, id, kMessageListGetSelection, kMessageComboGetSelection, 0, 0));
}

intptr_t GetDialogItemEntryData(WindowHandle dialog, uint32_t id, int32_t index) {
  return ListCall(dialog, id, kMessageListGetItemData, kMessageComboGetItemData,
                  static_cast<MessageWord>(static_cast<intptr_t>(index)), 0);
}
