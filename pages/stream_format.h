#pragma once

#include <windows.h>

// What a video stream's own format (its strf) holds. For an uncompressed
// stream the getter hands the file's header and colour table over as they
// are, followed by a buffer of the stream's suggested size, so a frame
// header can promise more than the getter's block holds.
struct StreamFormat {
    DWORD header_bytes;          // biSize, as far as the format holds it
    DWORD colours;               // colour entries, as far as the format holds them
};

// The facts of a format of `format_bytes` bytes; a format shorter than a
// BITMAPINFOHEADER holds nothing.
StreamFormat DescribeStreamFormat(const void* format, DWORD format_bytes);

// False for an uncompressed frame whose header promises more than the
// stream's format holds (a longer header, more colours) or a biSizeImage
// beyond stride x |height|. Other frames are the codec's output, laid out by
// the getter itself, and fit.
bool FrameFitsStreamFormat(const BITMAPINFOHEADER& frame, const StreamFormat& format);
