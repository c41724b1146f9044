/*
 * Checks a raw BITMAPINFOHEADER's sizes and palette from its little-endian bytes. The header and
 * colour table checks each test the length before reading a field, so either works alone. A
 * computed size of 0 means refusal, so it must be tested before comparing with a limit.
 */
#include "riff/bitmap_format.h"

#include "riff/little_endian.h"

bool IsBitmapDepth(uint32_t bit_count)
{
    switch (bit_count) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// Every product in 64 bits, and a row beyond 32 bits refused before it is
// multiplied by the height, so that no product wraps.
uint32_t BitmapImageBytes(int32_t width, int32_t height, uint32_t bit_count)
{
    if (!IsBitmapDepth(bit_count))
        return 0;
    // Widened before negating, since -2147483648 has no positive 32-bit counterpart.
    uint64_t w = width < 0 ? uint64_t(-int64_t(width)) : uint64_t(width);
    uint64_t h = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    // Rounds up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, so 12 bytes.
    uint64_t stride = (w * bit_count + 31) / 32 * 4;
    if (stride > 0xFFFFFFFFu)
        return 0;
    uint64_t bytes = stride * h;
    return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

bool IsSaneBitmapHeader(const uint8_t* format, uint32_t format_bytes)
{
    if (format_bytes < kBitmapInfoHeaderBytes)
        return false;
    uint32_t header_bytes = Le32(format);
    int32_t width = int32_t(Le32(format + 4)), height = int32_t(Le32(format + 8));
    if (header_bytes < kBitmapInfoHeaderBytes || header_bytes > format_bytes)
        return false;
    if (width <= 0 || height == 0)
        return false;
    // The format's own depth is not consulted here.
    uint32_t largest = BitmapImageBytes(width, height, 32);
    return largest != 0 && largest <= kMaxBitmapFrameBytes;
}

bool HoldsColourTable(const uint8_t* format, uint32_t format_bytes)
{
    if (format_bytes < kBitmapInfoHeaderBytes)
        return false;
    uint32_t header_bytes = Le32(format);
    uint32_t bit_count = Le16(format + 14), colours_used = Le32(format + 32);
    if (bit_count == 0 || bit_count > 8)
        return true;
    if (header_bytes > format_bytes)
        return false;
    uint32_t depth_colours = bit_count >= 8 ? 256 : 1u << bit_count;
    uint32_t colours = colours_used != 0 ? colours_used : depth_colours;
    // Dividing the remaining bytes avoids an overflowing product; the check above keeps the
    // subtraction from wrapping. At 4 bits, 16 colours need 64 bytes after the header.
    return colours <= depth_colours && colours <= (format_bytes - header_bytes) / 4;
}

bool IsSaneBitmapFormat(const uint8_t* format, uint32_t format_bytes)
{
    return IsSaneBitmapHeader(format, format_bytes) && HoldsColourTable(format, format_bytes);
}
