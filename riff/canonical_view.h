#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/clip_structure.h"
#include "riff/growable_array.h"

// The canonical AVI 1.0 clip that the platform's reader is handed in place
// of the user's file: RIFF 'AVI ' { LIST 'hdrl' { avih, per stream LIST
// 'strl' { strh, strf } }, LIST 'movi' { the stream chunks }, idx1 }, built
// from a walked ClipStructure. Headers and index are the plug-in's own and
// say exactly what the view holds; the chunk data is the file's, read from
// it when the reader asks. The whole view lies below 2 GiB: where the
// clip's chunks do not fit, only the wanted samples keep their data and the
// others are listed in idx1 as one shared empty chunk, so that every stream
// keeps its length.

// Where the view must end: the reader's seeks are signed 32-bit.
constexpr uint32_t kMaxViewBytes = 0x7FFF0000;

// Samples [first, first + count) of a stream.
struct SampleRange {
    uint32_t first;
    uint32_t count;
};

// A chunk of the view's movi list.
struct ViewChunk {
    uint64_t file_offset;        // of its data in the file
    uint32_t view_offset;        // of its header in the view
    uint32_t id;
    uint32_t size;
    uint32_t reserved;
};

class CanonicalView {
public:
    CanonicalView() = default;
    CanonicalView(const CanonicalView&) = delete;
    CanonicalView& operator=(const CanonicalView&) = delete;

    // Lays the view out. `wanted` (one range a stream) says which samples
    // keep their data when the whole clip does not fit `limit` bytes. False
    // when even that does not fit, or memory runs out.
    bool Build(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], uint32_t limit = kMaxViewBytes);

    uint32_t Size() const { return size_; }
    // True when only the wanted samples kept their data.
    bool Sparse() const { return sparse_; }
    // Copies up to `count` bytes of the view from `offset`, reading chunk
    // data from `file`; returns how many it copied, short where the file is.
    uint32_t Read(uint32_t offset, void* out, uint32_t count, ByteSource& file) const;

private:
    bool Lay(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], bool sparse);
    uint32_t ReadChunkPart(const ViewChunk& chunk, uint32_t within, uint8_t* out, uint32_t count,
                           ByteSource& file) const;

    GrowableArray<uint8_t> head_;      // from RIFF to the movi list's type
    GrowableArray<ViewChunk> chunks_;  // the movi list's chunks, in view order
    GrowableArray<uint8_t> index_;     // the idx1 chunk
    uint32_t index_offset_ = 0;
    uint32_t size_ = 0;
    bool sparse_ = false;
};
