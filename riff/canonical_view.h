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

// How many of each stream's samples the view lists: all, or those up to the
// end of the wanted range (at least one of a stream that has any) for an
// operation that reads no further; the platform's reader keeps an index of
// every listed sample for as long as it holds the view.
enum class ViewExtent { kWholeClip, kThroughWanted };

class CanonicalView {
public:
    CanonicalView() = default;
    CanonicalView(const CanonicalView&) = delete;
    CanonicalView& operator=(const CanonicalView&) = delete;

    // Lays the view out, taking over the clip's samples (the clip keeps its
    // headers and formats). `wanted` (one range a stream) says which
    // samples keep their data when the whole clip does not fit `limit`
    // bytes. False when even that does not fit, or memory runs out.
    bool Build(ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], uint32_t limit = kMaxViewBytes,
               ViewExtent extent = ViewExtent::kWholeClip);
    // Frees the tables: the platform's objects that still hold the view were
    // abandoned after a fault or a timeout and read nothing more. Reads then
    // copy nothing.
    void Drop();

    uint32_t Size() const { return size_; }
    // True when only the wanted samples kept their data.
    bool Sparse() const { return sparse_; }
    // Copies up to `count` bytes of the view from `offset`, reading chunk
    // data from `file`; returns how many it copied, short where the file is.
    uint32_t Read(uint32_t offset, void* out, uint32_t count, ByteSource& file) const;

    // One idx1 entry: what it lists, and where its chunk header lies.
    struct Entry {
        uint32_t ref;            // the sample or palette change, see Ref* in the .cpp
        uint32_t chunk;          // view offset of the chunk header
    };

private:
    uint32_t ChunkIdOf(uint32_t ref) const;
    uint32_t DataSizeOf(uint32_t ref) const;
    uint64_t FileOffsetOf(uint32_t ref) const;
    void IndexEntryBytes(uint32_t i, uint8_t* out) const;
    uint32_t ReadChunkPart(uint32_t ref, uint32_t within, uint8_t* out, uint32_t count, ByteSource& file) const;
    uint32_t ReadMovi(uint32_t offset, uint8_t* out, uint32_t count, ByteSource& file) const;

    uint32_t stream_count_ = 0;
    uint16_t chunk_ids_[kClipStreams] = {};        // the two digits of each stream's chunk ids
    GrowableArray<Sample> samples_[kClipStreams];
    uint32_t listed_[kClipStreams] = {};           // the samples of each stream the view lists
    PaletteChange palette_changes_[kClipStreams][kMaxPaletteChanges] = {};
    GrowableArray<uint8_t> head_;                  // from RIFF to the movi list's type
    GrowableArray<Entry> entries_;                 // idx1, in order; in movi order too unless sparse
    GrowableArray<Entry> movi_;                    // sparse: the chunks movi holds, in order
    uint32_t movi_type_ = 0;                       // view offset of the 'movi' type
    uint32_t index_offset_ = 0;
    uint32_t size_ = 0;
    bool sparse_ = false;
};
