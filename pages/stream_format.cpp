/*
 * Checks frame headers against the stream's own format and against the size their dimensions
 * imply. DescribeStreamFormat boils the format down to a few facts, which the FrameFits and
 * FrameShows tests compare with each frame. The two IsWhole tests need only the frame header, plus
 * the chunk's length for pass-through bits.
 */
#include "pages/stream_format.h"

#include <string.h>

#include "pages/bitmap_layout.h"
#include "riff/bitmap_format.h"

StreamFormat DescribeStreamFormat(const void* format, DWORD format_bytes)
{
    StreamFormat facts = {0, 0, 0, 0};
    BITMAPINFOHEADER header;
    if (format_bytes < sizeof header)
        return facts;
    memcpy(&header, format, sizeof header);
    facts.width = header.biWidth;
    facts.rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // Clamping to the format's length keeps the subtraction below from wrapping.
    facts.header_bytes = header.biSize < format_bytes ? header.biSize : format_bytes;
    // A 52-byte format with a 40-byte header holds (52 - 40) / 4 = 3 colours, whatever its header
    // claims.
    DWORD held_colours = (format_bytes - facts.header_bytes) / sizeof(RGBQUAD);
    DWORD colours = ColourCount(header);
    facts.colours = colours < held_colours ? colours : held_colours;
    return facts;
}

bool IsSaneVideoFormat(const void* format, DWORD format_bytes)
{
    return IsSaneBitmapFormat(static_cast<const uint8_t*>(format), format_bytes);
}

bool FrameFitsStreamFormat(const BITMAPINFOHEADER& frame, const StreamFormat& format)
{
    return frame.biSize <= format.header_bytes && ColourCount(frame) <= format.colours;
}

bool FrameShowsStreamPicture(const BITMAPINFOHEADER& frame, const StreamFormat& format)
{
    // Top-down and bottom-up frames compare alike, as only the row count matters.
    LONG rows = frame.biHeight < 0 ? -frame.biHeight : frame.biHeight;
    return frame.biCompression == BI_RGB && IsDibDepth(frame.biBitCount) && frame.biWidth == format.width &&
           rows == format.rows && rows != 0;
}

bool CodecFrameIsWhole(const BITMAPINFOHEADER& frame)
{
    DWORD expected = UncompressedImageBytes(frame.biWidth, frame.biHeight, frame.biBitCount);
    return expected != 0 && (frame.biSizeImage == 0 || frame.biSizeImage == expected);
}

bool PassThroughFrameIsWhole(const BITMAPINFOHEADER& frame, DWORD chunk_bytes)
{
    DWORD expected = UncompressedImageBytes(frame.biWidth, frame.biHeight, frame.biBitCount);
    DWORD bits = frame.biSizeImage != 0 ? frame.biSizeImage : expected;
    // The chunk may be longer than the picture but not shorter; an expected size of 0 is refused.
    return expected != 0 && bits == expected && expected <= chunk_bytes;
}
