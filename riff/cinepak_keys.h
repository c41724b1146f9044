#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/frame_keys.h"

// Whether the `size` bytes at `offset` of `source` are a Cinepak frame that
// draws the whole picture from its own bytes. The frame is read as both the
// platform's decoder (iccvid.c, decode_cinepak) and ffmpeg's (cinepak.c,
// cinepak_decode, cinepak_decode_strip, cinepak_decode_codebook and
// cinepak_decode_vectors) read it, and it stands alone only where the two
// readings agree and say so:
// - the frame header's length is the chunk's, with 1 to 31 strips;
// - every strip is intra-coded (0x10), spans the picture's width and lies
//   right below the one before it (its top 0, its height in the bottom
//   field: the platform's decoder reads that field as a height), so that
//   the strips cover every row;
// - inside each strip, chunk headers whose second byte is 0 (the platform's
//   decoder reads id and size as two 16-bit words, ffmpeg's the id as a
//   byte and the size as 24 bits) tile the strip up to its vectors chunk,
//   which ends it;
// - both of a strip's codebooks (V4, V1) are loaded by a full chunk in that
//   strip (V4 0x20 or 0x24, V1 0x22 or 0x26, of at most 256 whole entries)
//   or carried from the strip before it, as the decoders carry them when
//   the frame's flags say so; a partial update (0x21, 0x23, 0x25, 0x27)
//   only follows such a load, and every one of its flags and entries lies
//   in its chunk;
// - the vectors chunk is intra (0x30 or 0x32, never 0x31 with its skips),
//   holds a code for every 4x4 block of the strip, and names only
//   codebook entries the frame has set.
// The frame is read only as far as its first fault: a delta frame's first
// strip header ends the test, a key frame is read whole.
bool CinepakFrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size);
