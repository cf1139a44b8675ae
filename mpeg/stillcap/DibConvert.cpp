/*
 * Turns a captured frame in packed YUV 4:2:2 or RGB into a 24-bit bottom-up DIB, a 40-byte header
 * followed directly by the pixels. The caller sizes the output buffer with StillImageSize, then
 * passes the same header to ConvertStill, which repeats that check and writes nothing when the
 * size is 0. Source rows missing from short input stay black.
 */
#include "DibConvert.h"

#include <string.h>

namespace {

LONG Abs(LONG v) { return v < 0 ? -v : v; }

// DIB rows are padded to 4 bytes.
DWORD DibStride(LONG width, int bits) { return (DWORD(width) * DWORD(bits) + 31) / 32 * 4; }

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Source row (top first) r goes to output row (bottom first) out.
DWORD OutputRow(DWORD r, DWORD rows, bool sourceTopDown) { return sourceTopDown ? rows - 1 - r : r; }

}  // namespace

// Both pixels share one chroma pair and luma is used unscaled. With y0 = 100, u = 128, v = 228, cr
// is 100, giving B 100, G 28 and R 240.
void YuvPairToBgr(int y0, int y1, int u, int v, BYTE* out) {
  double cb = u - 128, cr = v - 128;
  double r = 1.402 * cr, g1 = 0.34414 * cb, g2 = 0.71414 * cr, b = 1.772 * cb;
  int ys[2] = {y0, y1};
  for (int i = 0; i < 2; ++i) {
    out[3 * i + 0] = BYTE(Clamp(int(ys[i] + b)));
    out[3 * i + 1] = BYTE(Clamp(int(ys[i] - g1 - g2)));
    out[3 * i + 2] = BYTE(Clamp(int(ys[i] + r)));
  }
}

DWORD StillImageSize(const BITMAPINFOHEADER& src) {
  // The most negative height has no positive counterpart, so Abs could not negate it.
  if (src.biWidth <= 0 || src.biHeight == 0 || src.biHeight == LONG(0x80000000)) return 0;
  // Width 5 and height 3 give a stride of 16 and 16 * 3 + 40 = 88 bytes.
  unsigned long long bytes = (unsigned long long)DibStride(src.biWidth, 24) * Abs(src.biHeight) + 40;
  return bytes > 0x7FFFFFFFull ? 0 : DWORD(bytes);
}

void ConvertStill(const BITMAPINFOHEADER& src, StillSource kind, const BYTE* data, DWORD length, BYTE* dib) {
  const DWORD size = StillImageSize(src);
  if (size == 0) return;
  const DWORD width = DWORD(src.biWidth), rows = DWORD(Abs(src.biHeight));
  const DWORD stride = DibStride(src.biWidth, 24);
  BITMAPINFOHEADER h;
  memset(&h, 0, sizeof h);
  h.biSize = 40;
  h.biWidth = src.biWidth;
  h.biHeight = LONG(rows);
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = stride * rows;
  h.biXPelsPerMeter = src.biXPelsPerMeter;
  h.biYPelsPerMeter = src.biYPelsPerMeter;
  memcpy(dib, &h, sizeof h);
  BYTE* pixels = dib + 40;
  // Clearing also covers row padding and the last column of an odd-width YUV frame, which the
  // loops below never write.
  memset(pixels, 0, size_t(stride) * rows);
  const bool negative = src.biHeight < 0;

  if (kind == StillSource::kYuy2 || kind == StillSource::kUyvy) {
    // Packed groups of two pixels, width / 2 per row, no padding; rows top first.
    const DWORD srcStride = width / 2 * 4;
    // Width 1 makes srcStride 0, hence the guard; a partial last row is not counted.
    const DWORD have = srcStride ? length / srcStride : 0;
    for (DWORD r = 0; r < rows && r < have; ++r) {
      const BYTE* s = data + size_t(r) * srcStride;
      // YUV rows are flipped whatever the sign of biHeight.
      BYTE* d = pixels + size_t(OutputRow(r, rows, true)) * stride;
      for (DWORD g = 0; g < width / 2; ++g, s += 4, d += 6) {
        if (kind == StillSource::kYuy2)
          YuvPairToBgr(s[0], s[2], s[1], s[3], d);
        else
          YuvPairToBgr(s[1], s[3], s[0], s[2], d);
      }
    }
    return;
  }
  // RGB DIB sources: rows padded to 4 bytes, bottom-up unless the height is negative.
  const int bits = kind == StillSource::kRgb24 ? 24 : 16;
  const DWORD srcStride = DibStride(src.biWidth, bits);
  const DWORD have = length / srcStride;
  for (DWORD r = 0; r < rows && r < have; ++r) {
    const BYTE* s = data + size_t(r) * srcStride;
    BYTE* d = pixels + size_t(OutputRow(r, rows, negative)) * stride;
    if (bits == 24) {
      memcpy(d, s, size_t(width) * 3);
      continue;
    }
    for (DWORD x = 0; x < width; ++x, s += 2, d += 3) {
      unsigned v = unsigned(s[0]) | unsigned(s[1]) << 8;
      if (kind == StillSource::kRgb565) {
        // MulDiv rounds to nearest, so 16 of 31 becomes 132 and 31 becomes 255.
        d[2] = BYTE(MulDiv(v >> 11 & 31, 255, 31));
        d[1] = BYTE(MulDiv(v >> 5 & 63, 255, 63));
      } else {
        // Any remaining kind is read as 5-5-5, ignoring the top bit.
        d[2] = BYTE(MulDiv(v >> 10 & 31, 255, 31));
        d[1] = BYTE(MulDiv(v >> 5 & 31, 255, 31));
      }
      d[0] = BYTE(MulDiv(v & 31, 255, 31));
    }
  }
}
