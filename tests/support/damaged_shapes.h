#pragma once

// Damaged and odd clips as users' folders hold them: truncated downloads,
// carved files, indexes cut short or wrong, sizes that lie, lists in odd
// places. Each shape is a small uncompressed clip whose frames carry their
// index in their pixels (test_avi::FrameBits). The structure walk's tests
// feed the bytes to the walk and the view; the plug-in's tests open them
// through the exports.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace damaged {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNoPage = 0xFFFFFFFF;

struct Shape {
    const char* name;
    std::function<Bytes()> make;
    // The frames of stream 0 that stand whole, as writer frame indexes in
    // the order the clip plays them (an empty chunk shows the frame before
    // it); kNoPage for a frame whose page gives no bitmap (its chunk header
    // is not its index entry's, which a page finds); empty when nothing can
    // be shown.
    std::vector<uint32_t> frames;
    // False when the walk itself finds no clip (no stream list at all).
    bool walks = true;
};

// An OpenDML clip of uncompressed 32x8 frames, `riffs` RIFFs of `per_riff`
// frames each: every RIFF's movi list ends with an 'ix00' index of its
// chunks (offsets from the RIFF's start, every frame after a RIFF's first
// flagged a delta frame), and the stream's 'indx' lists them. The first
// RIFF also has an idx1 when asked. Laid over another clip's video, the
// RIFFs hold its frames instead, byte for byte, flagged as its idx1 flags
// them.
struct OpenDmlLayout {
    int riffs = 3;
    int per_riff = 4;
    int bit_count = 24;
    bool with_index1 = true;
    // The RIFFs whose index the super index lists, in order; empty: all.
    std::vector<int> listed;
    // An 8-bit clip with a '00pc' palette change before every frame but the
    // first, listed in ix00 as ffmpeg's writer lists it: a delta frame.
    bool palette_changes = false;
    // The last RIFF as a capture stopped in it leaves it: RIFF and movi
    // sizes 0 and no index of its own (the super index does not list it).
    bool last_riff_unfinished = false;
    // The clip whose header list and first stream's chunks the RIFFs hold
    // (riffs * per_riff of them, listed in its idx1); empty: the clip's own
    // uncompressed frames.
    Bytes source;
};
Bytes OpenDml(const OpenDmlLayout& layout);

// The offset of the n-th 'ix00' chunk of such a clip.
size_t ChunkIndexAt(const Bytes& file, int n);

// Such a clip with a 32-bit field of its 'ix00' chunks' headers (bytes past
// their id and size) set to `value`: of every one, or of the n-th alone.
Bytes WithChunkIndexField(Bytes file, size_t field, uint32_t value, int only = -1);

// An RLE8 clip of 16x8 frames, each a picture of its own that differs from
// the one before in a pixel, whose bits hold a whole picture at every
// `key_every`th frame and delta frames between (which skip the rest), and
// whose idx1 flags every `index_interval`th chunk (frame 0 alone by
// default); the chunks in `empty` are empty. Its index says nothing of the
// key frames the bits hold.
Bytes KeysInTheBitsOnly(int frames, int key_every, const std::vector<int>& empty = {},
                        int index_interval = 1 << 30);

// Frames first, first + 1, ... last.
std::vector<uint32_t> Run(uint32_t first, uint32_t last);

const std::vector<Shape>& Shapes();

}  // namespace damaged
