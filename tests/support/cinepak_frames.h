#pragma once

// Cinepak frames for the tests, laid out byte by byte by the tests' own
// code: hand-made frames of any shape, and ffmpeg's frames rewritten into
// the shapes some encoders write (intra-labelled delta strips, codebooks
// refined by partial updates) while every decoder still draws the same
// pictures from them. Standard library only; builds for Windows and
// natively (tests/fixtures/make_cinepak_clips.cpp).
//
// A frame: a 10-byte header (flags, 24-bit length, width, height, strip
// count), then strips of a 12-byte header (id 0x10 intra or 0x11 inter,
// 24-bit size, top, left, bottom, right) and chunks of a 4-byte header (id,
// 24-bit size), big-endian, each size counting its own header.

#include <cstdint>
#include <vector>

namespace test_cinepak {

using Bytes = std::vector<uint8_t>;

// Chunk ids.
constexpr uint8_t kV4Full = 0x20, kV4Partial = 0x21, kV1Full = 0x22, kV1Partial = 0x23;
constexpr uint8_t kV4Full8 = 0x24, kV1Full8 = 0x26;  // 4-byte entries
constexpr uint8_t kVectors = 0x30, kVectorsWithSkips = 0x31, kV1Vectors = 0x32;
constexpr uint8_t kIntraStrip = 0x10, kInterStrip = 0x11;

struct Chunk {
    uint8_t id;
    Bytes data;
};

struct Strip {
    uint8_t id = kIntraStrip;
    uint16_t top = 0;     // 0: the strip follows the one before, `bottom` is its height
    uint16_t left = 0;
    uint16_t bottom = 0;
    uint16_t right = 0;
    std::vector<Chunk> chunks;
};

// The frame's bytes; `flags` bit 0 set makes each strip keep its own
// codebooks of the frame before (clear: strip i starts from strip i - 1's).
Bytes Frame(uint8_t flags, uint16_t width, uint16_t height, const std::vector<Strip>& strips);

// A full codebook chunk of `entries` entries (6 bytes each, 4 for 0x24 and
// 0x26), their bytes made from `seed`.
Chunk FullCodebook(uint8_t id, uint32_t entries, uint8_t seed = 1);
// A partial update (`id` 0x21, 0x23, 0x25 or 0x27) setting `entries`.
Chunk PartialCodebook(uint8_t id, const std::vector<uint32_t>& entries, uint8_t seed = 1);
// V1 codes alone (0x32), one a block.
Chunk V1Vectors(const Bytes& codes);
// Flagged vectors (0x30): a block of one code is V1, one of four V4.
Chunk Vectors(const std::vector<Bytes>& blocks);
// Vectors with skips (0x31): an empty block is skipped.
Chunk VectorsWithSkips(const std::vector<Bytes>& blocks);

// How RewriteFrames rewrites a stream of ffmpeg's frames.
struct Rewrite {
    // Delta frames: every strip labelled intra, and each full codebook
    // chunk turned into a partial update of the entries that differ from
    // the codebook the decoders hold at that point.
    bool intra_deltas = false;
    // The strips of every n-th delta frame labelled intra, nothing else
    // changed (0: none).
    int relabel_every = 0;
    // Key frames whose full codebooks become partial updates as above:
    // frames labelled intra that lean on the codebooks of the frames before.
    std::vector<int> partial_keys;
};

// `frames` rewritten. Partial updates leave out only entries that both the
// platform's decoder and ffmpeg's hold with the same bytes since the last
// key frame left whole (the platform's decoder loses the codebooks of a
// strip whenever a frame has fewer strips), so the pictures stay the same.
// The key frames left whole keep their bytes. Empty when a frame is no
// Cinepak frame the rewriter reads.
std::vector<Bytes> RewriteFrames(const std::vector<Bytes>& frames, const Rewrite& rewrite);

// Whether a frame is a key frame as ffmpeg's encoder writes one: flags 0,
// every strip intra.
bool IsEncoderKeyFrame(const Bytes& frame);

}  // namespace test_cinepak
