/*
 * Writes and reads 8-bit palette bitmaps in one fixed layout. EncodeBitmap sends the two headers,
 * the palette and the padded bottom-up rows through ByteWriter. DecodeBitmap checks the same
 * header fields with ByteReader, then copies the stored rows back into a top-down IndexedPicture.
 */
#include "assets/bitmap_file.h"

#include <algorithm>
#include <cstddef>

#include "assets/bytes.h"

std::vector<uint8_t> EncodeBitmap(const IndexedPicture& picture) {
  const uint32_t width = static_cast<uint32_t>(picture.width);
  const uint32_t height = static_cast<uint32_t>(picture.height);
  // Each stored row is padded to a multiple of 4 bytes. A width of 10 gives a rowSize of 12, so 2
  // zero bytes follow every row and imageSize is 12 × height.
  const uint32_t rowSize = BitmapRowSize(width);
  const uint32_t imageSize = rowSize * height;
  ByteWriter out;
  out.Text("BM");
  // The file size: the 1,078 bytes of headers and palette plus the rows, e.g. 1,078 + 12 × 5 =
  // 1,138 for a 10 × 5 picture.
  out.U32(kBitmapPixelOffset + imageSize);
  out.U16(0);
  out.U16(0);
  out.U32(kBitmapPixelOffset);
  out.U32(kBitmapInfoHeaderSize);
  out.I32(static_cast<int32_t>(width));
  out.I32(static_cast<int32_t>(height));  // positive: the rows are stored bottom-up
  out.U16(1);                             // planes
  out.U16(8);                             // bits per pixel
  out.U32(0);                             // no compression
  out.U32(imageSize);
  out.I32(2835);  // 72 dots per inch, in dots per metre
  out.I32(2835);
  out.U32(256);  // colours used
  out.U32(0);    // all of them important
  // Each palette entry is stored as blue, green, red and a zero byte.
  for (const Colour8& c : picture.palette) {
    out.U8(c.b);
    out.U8(c.g);
    out.U8(c.r);
    out.U8(0);
  }
  // row counts down from height − 1 to 0, so the bottom row goes out first. The post-decrement
  // test also ends at once for a height of 0.
  for (uint32_t row = height; row-- > 0;) {
    for (uint32_t x = 0; x < width; ++x)
      out.U8(picture.pixels[static_cast<size_t>(row) * width + x]);
    for (uint32_t pad = width; pad < rowSize; ++pad) out.U8(0);
  }
  return out.Take();
}

bool DecodeBitmap(const std::vector<uint8_t>& bytes, IndexedPicture* picture, std::string* error) {
  ByteReader in(bytes);
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  if (bytes.size() < kBitmapPixelOffset || bytes[0] != 'B' || bytes[1] != 'M')
    return fail("not a bitmap file");
  // Skips the file header's size and offset fields. Rows are always taken from kBitmapPixelOffset,
  // whatever the header says.
  in.Seek(kBitmapFileHeaderSize);
  if (in.U32() != kBitmapInfoHeaderSize) return fail("the information header is not 40 bytes");
  int32_t width = in.I32(), height = in.I32();
  uint16_t planes = in.U16(), bits = in.U16();
  uint32_t compression = in.U32();
  if (planes != 1 || bits != 8) return fail("not an 8-bit bitmap");
  if (compression != 0) return fail("the bitmap is compressed");
  if (width <= 0 || width > 65535 || height == 0 || height < -65535 || height > 65535)
    return fail("bad bitmap size");
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  const uint32_t rowSize = BitmapRowSize(static_cast<uint32_t>(width));
  // The needed byte count is computed in 64 bits so width × rows cannot wrap. The subtraction
  // cannot go below zero because the first test required at least kBitmapPixelOffset bytes.
  if (bytes.size() - kBitmapPixelOffset < static_cast<uint64_t>(rowSize) * rows)
    return fail("the pixel rows are cut short");
  IndexedPicture out;
  out.width = width;
  out.height = static_cast<int32_t>(rows);
  // Jumps over the unchecked information fields (image size, resolution, colour counts) straight
  // to the palette.
  in.Seek(kBitmapFileHeaderSize + kBitmapInfoHeaderSize);
  for (Colour8& c : out.palette) {
    c.b = in.U8();
    c.g = in.U8();
    c.r = in.U8();
    in.U8();
  }
  out.pixels.resize(static_cast<size_t>(width) * rows);
  for (uint32_t stored = 0; stored < rows; ++stored) {
    // A positive height means bottom-up storage: for 3 rows, stored rows 0, 1, 2 land in picture
    // rows 2, 1, 0. A negative height keeps stored row k as row k.
    uint32_t row = height > 0 ? rows - 1 - stored : stored;
    const uint8_t* source =
        bytes.data() + kBitmapPixelOffset + static_cast<size_t>(stored) * rowSize;
    std::copy(source, source + width, out.pixels.begin() + static_cast<ptrdiff_t>(row) * width);
  }
  *picture = std::move(out);
  return true;
}
