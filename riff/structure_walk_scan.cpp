// The movi scan: the movi lists read chunk by chunk, for the streams and
// lists that no usable index covers, each chunk taking the key flag of the
// index entry that names it, where one does.

#include <stdlib.h>

#include "riff/fourcc.h"
#include "riff/structure_walk.h"

namespace structure_walk {
namespace {

// Lists inside a movi list that the scan enters, one in another; a list
// deeper than this is passed over whole.
constexpr uint32_t kMaxListDepth = 8;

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
    // Bound: the flags kept, at most kMaxStreamSamples a stream.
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
    // Bound: the flags past `from`; each is tried once in a walk, as the
    // scan moves on from the header found.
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

// One movi list, chunk by chunk, for the `wanted` streams: the lists in it
// ('rec ' lists, as capture programs wrote them) are entered, other chunks
// passed over. A chunk is kept only inside its list: one whose data runs
// past the end of the list that holds it (the movi list, or the 'rec ' list
// it stands in), a second file's RIFF header and bytes that are no chunk id
// are damage, and the scan goes on at the next chunk an index lists whose
// header is its entry's, or ends there. A list cut off by the end of the
// file holds what the file holds of it, as the movi list itself does.
// Chunks that no index entry speaks for are key frames where every chunk of
// their stream is one (uncompressed video, sound); in a compressed stream
// the key rule decides them (clip_structure.h).
bool StructureWalk::ScanMoviList(const MoviRange& range, const bool (&wanted)[kClipStreams])
{
    // The lists entered below the movi list, innermost last: where each
    // one's data ends, and where the chunk after it begins.
    struct EnteredList {
        uint64_t end;
        uint64_t next;
    };
    EnteredList lists[kMaxListDepth];
    uint32_t depth = 0;
    uint64_t position = range.first;
    // Bound: each turn moves `position` on by a chunk header at least (past
    // a chunk, into a list, or to a later indexed chunk) or leaves a list it
    // entered, and `position` stays within the list: at most
    // (range.end - range.first) / 8 turns and as many again for the lists.
    for (;;) {
        if (depth > 0 && position >= lists[depth - 1].end) {
            --depth;
            position = position > lists[depth].next ? position : lists[depth].next;
            continue;
        }
        uint64_t list_end = depth > 0 ? lists[depth - 1].end : range.end;
        Chunk chunk;
        bool readable = ReadChunk(source_, position, list_end, &chunk) && IsChunkId(chunk.id) &&
                        chunk.id != kFourCCRiff;
        bool is_list = readable && chunk.id == kFourCCList && chunk.size >= 4;
        uint64_t chunk_end = is_list && chunk.DataEnd() > size_ ? size_ : chunk.DataEnd();
        if (!readable || chunk_end > list_end) {
            depth = 0;
            if (!NextIndexedChunk(position, range.end, &position))
                break;
            continue;
        }
        if (is_list && depth < kMaxListDepth) {
            lists[depth++] = EnteredList{chunk_end, chunk.End()};
            position = chunk.data + 4;
            continue;
        }
        int n = StreamOfChunk(chunk.id);
        if (n >= 0 && uint32_t(n) < out_.stream_count && wanted[n] && chunk.size <= kMaxChunkBytes) {
            const ClipStream& stream = out_.streams[n];
            bool indexed_key;
            uint8_t key;
            if (IndexedKey(uint32_t(n), chunk, &indexed_key))
                key = indexed_key ? kSampleKey : kSampleDelta;
            else
                key = !stream.IsVideo() || stream.IsUncompressedVideo() ? kSampleKey : kSampleKeyUnknown;
            if (!AddChunk(uint32_t(n), uint16_t(chunk.id >> 16), chunk.data, chunk.size, key))
                return false;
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
    // Bound: the palette changes, a binary search among the samples each.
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
    uint32_t indexed[kClipStreams] = {};
    for (uint32_t n = 0; n < out_.stream_count; ++n)
        indexed[n] = out_.streams[n].samples.Count();
    // Bound: the movi lists, at most kMaxMoviLists.
    for (uint32_t r = 0; r < movi_.Count(); ++r) {
        bool wanted[kClipStreams] = {}, any = false;
        for (uint32_t n = 0; n < out_.stream_count; ++n) {
            wanted[n] = !covered_[n][r] && out_.streams[n].samples.Count() < kMaxStreamSamples;
            any = any || wanted[n];
        }
        if (any && !ScanMoviList(movi_[r], wanted))
            return false;
    }
    for (uint32_t n = 0; n < out_.stream_count; ++n)
        KeepFileOrder(n, indexed[n]);
    return true;
}

// Every movi list scanned for both streams, with the key flags of the index
// entries that name the chunks found.
bool StructureWalk::ScanAllMoviLists()
{
    if (!KeyFlagsFromIndexes())
        return false;
    const bool wanted[kClipStreams] = {true, true};
    // Bound: the movi lists, at most kMaxMoviLists.
    for (const MoviRange& range : movi_)
        if (!ScanMoviList(range, wanted))
            return false;
    return true;
}

}  // namespace structure_walk
