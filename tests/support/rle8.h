#pragma once

// An RLE8 (BI_RLE8) encoder for test clips, written from the bitmap format's
// rules alone: encoded runs, absolute runs, delta (skip) codes, end of line
// and end of picture. Standard library only.

#include <cstdint>
#include <vector>

namespace test_avi {

// Encodes an 8-bit picture of `height` rows stored bottom row first, each
// padded to a multiple of 4 bytes. Without `previous` every pixel is coded,
// as in a key frame; with it, pixels equal to `previous` are skipped with
// delta and end-of-line codes, as in the delta frames of real clips.
std::vector<uint8_t> EncodeRle8(const std::vector<uint8_t>& bits, const std::vector<uint8_t>* previous, int width,
                                int height);

}  // namespace test_avi
