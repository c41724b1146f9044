#pragma once

#include <stdint.h>

#include "riff/picture_type.h"

// Peeks into MPEG-4 Part 2 (ISO/IEC 14496-2) chunks as AVI holds them: one
// VOP a chunk, or two in DivX's packed bitstream (a P-VOP and the B-VOP
// displayed before it, followed by a chunk that codes nothing). Mirrors the
// header reading of ffmpeg's decoder (libavcodec/mpeg4videodec.c:
// decode_vol_header, decode_user_data, decode_vop_header).

// What the headers in front of the VOPs (video object layer, user data)
// tell of the stream; kept from chunk to chunk, as the decoder keeps them.
struct Mpeg4Headers {
    uint8_t time_increment_bits = 0;  // 0 until a VOL has been read
    bool packed = false;              // user data "DivX<v>b<build>p"
};

// Reads the headers of `data` (a chunk or the stream's extradata) into
// `headers` and returns the offset of its first VOP start code, or `size`
// when it holds none.
uint32_t ReadMpeg4Headers(const uint8_t* data, uint32_t size, Mpeg4Headers* headers);

// The VOPs a chunk holds, in order: at most two are told (a packed chunk).
struct Mpeg4Vops {
    uint32_t count = 0;
    PictureType types[2] = {PictureType::kUnknown, PictureType::kUnknown};
    // vop_coding_type as written (0 I, 1 P, 2 B, 3 S), not-coded VOPs too:
    // the packed bitstream's reordering looks at it alone.
    uint8_t codings[2] = {0, 0};
    // Whether the chunk's first start code is a visual object sequence's,
    // which makes the decoder drop a VOP it held back.
    bool starts_sequence = false;
};

// Reads the headers and VOP headers of a chunk's `size` bytes, updating
// `headers` as the decoder would. With `second` false only the first VOP
// is looked for, which needs only the chunk's first bytes; with it true
// the whole chunk is searched for a second one. A VOP whose header is cut
// short, or read before any VOL, is kUnknown; an S-VOP (sprite) counts as
// predicted.
Mpeg4Vops ReadMpeg4Vops(const uint8_t* data, uint32_t size, Mpeg4Headers* headers, bool second);
