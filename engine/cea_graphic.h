#pragma once
// Graphic: the engine's bitmap. A root graphic owns a block of pixels of 1,
// 2, 4, 8, 16, 24 or 32 bits held in a bitmap of the platform layer, so that
// the engine reads and writes pixels in place while the layer draws the same
// pixels through a device context. A child graphic is a rectangle of a root:
// it shares the root's pixels, palette, transparency and translucency, and
// every operation on it is handed to the root with its coordinates moved by
// the rectangle's origin. A child of a child is made on the root directly.
//
// Pixel values are what the pixels store: palette indices up to 8 bits, 5-5-5
// RGB in 16 bits (red in bits 10-14), 0x00RRGGBB in 24 and 32 bits. Colours
// are 0x00BBGGRR. Rows run top to bottom, each padded to 32 bits.
//
// A graphic may have a transparent colour (its pixels are not drawn), a
// translucency (uniform or per pixel, blended when drawn into another
// graphic), a selection (one byte per pixel, from an image file) and, up to
// 8 bits, a palette that a PaletteGroup may manage. Drawing with a
// transparent colour prepares, once per colour, a table of the opaque runs of
// every row and a monochrome mask, and blackens the transparent pixels so
// that the layer can draw the image as "AND mask, then OR image"; changing
// the colour gives those pixels their colour back first.
//
// Every operation checks that the graphic is valid (constructed and not yet
// destroyed); on an invalid one it traces "Graphic::<operation> called on
// invalid graphic (0x...)" and answers the failure value noted beside it.
// Constructors never fail: a graphic whose image could not be read or made is
// valid but empty (no bitmap, 0 × 0). A graphic belongs to one thread at a
// time.

#include <cstdint>

#include "engine/cea_draw.h"
#include "foundation/tchar.h"
#include "platform/file.h"
#include "platform/geometry.h"
#include "platform/graphics.h"
#include "platform/resource.h"

class PaletteGroup;
class Sprite;

constexpr int32_t kTranslucencyNone = 0;
constexpr int32_t kTranslucencyUniform = 1;  // one opacity for every pixel
constexpr int32_t kTranslucencyMap = 2;      // an opacity per pixel
constexpr int32_t kDefaultOpacity = 128;

// How a graphic is blended when drawn into another graphic. Opacities run
// from 0 (not drawn) to 255 (drawn as it is).
struct Translucency {
  int32_t mode;
  int32_t opacity;      // the uniform opacity
  uint8_t* opacityMap;  // mapWidth bytes per row, mapHeight rows; tag "cbOpacity"
  int32_t mapHeight;
  int32_t mapWidth;
};

// A run of pixels of one row that are not of the transparent colour.
struct GraphicRun {
  int32_t x;
  int32_t length;
};

// The runs of one row: runCount runs from firstRun on (-1 when none).
struct GraphicRowIndex {
  int32_t firstRun;
  int32_t runCount;
};

class Graphic final {
 public:
  // --- Construction --------------------------------------------------------
  // From image data: a platform bitmap (with or without its 14-byte file
  // header) or a layered PSP file, whose layers become frames of sprite when
  // one is given and the file has several. transparent is a colour or
  // kColorNone. A bitmap whose pixel rows are not all there is refused, so
  // that a few bytes never claim a huge blank graphic. An open file is read
  // from where it stands (a bitmap only) and left just past the image.
  Graphic(const TCHAR* fileName, Color transparent = kColorNone, Sprite* sprite = nullptr);
  Graphic(FileHandle file, Color transparent = kColorNone, Sprite* sprite = nullptr);
  Graphic(const uint8_t* data, uint32_t size, Color transparent = kColorNone,
          Sprite* sprite = nullptr);
  // Looks for a bitmap resource, then for type "GRAPHIC", then for "PSP".
  Graphic(ResourceModule module, ResourceName name, Color transparent = kColorNone,
          Sprite* sprite = nullptr);
  // A blank graphic. Depth 0 is the display's depth. Up to 8 bits the palette
  // comes from palette (2^depth entries), else black and white for 1 bit and
  // the system palette's first entries for the others. The pixels are zero.
  Graphic(int32_t width, int32_t height, int32_t depth = 0, const PaletteQuad* palette = nullptr);
  // A blank graphic with the group's colours, added to the group (which is
  // then closed again, rebuilding its palette) when the group can be opened.
  Graphic(int32_t width, int32_t height, int32_t depth, PaletteGroup* group);
  // A child: the rectangle of parent (null for the whole of it), limited to
  // the parent. Deleting the root deletes its children with a warning.
  explicit Graphic(Graphic* parent, const Rect* rect = nullptr);

  // Traces "Graphic 0x... destroyed twice" when the graphic is already
  // invalid. Children still registered are deleted with a warning.
  ~Graphic();

  Graphic(const Graphic&) = delete;
  Graphic& operator=(const Graphic&) = delete;

  // --- Shape -----------------------------------------------------------------
  bool IsChild() const;                    // [false]
  Graphic* GetParent() const;              // a child's root [null]
  bool GetRect(Rect* rect) const;          // (0, 0, width, height) [false, nothing written]
  bool GetRectInParent(Rect* rect) const;  // a child's rectangle [false]
  int32_t GetWidth() const;                // [0]
  int32_t GetHeight() const;               // [0]
  int32_t GetBitDepth() const;             // the root's depth [0, no trace]

  // --- Transparency and translucency ----------------------------------------
  Color GetTransparency() const;        // kColorNone for none [kColorNone]
  Color SetTransparency(Color colour);  // answers the previous one [kColorNone]
  bool IsTranslucent() const;           // [false]
  Translucency* GetTranslucency();      // the root's record [null]
  // Changing the mode or opacity drops the opacity map; mode 2 makes a new one
  // filled with 128. False (translucency none) when the map cannot be made.
  bool SetTranslucency(int32_t mode, int32_t opacity = kDefaultOpacity);
  // Per-pixel opacities from another graphic of the same size: the mean of
  // each pixel's red, green and blue.
  bool SetOpacityFromGraphic(Graphic* other);

  // --- Selection ---------------------------------------------------------------
  // A new zero-filled buffer of width × height bytes (tag "*pcbSelection")
  // holding the root's selection bytes inside this graphic's rectangle; free
  // it with FreeSelection. Null when invalid or the buffer cannot be made.
  uint8_t* GetSelection(uint32_t* size);
  void FreeSelection(uint8_t* selection);
  bool HasSelection() const;

  // --- Pixels --------------------------------------------------------------------
  uint32_t ColorToValue(Color colour) const;  // [0]
  Color ValueToColor(uint32_t value) const;   // [kColorNone]
  // Outside the graphic, or on an empty one, a read answers 0xFFFFFFFF (a
  // colour read kColorNone) and a write does nothing.
  uint32_t GetPixelValue(int32_t x, int32_t y) const;
  void SetPixelValue(int32_t x, int32_t y, uint32_t value);
  Color GetPixelColor(int32_t x, int32_t y) const;
  void SetPixelColor(int32_t x, int32_t y, Color colour);

  // A memory device context with the root's bitmap selected, counted: the
  // last ReleaseDC deletes it. [null]
  DeviceContext* GetDC();
  void ReleaseDC();

  // --- Drawing ---------------------------------------------------------------------
  // Copies the source rectangle (sourceX, sourceY, width × height; kToEdge
  // reaches the source's edge) to (x, y) of the destination, leaving out
  // transparent pixels and, into a graphic of 8 bits or more, blending a
  // translucent source. Everything is clipped to both sides.
  void DrawTo(Graphic* destination, int32_t x, int32_t y, int32_t sourceX = 0, int32_t sourceY = 0,
              int32_t width = kToEdge, int32_t height = kToEdge);
  void DrawTo(DeviceContext* destination, int32_t x, int32_t y, int32_t sourceX = 0,
              int32_t sourceY = 0, int32_t width = kToEdge, int32_t height = kToEdge);
  // Scales the source rectangle into the destination rectangle (nearest
  // pixel); a destination extent of kToEdge takes the source's.
  void StretchTo(Graphic* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceX = 0, int32_t sourceY = 0, int32_t sourceWidth = kToEdge,
                 int32_t sourceHeight = kToEdge);
  void StretchTo(DeviceContext* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceX = 0, int32_t sourceY = 0, int32_t sourceWidth = kToEdge,
                 int32_t sourceHeight = kToEdge);
  // Covers the destination rectangle with copies of the source rectangle, the
  // first one placed at (x - offsetX, y - offsetY).
  void TileTo(Graphic* destination, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t sourceX = 0, int32_t sourceY = 0, int32_t sourceWidth = kToEdge,
              int32_t sourceHeight = kToEdge, int32_t offsetX = 0, int32_t offsetY = 0);
  void TileTo(DeviceContext* destination, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t sourceX = 0, int32_t sourceY = 0, int32_t sourceWidth = kToEdge,
              int32_t sourceHeight = kToEdge, int32_t offsetX = 0, int32_t offsetY = 0);

  // --- Palette -----------------------------------------------------------------------
  // Entries as (red, green, blue, flags); answer how many were copied. Only
  // graphics of 8 bits or less have a palette. [0]
  int32_t GetPaletteEntries(int32_t start, int32_t count, PaletteColor* entries) const;
  // Replaces entries, keeping the pixel values; a palette that really changes
  // gives the graphic a new bitmap. Fails while the root's DC is open.
  int32_t SetPaletteEntries(int32_t start, int32_t count, const PaletteColor* entries);
  // kColorNone above 8 bits or outside the palette.
  Color GetPaletteColor(int32_t index) const;

  // --- Files and debugging -------------------------------------------------------------
  // Writes the graphic (a child: its rectangle of the root) as a bitmap file,
  // transparent pixels with their own colour. [false]
  bool Save(FileHandle file);
  // Bytes of that file (withFileHeader) or of the bitmap without its file
  // header. [0]
  uint32_t GetBitmapSize(bool withFileHeader) const;
  // A window showing the graphic; a click shows the pixel under it in the
  // caption. Returns when the window is closed.
  void ShowGraphic(const TCHAR* caption);

  // --- For the image reader and the palette group ----------------------------------------
  // Gives a root new blank pixels as the blank constructor does, dropping its
  // old bitmap, masks and opacity map. False (and the graphic empty) when the
  // bitmap cannot be made.
  bool MakeBlank(int32_t width, int32_t height, int32_t depth, const PaletteQuad* palette);
  // The root of a child, the graphic itself otherwise.
  Graphic* GetRoot();
  const Graphic* GetRoot() const;
  // Gives the pixels hidden by the masks of the last transparent colour their
  // colour back and drops the masks and run table. Called before anything
  // rewrites the pixel values wholesale.
  void DropMasks();

  // --- The record --------------------------------------------------------------------------
  struct ChildPart {
    Graphic* parent;  // always a root
    Rect rect;        // within the parent
  };
  struct NotChildPart {
    Bitmap* bitmap;
    uint8_t* bits;  // the first row
    PaletteQuad palette[256];
    Rect bounds;  // (0, 0, width, height)
    int32_t depth;
    DeviceContext* dc;
    int32_t dcCount;
    Bitmap* previousObject;
    int32_t cbPitch;
    uint32_t pixelMask;
    PaletteGroup* paletteGroup;
    Translucency translucency;
    Color transparentColor;
    Color maskedColor;  // the colour the masks and runs were made for
    Bitmap* maskBitmap;
    uint32_t runCount;  // entries allocated
    GraphicRun* runs;
    uint32_t rowCount;  // entries allocated; below the height the runs are unusable
    GraphicRowIndex* rows;
    uint8_t* selection;  // root width × height bytes, or null
    uint32_t cbSelection;
    Graphic** children;  // empty slots are null
    uint32_t childCount;
  };
  union Storage {
    Storage() : NotChild() {}
    ChildPart Child;
    NotChildPart NotChild;
  };

  int32_t valid;
  int32_t isChild;
  Storage m;

 private:
  // cea_graphic.cpp
  void Clear();
  bool CheckValid(const char* operation) const;
  void Parse(const uint8_t* data, uint32_t size, Color transparent, Sprite* sprite);
  void ReleaseRoot();
  void RemoveChild(Graphic* child);
  // Root pixel access without checks; the caller keeps (x, y) inside.
  uint32_t ReadValue(int32_t x, int32_t y) const;
  void WriteValue(int32_t x, int32_t y, uint32_t value);

  // cea_draw.cpp (all on roots, with rectangles already clipped)
  void PrepareTransparency();
  bool BuildRuns(uint32_t value);
  void BuildMask(uint32_t value);
  void CopyRows(Graphic* destination, int32_t x, int32_t y, const Rect& source) const;
  void CopyRuns(Graphic* destination, int32_t x, int32_t y, const Rect& source) const;
  void Blend(Graphic* destination, int32_t x, int32_t y, const Rect& source) const;
  void DrawToContext(DeviceContext* destination, int32_t x, int32_t y, const Rect& source);
  void StretchToContext(DeviceContext* destination, const Rect& target, const Rect& source);
};
