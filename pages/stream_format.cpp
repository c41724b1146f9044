#include "pages/stream_format.h"

#include <string.h>

#include "pages/bitmap_layout.h"

StreamFormat DescribeStreamFormat(const void* format, DWORD format_bytes)
{
    StreamFormat facts = {0, 0};
    BITMAPINFOHEADER header;
    if (format_bytes < sizeof header)
        return facts;
    memcpy(&header, format, sizeof header);
    facts.header_bytes = header.biSize < format_bytes ? header.biSize : format_bytes;
    DWORD held_colours = (format_bytes - facts.header_bytes) / sizeof(RGBQUAD);
    DWORD colours = ColourCount(header);
    facts.colours = colours < held_colours ? colours : held_colours;
    return facts;
}

bool FrameFitsStreamFormat(const BITMAPINFOHEADER& frame, const StreamFormat& format)
{
    if (!IsUncompressed(frame.biCompression))
        return true;
    if (frame.biSize > format.header_bytes || ColourCount(frame) > format.colours)
        return false;
    return frame.biSizeImage <= UncompressedImageBytes(frame.biWidth, frame.biHeight, frame.biBitCount);
}
