#pragma once

#include <stdint.h>

// Rules on a video stream's format, a BITMAPINFOHEADER read as the bytes it
// is, for every layer that hands one to a decoder (the platform's codecs
// through pages/stream_format.h, the plug-in's own through decoders/).

constexpr uint32_t kBitmapInfoHeaderBytes = 40;
// Frames larger than this are refused rather than decoded or copied.
constexpr uint32_t kMaxBitmapFrameBytes = 1u << 30;

// 1, 4, 8, 16, 24 or 32: the depths a DIB can have.
bool IsBitmapDepth(uint32_t bit_count);

// The bits of a picture of that size and depth with rows padded to 4
// bytes; 0 when the depth is no DIB depth or the size does not fit 32 bits.
uint32_t BitmapImageBytes(int32_t width, int32_t height, uint32_t bit_count);

// Whether a video stream's format may be handed to a decoder: a
// BITMAPINFOHEADER whose biSize lies within the format, a positive width, a
// height other than 0 and a frame no larger than kMaxBitmapFrameBytes even
// at 32 bits a pixel. Codecs given anything else have been seen to corrupt
// the heap.
bool IsSaneBitmapHeader(const uint8_t* format, uint32_t format_bytes);

// For 8 bits a pixel or fewer, whether the format holds the colour table
// the depth calls for (biClrUsed entries, or the whole table where that is
// 0, and no more than the depth allows); true for deeper formats.
bool HoldsColourTable(const uint8_t* format, uint32_t format_bytes);

// Both: what the platform's codecs, which take 8 bits or fewer for
// palette pictures, are held to.
bool IsSaneBitmapFormat(const uint8_t* format, uint32_t format_bytes);
