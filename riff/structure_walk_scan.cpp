// The movi scan: the movi lists read chunk by chunk, for the streams and
// lists that no usable index covers, each chunk taking the key flag of the
// index entry that names it, where one does.

#include <stdlib.h>

#include "riff/fourcc.h"
#include "riff/structure_walk.h"

namespace structure_walk {
namespace {

int CompareKeyFlags(const void* a, const void* b)
{
    const KeyFlag& x = *static_cast<const KeyFlag*>(a);
    const KeyFlag& y = *static_cast<const KeyFlag*>(b);
    if (x.offset != y.offset)
        return x.offset < y.offset ? -1 : 1;
    return int(x.rank_and_key >> 1) - int(y.rank_and_key >> 1);
}

int CompareSampleOffsets(const void* a, const void* b)
{
    uint64_t x = static_cast<const Sample*>(a)->offset, y = static_cast<const Sample*>(b)->offset;
    return x < y ? -1 : x > y ? 1 : 0;
}

int ComparePaletteChangeOffsets(const void* a, const void* b)
{
    uint64_t x = static_cast<const PaletteChange*>(a)->offset, y = static_cast<const PaletteChange*>(b)->offset;
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

// An entry that repeats the one before it is kept once, so that an index
// listing one chunk over and over costs no sorting.
void StructureWalk::AppendKeyFlag(const KeyFlag& flag)
{
    uint32_t count = key_flags_.Count();
    if (count > 0 && key_flags_[count - 1].offset == flag.offset &&
        (key_flags_[count - 1].rank_and_key >> 1) == (flag.rank_and_key >> 1))
        return;
    if (!key_flags_.Append(flag))
        failed_ = true;
}

// The key flags of every index entry whose chunk lies in the file, at most
// kMaxStreamSamples a stream, sorted by offset with one flag an offset (the
// OpenDML index's where both list it).
bool StructureWalk::KeyFlagsFromIndexes()
{
    uint32_t left[kClipStreams] = {kMaxStreamSamples, kMaxStreamSamples};
    for (uint32_t n = 0; n < out_.stream_count && !failed_; ++n)
        KeyFlagsFromChunkIndexes(n, &left[n]);
    if (!failed_)
        KeyFlagsFromIndex1(left);
    if (failed_)
        return false;
    if (key_flags_.Count() > 1)
        qsort(key_flags_.begin(), key_flags_.Count(), sizeof(KeyFlag), CompareKeyFlags);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < key_flags_.Count(); ++i)
        if (kept == 0 || key_flags_[i].offset != key_flags_[kept - 1].offset)
            key_flags_[kept++] = key_flags_[i];
    key_flags_.Resize(kept);
    return true;
}

// The key flag of the index entry that names the chunk the scan found.
bool StructureWalk::IndexedKey(uint32_t n, const Chunk& chunk, bool* key) const
{
    uint32_t low = 0, high = key_flags_.Count();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (key_flags_[middle].offset < chunk.data)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == key_flags_.Count())
        return false;
    const KeyFlag& flag = key_flags_[low];
    if (flag.offset != chunk.data || flag.stream != n || flag.type != uint16_t(chunk.id >> 16) ||
        flag.size != chunk.size)
        return false;
    *key = (flag.rank_and_key & 1) != 0;
    return true;
}

// The header of the first chunk an index lists past `from` and before
// `end` whose header is what its entry says: where a scan goes on past a
// damaged chunk header, so that one bad header costs one frame, not the
// rest of the list. Each entry is tried at most once in a walk, since the
// scan only moves on from the header found.
bool StructureWalk::NextIndexedChunk(uint64_t from, uint64_t end, uint64_t* header)
{
    uint32_t low = 0, high = key_flags_.Count();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (key_flags_[middle].offset < from + kChunkHeaderBytes + 1)
            low = middle + 1;
        else
            high = middle;
    }
    for (uint32_t i = low; i < key_flags_.Count() && key_flags_[i].offset < end; ++i) {
        const KeyFlag& flag = key_flags_[i];
        Chunk chunk;
        if (ReadChunk(source_, flag.offset - kChunkHeaderBytes, end, &chunk) &&
            StreamOfChunk(chunk.id) == int(flag.stream) && uint16_t(chunk.id >> 16) == flag.type &&
            chunk.size == flag.size) {
            *header = chunk.start;
            return true;
        }
    }
    return false;
}

// One movi list, chunk by chunk, for the `wanted` streams: 'rec ' lists are
// entered, other chunks skipped; a chunk cut off by the end of the file, a
// second file's RIFF header or bytes that are no chunk id end the list.
// Chunks that no index entry speaks for take the rule's flags: uncompressed
// and sound chunks are keys; in a compressed stream the first chunk with
// data is one and the others are left for their bits to tell.
bool StructureWalk::ScanMoviList(const MoviRange& range, const bool (&wanted)[kClipStreams], ScanState& state)
{
    uint64_t position = range.first;
    Chunk chunk;
    for (;;) {
        bool whole = ReadChunk(source_, position, range.end, &chunk) && IsChunkId(chunk.id) && chunk.id != kFourCCRiff;
        int n = whole ? StreamOfChunk(chunk.id) : -1;
        if (!whole || (n >= 0 && chunk.DataEnd() > size_)) {
            // A damaged chunk header ends the list, unless an index lists a
            // chunk further on whose header is its entry's.
            if (!NextIndexedChunk(position, range.end, &position))
                break;
            continue;
        }
        if (chunk.id == kFourCCList && chunk.size >= 4) {
            position = chunk.data + 4;
            continue;
        }
        if (n >= 0 && uint32_t(n) < out_.stream_count && wanted[n] && chunk.size <= kMaxChunkBytes) {
            bool indexed_key;
            uint8_t key;
            if (IndexedKey(uint32_t(n), chunk, &indexed_key))
                key = indexed_key ? kSampleKey : kSampleDelta;
            else
                key = state.all_keys[n] || (!state.seen_data[n] && chunk.size > 0) ? kSampleKey : kSampleKeyUnknown;
            if (!AddChunk(uint32_t(n), uint16_t(chunk.id >> 16), chunk.data, chunk.size, key))
                return false;
            if (chunk.size > 0 && chunk.id >> 16 != kTwoCCPaletteChange)
                state.seen_data[n] = true;
        }
        position = chunk.End();
    }
    return true;
}

// A stream's chunks in file order, when chunks scanned from a movi list
// before the indexed ones came after them; palette changes follow.
void StructureWalk::KeepFileOrder(uint32_t n, uint32_t indexed)
{
    ClipStream& stream = out_.streams[n];
    if (indexed == 0 || indexed == stream.samples.Count() ||
        stream.samples[indexed].offset > stream.samples[indexed - 1].offset)
        return;
    qsort(stream.samples.begin(), stream.samples.Count(), sizeof(Sample), CompareSampleOffsets);
    if (stream.palette_changes.Count() > 1)
        qsort(stream.palette_changes.begin(), stream.palette_changes.Count(), sizeof(PaletteChange),
              ComparePaletteChangeOffsets);
    for (PaletteChange& change : stream.palette_changes) {
        uint32_t low = 0, high = stream.samples.Count();
        while (low < high) {
            uint32_t middle = low + (high - low) / 2;
            if (stream.samples[middle].offset < change.offset)
                low = middle + 1;
            else
                high = middle;
        }
        change.frame = low;
    }
}

// The movi lists that no index placed a stream's chunks in (the last RIFF
// of a capture cut before its index was written, a RIFF an index skips),
// scanned for that stream.
bool StructureWalk::AddUncoveredChunks()
{
    ScanState state;
    uint32_t indexed[kClipStreams] = {};
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        const ClipStream& stream = out_.streams[n];
        indexed[n] = stream.samples.Count();
        state.all_keys[n] = !stream.IsVideo() || stream.IsUncompressedVideo();
        state.seen_data[n] = false;
        for (uint32_t i = 0; i < stream.samples.Count() && !state.seen_data[n]; ++i)
            state.seen_data[n] = stream.samples[i].size > 0;
    }
    for (uint32_t r = 0; r < movi_.Count(); ++r) {
        bool wanted[kClipStreams] = {}, any = false;
        for (uint32_t n = 0; n < out_.stream_count; ++n) {
            wanted[n] = !covered_[n][r] && out_.streams[n].samples.Count() < kMaxStreamSamples;
            any = any || wanted[n];
        }
        if (any && !ScanMoviList(movi_[r], wanted, state))
            return false;
    }
    for (uint32_t n = 0; n < out_.stream_count; ++n)
        KeepFileOrder(n, indexed[n]);
    return true;
}

}  // namespace structure_walk
