// vorlan-gallery: every standard control (in English and in Esperanto),
// fonts in several sizes and styles, a shaped window and the message boxes.
// Without options the windows open on the desktop; with --save DIR the
// gallery runs headless and saves one PNG picture per screen into DIR.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/drawing.h"
#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/messagebox.h"
#include "platform/picture.h"
#include "platform/region.h"
#include "platform/resource.h"
#include "platform/window.h"

namespace {

// The Esperanto controls dialog uses the next resource id, so both pages come from kControlsDialog
// and kControlsDialog + 1; only the second call also passes true, which makes ControlsProcedure
// fill the lists in Esperanto.
constexpr uint32_t kControlsDialog = 100;  // English; Esperanto at 101
// ControlsProcedure answers this command id by showing the next sample box; SaveScreens presses
// dialog item 1050, the same number, to picture the button held down.
constexpr uint32_t kMessageBoxButton = 1050;

const char16_t kFontsClassName[] = u"GalleryFonts";
const char16_t kShapeClassName[] = u"GalleryShape";

// Set from --save in main. It chooses SaveScreens over ShowOnDesktop, and ControlsProcedure posts
// the quit only while it is empty, so when saving, OK and Cancel leave the dialog open.
std::string g_saveFolder;  // empty: on the desktop
// Numbers the pictures in the order they are taken, so the first is "01-controls-english.png" and
// the file names sort in screen order.
int g_saved = 0;
// Set by any failed save; SaveScreens carries on with the remaining screens and only turns this
// into exit status 1 at its end.
bool g_failed = false;

void Save(WindowHandle window, const char* name) {
  char file[64];
  // The name is cut at 63 characters; the longest here, "messagebox-information", gives a
  // 29-character file name.
  std::snprintf(file, sizeof(file), "%02d-%s.png", ++g_saved, name);
  std::string path = g_saveFolder + "/" + file;
  // A failure is reported and remembered in g_failed but does not stop the run.
  if (SaveWindowPicture(window, path.c_str())) {
    std::printf("%s\n", path.c_str());
  } else {
    std::fprintf(stderr, "vorlan-gallery: could not save %s\n", path.c_str());
    g_failed = true;
  }
}

// The message boxes the gallery shows, one per icon.
struct BoxSample {
  // A button set, optionally combined with one icon flag, handed unchanged to RunMessageBox.
  uint32_t type;
  const char16_t* caption;
  const char16_t* text;
  // Stem of the picture's file name when saving.
  const char* name;
};
// The order here is the order the desktop button cycles through and the order the saved boxes are
// numbered.
const BoxSample kBoxes[] = {
    {kMessageBoxOk | kMessageBoxIconInformation, u"Vorlan",
     u"The game was installed on the desktop and on the handheld.", "messagebox-information"},
    {kMessageBoxYesNoCancel | kMessageBoxIconQuestion, u"Vorlan",
     u"\u0108u vi volas konservi la ludon anta\u016D ol fini?", "messagebox-question"},
    {kMessageBoxOkCancel | kMessageBoxIconWarning, u"Vorlan Setup",
     u"The handheld does not answer. Connect it and press OK, or Cancel to install on the "
     u"desktop alone.",
     "messagebox-warning"},
    {kMessageBoxOkCancel | kMessageBoxIconStop, u"Memory Manager",
     u"An invalid address was deleted.\n\n   Address: 0x00001234\n   Current: main.cpp line 42"
     u"\n\nClick OK to dismiss\nClick X to debug",
     "messagebox-stop"},
    {kMessageBoxAbortRetryIgnore, u"Vorlan", u"The file could not be copied.",
     "messagebox-buttons"},
};
// Shared by both modes: ControlsProcedure advances it after each box on the desktop, the loop in
// SaveScreens sets it itself, and SaveAndAnswer reads it to name the picture of the box on screen.
size_t g_nextBox = 0;

// On the desktop the person answers; saving, the picture is taken and the
// first button pressed.
void SaveAndAnswer(WindowHandle box, uint32_t) {
  // Runs while RunMessageBox's box is open. The injected Return is what lets RunMessageBox return,
  // so the loop in SaveScreens can go on to the next box.
  Save(box, kBoxes[g_nextBox].name);
  InjectKey(kKeyReturn, u'\r');
}

// Controls.

MessageResult ControlsProcedure(WindowHandle dialog, uint32_t message, MessageWord word,
                                MessageLong value) {
  // Only the init case reads this; CreateControls passes 1 for the Esperanto page as the last
  // argument of CreateDialogFromTemplate.
  bool esperanto = value != 0;
  switch (message) {
    case kMessageInitDialog:
      // Preset states, so the pictures show checked controls as well as unchecked ones.
      CheckDialogButton(dialog, 1015, kChecked);
      CheckDialogButton(dialog, 1021, kChecked);
      CheckDialogButton(dialog, 1025, kChecked);
      CheckDialogButton(dialog, 1032, kChecked);
      CheckDialogButton(dialog, 1034, kChecked);
      // The third argument is the data kept with each entry; the English entry carries 1033 and
      // the Esperanto one carries 0.
      AddDialogItemEntry(dialog, 1013, u"English", 1033);
      AddDialogItemEntry(dialog, 1013, u"Esperanto", 0);
      // Indexes the entries just added: 0 is English, 1 is Esperanto.
      SetDialogItemSelection(dialog, 1013, esperanto ? 1 : 0);
      AddDialogItemEntry(dialog, 1040, esperanto ? u"Ligno" : u"Wood", 0);
      AddDialogItemEntry(dialog, 1040, esperanto ? u"\u015Atono" : u"Stone", 1);
      AddDialogItemEntry(dialog, 1040, esperanto ? u"Vitro" : u"Glass", 2);
      AddDialogItemEntry(dialog, 1040, esperanto ? u"Marmoro" : u"Marble", 3);
      // Index 1 selects the second entry, Stone or its Esperanto word.
      SetDialogItemSelection(dialog, 1040, 1);
      return 1;
    case kMessageCommand:
      if (LowWord(word) == kMessageBoxButton) {
        const BoxSample& box = kBoxes[g_nextBox];
        // The box is owned by the dialog and runs modally. When it returns, the index wraps, so
        // after the fifth box (index 4) it becomes (4 + 1) % 5 = 0 and the first box comes next.
        RunMessageBox(dialog, box.text, box.caption, box.type);
        g_nextBox = (g_nextBox + 1) % std::size(kBoxes);
        return 1;
      }
      if (LowWord(word) == kCommandOk || LowWord(word) == kCommandCancel) {
        // On the desktop, either button on either page ends the loop in ShowOnDesktop. When
        // saving, nothing happens here; SaveScreens destroys the pages itself.
        if (g_saveFolder.empty()) PostQuit(0);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// Looks the template up by numeric id among the program's resources. A missing template gives an
// empty handle, which both callers treat as failure.
WindowHandle CreateControls(uint32_t id, bool esperanto) {
  ResourceHandle resource =
      FindResource(GetProgramResourceModule(), kResourceTypeDialog, static_cast<uint16_t>(id));
  if (!resource) return {};
  // The empty owner makes the page a top-level window.
  return CreateDialogFromTemplate(LoadResourceData(resource), GetResourceSize(resource), {},
                                  ControlsProcedure, esperanto ? 1 : 0);
}

// Fonts.

struct FontSample {
  const char* face;
  int32_t points;
  int32_t weight;
  bool italic;
  bool underline;
  const char* label;
};
const FontSample kFontSamples[] = {
    {"DejaVu Sans", 8, kFontWeightNormal, false, false, "Sans 8 pt"},
    {"DejaVu Sans", 10, kFontWeightNormal, false, false, "Sans 10 pt"},
    {"DejaVu Sans", 12, kFontWeightNormal, false, false, "Sans 12 pt"},
    {"DejaVu Sans", 16, kFontWeightNormal, false, false, "Sans 16 pt"},
    {"DejaVu Sans", 12, kFontWeightBold, false, false, "Sans bold"},
    {"DejaVu Sans", 12, kFontWeightNormal, true, false, "Sans italic"},
    {"DejaVu Sans", 12, kFontWeightBold, true, true, "Bold italic underlined"},
    {"DejaVu Serif", 12, kFontWeightNormal, false, false, "Serif 12 pt"},
    {"DejaVu Sans Mono", 12, kFontWeightNormal, false, false, "Mono 12 pt"},
    {"DejaVu Sans Condensed", 12, kFontWeightNormal, false, false, "Condensed 12 pt"},
    {"Arial", 12, kFontWeightNormal, false, false, "Arial (drawn as Sans)"},
};

// The Esperanto letters as UTF-16, and the same sentence as the ISO 8859-3
// bytes a face ending in " Eo" reads.
const char16_t kEsperantoWide[] =
    u"\u0108iu\u0135a\u016Dde e\u0125o\u015Dan\u011Do - \u0124\u0134\u015C\u016C";
const char kEsperantoBytes[] =
    "\xC6iu\xBC"
    "a\xFD"
    "de e\xB6o\xFE"
    "an\xF8o - \xA6\xAC\xDE\xDD";

// Draws one row per kFontSamples entry, then the 8-bit row, then four boxes of drawing flags and
// two lines below them; y carries the running top edge from one part to the next.
void PaintFonts(WindowHandle window) {
  PaintInfo paint;
  DeviceContext* dc = BeginPaint(window, &paint);
  if (!dc) return;
  Rect client;
  GetClientRectangle(window, &client);
  FillRectangle(dc, client, kColorWindow);
  SetBackgroundMode(dc, kBackgroundTransparent);
  // Labels are always drawn in this font, so it is selected again on every pass after a sample
  // font has replaced it.
  Font* labelFont = GetDefaultGuiFont();
  int32_t y = 8;
  for (const FontSample& sample : kFontSamples) {
    FontDescription description;
    description.face = sample.face;
    description.size = sample.points;
    description.weight = sample.weight;
    description.italic = sample.italic;
    description.underline = sample.underline;
    Font* font = CreateFont(description);
    // A font that cannot be made is skipped without moving y, so no empty row is left.
    if (!font) continue;
    SelectFont(dc, labelFont);
    SetTextColor(dc, kColorGrayText);
    // The label is drawn 3 pixels lower than the sample beside it.
    DrawTextAt(dc, 8, y + 3, sample.label, -1, nullptr);
    SelectFont(dc, font);
    SetTextColor(dc, kColorWindowText);
    DrawTextAt(dc, 150, y, kEsperantoWide, -1, nullptr);
    FontMetrics metrics;
    GetFontMetrics(font, &metrics);
    // The font is deselected before DeleteFont, so the context never holds a deleted font.
    SelectFont(dc, nullptr);
    DeleteFont(font);
    // Each row's height comes from its own font plus a 6-pixel gap, so the 16 pt row takes more
    // room than the 8 pt row.
    y += metrics.height + 6;
  }
  // 8-bit text through an " Eo" face, and the drawing flags.
  FontDescription eo;
  eo.face = "DejaVu Sans Eo";
  eo.size = 12;
  Font* eoFont = CreateFont(eo);
  if (eoFont) {
    SelectFont(dc, labelFont);
    SetTextColor(dc, kColorGrayText);
    DrawTextAt(dc, 8, y + 3, "8-bit, face \"Sans Eo\"", -1, nullptr);
    SelectFont(dc, eoFont);
    SetTextColor(dc, MakeColor(0x20, 0x50, 0xA0));
    DrawTextAt(dc, 150, y, kEsperantoBytes, -1, nullptr);
    // This row advances a fixed 26 pixels rather than using the font's metrics.
    y += 26;
    SelectFont(dc, nullptr);
    DeleteFont(eoFont);
  }
  SelectFont(dc, labelFont);
  SetTextColor(dc, kColorWindowText);
  const struct {
    uint32_t flags;
    const char16_t* text;
  } boxes[] = {
      {kTextLeft | kTextSingleLine | kTextVerticalCenter, u"Left, centred vertically"},
      {kTextCenter | kTextSingleLine | kTextVerticalCenter, u"Centred"},
      {kTextRight | kTextSingleLine | kTextVerticalCenter, u"Right"},
      {kTextWordBreak,
       u"Word wrap: long lines break at the blanks to fit the box, "
       u"\u0109iu vorto sur sia loko."},
  };
  // The client width, less 8-pixel margins on each side and three 6-pixel gaps, is split four
  // ways: for a client 620 wide, (620 - 16 - 18) / 4 = 146.
  int32_t boxWidth = (client.Width() - 16 - 3 * 6) / 4;
  for (int32_t i = 0; i < 4; ++i) {
    // Box i starts at 8 + i * (boxWidth + 6) and is 54 pixels tall; the lines below start 62
    // pixels under the boxes' top.
    Rect box{8 + i * (boxWidth + 6), y, 8 + i * (boxWidth + 6) + boxWidth, y + 54};
    FillRectangle(dc, box, kColorFace);
    // Every box gets kTextNoPrefix on top of its own flags.
    DrawText(dc, boxes[i].text, -1, &box, boxes[i].flags | kTextNoPrefix);
  }
  SetBackgroundMode(dc, kBackgroundOpaque);
  SetBackgroundColor(dc, MakeColor(0xFF, 0xE8, 0x80));
  DrawTextAt(dc, 8, y + 62, u"Opaque background, \"&\" drawn as it stands", -1, nullptr);
  // The right half of the same line as the opaque sample.
  Rect prefix{client.Width() / 2, y + 62, client.right - 8, y + 80};
  SetBackgroundMode(dc, kBackgroundTransparent);
  // Drawn without kTextNoPrefix, unlike the four boxes, so the ampersand is left to DrawText's
  // prefix handling.
  DrawText(dc, u"&Prefix marks the access key", -1, &prefix, kTextLeft | kTextSingleLine);
  SelectFont(dc, nullptr);
  EndPaint(window, &paint);
}

MessageResult FontsProcedure(WindowHandle window, uint32_t message, MessageWord word,
                             MessageLong value) {
  if (message == kMessagePaint) {
    PaintFonts(window);
    return 0;
  }
  return DefaultWindowProcedure(window, message, word, value);
}

// The shaped window: a disc with a tab below it.

constexpr int32_t kShapeSize = 240;

// Builds the disc from one-pixel-tall rectangles, one per row. The tab is added as a single
// rectangle at the end.
Region* ShapeRegion() {
  std::vector<Rect> rows;
  const double radius = 100.0;
  const double centre = 110.0;
  for (int32_t y = 0; y < 2 * static_cast<int32_t>(centre); ++y) {
    // The offset is taken from each row's middle. Row 10 gives dy = -99.5 and half =
    // round(sqrt(10000 - 9900.25)) = 10, so that row spans x 110 to 130. Rows 0-9 and 210-219 fall
    // outside the radius and are skipped.
    double dy = y + 0.5 - centre;
    if (std::fabs(dy) >= radius) continue;
    auto half = static_cast<int32_t>(std::lround(std::sqrt(radius * radius - dy * dy)));
    rows.push_back(Rect{static_cast<int32_t>(kShapeSize / 2) - half, y,
                        static_cast<int32_t>(kShapeSize / 2) + half, y + 1});
  }
  // The tab spans x 80 to 160 and rows 200 to 240, so it overlaps the disc's last rows and joins
  // it.
  rows.push_back(Rect{80, 200, 160, kShapeSize});
  return CreateRegionFromRectangles(rows.data(), static_cast<int32_t>(rows.size()));
}

MessageResult ShapeProcedure(WindowHandle window, uint32_t message, MessageWord word,
                             MessageLong value) {
  switch (message) {
    case kMessagePaint: {
      PaintInfo paint;
      DeviceContext* dc = BeginPaint(window, &paint);
      if (!dc) return 0;
      for (int32_t y = 0; y < kShapeSize; ++y) {
        // The shade runs from 60 on row 0 to 60 + 239 * 140 / 240 = 199 on row 239, while the blue
        // falls from 170 to 101.
        auto shade = static_cast<uint8_t>(60 + y * 140 / kShapeSize);
        FillRectangle(dc, Rect{0, y, kShapeSize, y + 1}, MakeColor(30, shade, 200 - shade / 2));
      }
      FontDescription description;
      description.size = 16;
      description.weight = kFontWeightBold;
      Font* font = CreateFont(description);
      SelectFont(dc, font);
      SetBackgroundMode(dc, kBackgroundTransparent);
      SetTextColor(dc, kColorHighlight);
      Rect text{0, 80, kShapeSize, 140};
      DrawText(dc, u"Shaped\nwindow", -1, &text, kTextCenter);
      SelectFont(dc, nullptr);
      DeleteFont(font);
      EndPaint(window, &paint);
      return 0;
    }
    case kMessageLeftButtonUp:
      // A click on the disc (outside it there is no window to click) closes it.
      DestroyWindow(window);
      return 0;
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

// The && stops at the first class that fails, and main refuses to go on in either mode.
bool RegisterGalleryClasses() {
  WindowClass fonts;
  fonts.name = kFontsClassName;
  fonts.procedure = FontsProcedure;
  fonts.cursor = 1;
  WindowClass shape;
  shape.name = kShapeClassName;
  shape.procedure = ShapeProcedure;
  shape.cursor = 1;
  return RegisterWindowClass(fonts) && RegisterWindowClass(shape);
}

WindowHandle CreateFontsWindow(int32_t x, int32_t y) {
  return CreateWindowOfClass(kFontsClassName, u"Vorlan gallery - fonts",
                             kStylePopup | kStyleCaption | kStyleSystemMenu, x, y, 640, 470, {}, 0,
                             nullptr);
}

WindowHandle CreateShapeWindow(int32_t x, int32_t y) {
  WindowHandle window =
      CreateWindowOfClass(kShapeClassName, u"Vorlan gallery - shaped window", kStylePopup, x, y,
                          kShapeSize, kShapeSize, {}, 0, nullptr);
  if (window) SetWindowRegion(window, ShapeRegion(), false);
  return window;
}

// Draining the queue after showing lets the window paint before Save takes its picture.
void Show(WindowHandle window) {
  ShowWindow(window, kShowNormal);
  DispatchPendingMessages();
}

// The order of the screens below fixes the numbers in the file names.
int SaveScreens() {
  WindowHandle english = CreateControls(kControlsDialog, false);
  WindowHandle esperanto = CreateControls(kControlsDialog + 1, true);
  if (!english || !esperanto) {
    std::fprintf(stderr, "vorlan-gallery: the controls dialogs could not be made\n");
    return 1;
  }
  Show(english);
  Save(english, "controls-english");
  // English is destroyed before Esperanto is shown, so each picture shows one page.
  DestroyWindow(english);
  Show(esperanto);
  Save(esperanto, "controls-esperanto");
  // The drop-down list open, then a click in the list box and on a check box
  // to show the pressed and chosen states.
  SendDialogItemMessage(esperanto, 1040, kMessageComboShowDropDown, 1, 0);
  DispatchPendingMessages();
  WindowHandle dropList = GetCapture();
  if (dropList) {
    Save(dropList, "dropdown-list");
    // Dispatching after the click lets the list handle it before the next picture is taken.
    InjectClick(dropList, 10, 5);
    DispatchPendingMessages();
  }
  WindowHandle sound = GetDialogItem(esperanto, 1032);
  // Item 1032 was checked at init; this click shows it after a click.
  InjectClick(sound, 5, 5);
  // Only the button-down is sent before the picture, so item 1050 is saved held down. The release
  // at (200, 200) follows the picture.
  InjectMouse(GetDialogItem(esperanto, 1050), kMessageLeftButtonDown, 10, 10);
  DispatchPendingMessages();
  Save(esperanto, "controls-after-clicks");
  InjectMouse(GetDialogItem(esperanto, 1050), kMessageLeftButtonUp, 200, 200);
  DispatchPendingMessages();
  DestroyWindow(esperanto);

  WindowHandle fonts = CreateFontsWindow(0, 0);
  if (fonts) {
    Show(fonts);
    Save(fonts, "fonts");
    DestroyWindow(fonts);
  }
  WindowHandle shape = CreateShapeWindow(0, 0);
  if (shape) {
    Show(shape);
    Save(shape, "shaped-window");
    DestroyWindow(shape);
  }
  // The observer is set only around this loop, so boxes shown at other times are not saved.
  SetMessageBoxObserver(SaveAndAnswer);
  for (g_nextBox = 0; g_nextBox < std::size(kBoxes); ++g_nextBox) {
    const BoxSample& box = kBoxes[g_nextBox];
    // There is no owner here because every other window has already been destroyed.
    RunMessageBox({}, box.text, box.caption, box.type);
  }
  SetMessageBoxObserver(nullptr);
  return g_failed ? 1 : 0;
}

int ShowOnDesktop() {
  WindowHandle english = CreateControls(kControlsDialog, false);
  WindowHandle esperanto = CreateControls(kControlsDialog + 1, true);
  if (!english || !esperanto) {
    std::fprintf(stderr, "vorlan-gallery: the controls dialogs could not be made\n");
    return 1;
  }
  Rect rect;
  GetWindowRectangle(english, &rect);
  // Each page keeps its template size. English goes at (40, 40); Esperanto goes 20 pixels to its
  // right, at 60 + width.
  MoveWindow(english, 40, 40, rect.Width(), rect.Height());
  MoveWindow(esperanto, 60 + rect.Width(), 40, rect.Width(), rect.Height());
  Show(english);
  Show(esperanto);
  // The fonts window sits 40 pixels below the pages. It ends at x 680, so the shape window at x
  // 700 leaves a 20-pixel gap.
  WindowHandle fonts = CreateFontsWindow(40, 80 + rect.Height());
  if (fonts) Show(fonts);
  WindowHandle shape = CreateShapeWindow(700, 80 + rect.Height());
  if (shape) Show(shape);
  // Both controls pages end the gallery with Done, Cancel or their close box.
  Message message;
  while (GetNextMessage(&message)) DispatchWindowMessage(message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // --save needs a following folder. A trailing --save or any other argument prints the usage
    // and exits with 2; with two --save options, the last wins.
    if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
      g_saveFolder = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: vorlan-gallery [--save FOLDER]\n"
                   "  Shows every control, fonts, a shaped window and the message boxes;\n"
                   "  with --save, runs without a display and saves one PNG per screen.\n");
      return 2;
    }
  }
  if (!g_saveFolder.empty()) {
    std::error_code error;
    // The error_code form reports failure in error instead of throwing; a folder that already
    // exists is not an error.
    std::filesystem::create_directories(g_saveFolder, error);
    if (error) {
      std::fprintf(stderr, "vorlan-gallery: could not make %s: %s\n", g_saveFolder.c_str(),
                   error.message().c_str());
      return 1;
    }
    // Saving never needs a display; the choice is made at the first window.
    setenv("VORLAN_BACKEND", "headless", 1);
  }
  // Both modes need the two classes, so registration comes before the choice of mode.
  if (!RegisterGalleryClasses()) {
    std::fprintf(stderr, "vorlan-gallery: the window classes could not be registered\n");
    return 1;
  }
  return g_saveFolder.empty() ? ShowOnDesktop() : SaveScreens();
}
