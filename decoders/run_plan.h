#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/clip_structure.h"
#include "riff/growable_array.h"

// Which samples a decode feeds for one page, and which picture of those it
// shows.
//
// Page n is time slot n of the stream, one slot a chunk: the n-th picture
// in display order, where an empty chunk or a not-coded VOP repeats the
// picture shown before it (and before any, the first one the run shows).
// Chunks are in decoding order. The run starts at a key frame K and shows
// slots D(K), D(K)+1, ... in order: D(K) = K for an H.264 IDR picture and
// for codings that do not reorder; after an MPEG-1, -2 or -4 I-picture
// that the file follows with b pictures displayed before it (an open group
// of pictures, whose B-pictures ffmpeg's decoder drops without their
// forward reference: h263dec.c, mpeg12dec.c), D(K) = K + b. The plan takes
// the last key frame with D(K) <= n.
//
// Reordering is followed from the pictures' own headers: MPEG picture
// types (with DivX's packed bitstream replayed as ffmpeg's mpeg4 decoder
// unpacks it: ff_mpeg4_frame_end, ff_h263_decode_frame), H.264 picture
// order counts within an IDR period. Each packet is tagged with its sample
// number, so the picture the decoder returns is known by the sample whose
// packet decoded it. Pictures nothing references and whose slot lies
// before the page's (MPEG B-pictures outside packed streams, H.264 pictures
// with nal_ref_idc 0) are not fed.

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kNoSample = 0xFFFFFFFFu;

// An H.264 picture is output at most this many pictures after it is
// decoded (max_dec_frame_buffering is at most 16): a plan looks that far
// past the page for pictures displayed before it.
constexpr uint32_t kH264MaxReorder = 16;

struct OwnRunPlan {
    uint32_t page = 0;
    uint32_t first = 0;                 // the key frame the run starts from
    uint32_t last = 0;                  // the last sample fed; the decoder is drained after it
    // A sample whose bytes in front of its first picture (MPEG-4 VOL and
    // user data, H.264 parameter sets) the decoder is given as extradata,
    // where the stream's format has none and the run does not start at
    // the stream's first frame; kNoSample when not needed.
    uint32_t header_sample = kNoSample;
    uint32_t header_bytes = 0;
    // For each sample of [first, last]: whether it is fed, and the slot of
    // the picture its packet makes the decoder return (kNoSlot: none).
    GrowableArray<uint8_t> fed;
    GrowableArray<uint32_t> slots;
    // The slot of the picture the page shows: the page's own, or for a
    // repeat the picture it repeats.
    uint32_t shown_slot = 0;
    // False where the order could not be read from the headers (H.264
    // with picture order count type 1, damaged headers): the decoder's
    // outputs are then taken as slots first_slot, first_slot + 1, ...
    bool slots_known = true;
    uint32_t first_slot = 0;
};

enum class PlanResult {
    kOk,
    kNoFrame,        // no chunk with data at or before the page, or no such page
    kUnsupported,    // a format the plug-in's decoders do not take
    kUnreadable,     // a chunk could not be read
    kNoMemory,
};

// Plans the run for page `n` of `stream`. Reads the first bytes of the
// run's chunks (all of each chunk in a packed MPEG-4 stream) and may set
// the key flags of chunks no index speaks for, as DecodeStart does.
PlanResult PlanOwnRun(ByteSource& file, ClipStream& stream, uint32_t n, OwnRunPlan* plan);
