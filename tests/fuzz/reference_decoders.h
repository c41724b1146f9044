#pragma once

// Small decoders of the fuzz target's own for the codings whose key frames
// riff/ tells from their bits, written from the decoders they follow and
// sharing no code with riff/: RLE 8 and 4 (the platform's msrle32.c,
// MSRLE32_DecompressRLE8 and _RLE4), Video 1 at 8 and 16 bits (msvideo1.c,
// msvideo1_decode_8bit and _16bit) and Cinepak, twice: as the platform's
// decoder reads it (iccvid.c, decode_cinepak) and as ffmpeg's does
// (cinepak.c, cinepak_decode). Each decodes one frame onto a picture and
// codebooks that hold nothing of this frame, and tells whether every pixel
// the decoder can draw was drawn from the frame's own bytes.

#include <cstddef>
#include <cstdint>

#include "riff/frame_keys.h"

namespace reference {

// Pictures past this many pixels are not decoded.
constexpr uint64_t kMaxPixels = 1u << 20;

// True when the frame, decoded from nothing before it, draws every pixel
// the decoder can draw (for Video 1 the whole 4x4 blocks, for the others
// the whole picture) from its own bytes, reading none past them; for
// Cinepak both readings must do so and draw the same picture. False for a
// picture past kMaxPixels and any coding but these.
bool DrawsWholePicture(const FrameFormat& format, const uint8_t* frame, size_t size);

// Whether the reference decoders take the coding at all.
bool Decodes(FrameCoding coding);

}  // namespace reference
