/*
 * Works out how many bytes a bitmap's header, colour table and bits take, and zeroes row padding.
 * MeasureFrame rejects bad header sizes, depths and colour counts before it adds anything up, and
 * fills the layout only when the total passes. The depth and image size rules come from
 * riff/bitmap_format.h.
 */
#include "pages/bitmap_layout.h"

#include <stdint.h>
#include <string.h>

namespace {

// Depths above 8 bits need no table but may carry one, so they get the 8-bit limit.
DWORD MaxColours(WORD bit_count)
{
    switch (bit_count) {
    case 1:
        return 2;
    case 4:
        return 16;
    default:
        return 256;
    }
}

}  // namespace

DWORD ColourCount(const BITMAPINFOHEADER& header)
{
    if (header.biClrUsed != 0)
        return header.biClrUsed;
    switch (header.biBitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

bool IsUncompressed(DWORD compression) { return compression == BI_RGB || compression == BI_BITFIELDS; }

bool IsDibDepth(WORD bit_count) { return IsBitmapDepth(bit_count); }

DWORD UncompressedImageBytes(LONG width, LONG height, WORD bit_count)
{
    return BitmapImageBytes(width, height, bit_count);
}

void ClearRowPadding(BYTE* bits, DWORD bits_bytes, LONG width, LONG height, WORD bit_count)
{
    if (!IsDibDepth(bit_count) || width <= 0)
        return;
    // At 24 bits and width 5, used is 15 and stride 16, so one byte per row is cleared.
    uint64_t used = (uint64_t(width) * bit_count + 7) / 8;
    uint64_t stride = (uint64_t(width) * bit_count + 31) / 32 * 4;
    // Widened before negating, since the lowest LONG has no positive counterpart.
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    if (rows > bits_bytes / stride)
        rows = bits_bytes / stride;
    if (used == stride)
        return;
    for (uint64_t y = 0; y < rows; ++y)
        memset(bits + y * stride + used, 0, size_t(stride - used));
}

bool MeasureFrame(const BITMAPINFOHEADER& header, FrameLayout* layout)
{
    if (header.biSize < kOutputHeaderBytes || header.biSize > kMaxHeaderBytes)
        return false;
    if (!IsDibDepth(header.biBitCount))
        return false;
    DWORD colours = ColourCount(header);
    if (colours > MaxColours(header.biBitCount))
        return false;
    uint64_t bits = header.biSizeImage;
    if (bits == 0 && IsUncompressed(header.biCompression)) {
        bits = UncompressedImageBytes(header.biWidth, header.biHeight, header.biBitCount);
        // The depth has passed already, so 0 from nonzero dimensions means the size overflowed 32
        // bits.
        if (bits == 0 && header.biWidth != 0 && header.biHeight != 0)
            return false;
    }
    uint64_t colour_bytes = uint64_t(colours) * 4;
    uint64_t frame_bytes = header.biSize + colour_bytes + bits;
    if (frame_bytes > kMaxFrameBytes)
        return false;
    // The total is within a DWORD limit, so these narrowing casts lose nothing.
    layout->header_bytes = header.biSize;
    layout->colour_bytes = DWORD(colour_bytes);
    layout->bits_bytes = DWORD(bits);
    layout->frame_bytes = DWORD(frame_bytes);
    layout->output_bytes = DWORD(kOutputHeaderBytes + colour_bytes + bits);
    return true;
}
