#pragma once

#include <stdint.h>

extern "C" {
#include <libavutil/frame.h>
}

// Converts a decoded picture into a packed bottom-up 24-bit DIB of
// `width` x `rows` (decoders/own_decoder.h, OwnDib), scaling where the
// picture's size differs. Returns the block from malloc and its size in
// `*bytes`, or null when the conversion cannot be set up or memory runs out.
uint8_t* ConvertToDib(const AVFrame& frame, int32_t width, int32_t rows, uint32_t* bytes);
