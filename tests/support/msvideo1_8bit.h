#pragma once

// An 8-bit Microsoft Video 1 ('CRAM', 'MSVC'; biBitCount 8) encoder for test
// clips. Standard library only; builds for Windows and natively.
//
// A frame codes the picture in 4x4 blocks, block rows from the bottom of the
// picture up, blocks left to right; in a block, bit k of the 16 flag bits is
// pixel k % 4 of row k / 4, rows counted from the block's bottom. Each block
// is one of:
//   skip         a, 0x84 + n / 256 with a = n % 256: this block and the
//                n - 1 after it keep what the decoder already shows
//   fill         c, 0x80: every pixel is palette index c
//   two colours  flags (top bit clear), c0, c1: a set bit shows c0, a clear
//                one c1
//   eight        flags (top bit set, next three not all clear), then two
//                colours for each quarter: bottom left, bottom right, top
//                left, top right
// No end code is written: decoders stop after the last block.

#include <cstdint>
#include <vector>

namespace test_avi {

// Encodes an 8-bit picture of `height` rows stored bottom row first, each
// padded to a multiple of 4 bytes (as rle8.h's input). Width and height are
// multiples of 4; decoders leave pixels past the last whole block alone.
// Without `previous` every block is coded, as in a key frame; with it,
// blocks equal to `previous` are skipped, as in delta frames, so that such a
// frame decoded onto anything but `previous` shows the wrong picture.
//
// Blocks of one colour are fills, of two colours two-colour blocks, and of
// more eight-colour blocks. A quarter of more than two colours keeps its two
// most common ones (the others show the first of them): the only loss. When
// `shown` is given it receives the picture a decoder shows after the frame
// (in the same layout), the `previous` of the next delta frame.
std::vector<uint8_t> EncodeVideo1Pal8(const std::vector<uint8_t>& bits, const std::vector<uint8_t>* previous,
                                      int width, int height, std::vector<uint8_t>* shown = nullptr);

}  // namespace test_avi
