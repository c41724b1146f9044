#pragma once

#include <windows.h>

// What a video stream's own format (its strf) holds. For an uncompressed
// stream the getter hands the file's header and colour table over as they
// are, followed by a buffer of the stream's suggested size, so a frame
// header can promise more than the getter's block holds.
struct StreamFormat {
    DWORD header_bytes;          // biSize, as far as the format holds it
    DWORD colours;               // colour entries, as far as the format holds them
    LONG width;                  // of the picture, 0 when the format holds none
    LONG rows;                   // |biHeight|
};

// The facts of a format of `format_bytes` bytes; a format shorter than a
// BITMAPINFOHEADER holds nothing.
StreamFormat DescribeStreamFormat(const void* format, DWORD format_bytes);

// Whether a video stream's format may be handed to a codec: a
// BITMAPINFOHEADER whose biSize lies within the format, a positive width, a
// height other than 0, a frame no larger than kMaxFrameBytes even at 32
// bits a pixel, and for 8 bits or fewer a colour table that the format
// holds. Codecs given anything else have been seen to corrupt the heap.
bool IsSaneVideoFormat(const void* format, DWORD format_bytes);

// Whether a frame that the getter delivers, a codec's output or the file's
// own bits, is the stream's picture as the host takes it: BI_RGB at a DIB
// depth, the stream's width and number of rows.
bool FrameShowsStreamPicture(const BITMAPINFOHEADER& frame, const StreamFormat& format);

// For a codec's frame: whether its bits (biSizeImage, or stride x rows
// where it is 0) are exactly its picture's. A codec's header is not trusted
// to hold more or less.
bool CodecFrameIsWhole(const BITMAPINFOHEADER& frame);

// For a frame of an uncompressed stream, whose header and colour table the
// getter takes from the stream's format: false when the header promises
// more than that format holds (a longer header, more colours). The frames
// of compressed streams are the codec's output, laid out by the getter
// itself, and fit. Whether the bits are there is PassThroughFrameIsWhole's.
bool FrameFitsStreamFormat(const BITMAPINFOHEADER& frame, const StreamFormat& format);

// For a frame of an uncompressed stream, whose bits are the chunk's own:
// true only when the bits the header claims (biSizeImage, or stride x
// |height| where it is 0) are exactly the frame's stride x |height| and the
// chunk the getter read holds that many. Anything else would hand the host
// bytes that are not the frame's.
bool PassThroughFrameIsWhole(const BITMAPINFOHEADER& frame, DWORD chunk_bytes);
