#pragma once

#include <windows.h>

#include "riff/bitmap_format.h"

// Layout of a packed bitmap: header, colour table, bits. A frame header is
// outside input (for uncompressed clips it is the file's own), so every size
// is computed without wrapping and checked against what the header can mean.

constexpr DWORD kOutputHeaderBytes = sizeof(BITMAPINFOHEADER);
// Frames larger than this are refused rather than copied.
constexpr DWORD kMaxFrameBytes = kMaxBitmapFrameBytes;
constexpr DWORD kMaxHeaderBytes = 4096;

// biClrUsed, or when that is 0 the full table of a 1, 4 or 8-bit depth.
DWORD ColourCount(const BITMAPINFOHEADER& header);

// BI_RGB or BI_BITFIELDS: bits whose size follows from width, height and depth.
bool IsUncompressed(DWORD compression);

// 1, 4, 8, 16, 24 or 32: the depths a DIB can have.
bool IsDibDepth(WORD bit_count);

// Rows padded to 4 bytes; 0 when the depth is no DIB depth or the size does
// not fit 32 bits.
DWORD UncompressedImageBytes(LONG width, LONG height, WORD bit_count);

// Zeroes the bytes past each row's pixels up to its 4-byte boundary in the
// bits of an uncompressed picture, as far as `bits_bytes` holds whole rows:
// a codec that ends its lines early (RLE) leaves them as the memory held
// before, which must not reach the host.
void ClearRowPadding(BYTE* bits, DWORD bits_bytes, LONG width, LONG height, WORD bit_count);

struct FrameLayout {
    DWORD header_bytes;          // the frame's own biSize
    DWORD colour_bytes;
    DWORD bits_bytes;
    DWORD frame_bytes;           // header, table and bits as the getter holds them
    DWORD output_bytes;          // the host's block: a 40-byte header, table and bits
};

// False for a header that no frame can have: a size below 40 or absurd, a
// depth no DIB has, more colours than the depth allows, or a total beyond
// kMaxFrameBytes. A zero biSizeImage of uncompressed bits is taken from
// width, height and depth.
bool MeasureFrame(const BITMAPINFOHEADER& header, FrameLayout* layout);
