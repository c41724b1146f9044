// The OpenDML indexes: each stream's super index ('indx') and the indexes of
// chunks ('ix##') it lists, one a RIFF, with 64-bit bases. Read for the
// samples themselves, or for key flags alone where the movi lists are
// scanned.

#include <stdlib.h>

#include "riff/fourcc.h"
#include "riff/little_endian.h"
#include "riff/structure_walk.h"

namespace structure_walk {
namespace {

// OpenDML index types (bIndexType) and the flag of a delta frame in an
// index of chunks.
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
constexpr uint32_t kOpenDmlDeltaFrame = 0x80000000;
constexpr uint32_t kOpenDmlIndexHeaderBytes = 24;
constexpr uint32_t kSuperIndexEntryBytes = 16;
constexpr uint32_t kMaxSuperIndexEntries = 4096;
// An entry of an index of chunks is two longs (three in a field index); a
// stride beyond this is damage, and an index block always holds entries.
constexpr uint32_t kMaxLongsPerEntry = 16;
constexpr uint32_t kChunkIndexBlockBytes = 32 * 1024;
static_assert(kChunkIndexBlockBytes >= 4 * kMaxLongsPerEntry, "every index block advances");
// strh dwFlags, and the BITMAPINFOHEADER's biBitCount.
constexpr uint32_t kStrhFlagsOffset = 8;
constexpr uint32_t kAvisfVideoPalChanges = 0x10000;
constexpr uint32_t kBiBitCountOffset = 14;

constexpr uint16_t kTwoCCUncompressed = MakeTwoCC('d', 'b');
constexpr uint16_t kTwoCCCompressed = MakeTwoCC('d', 'c');
constexpr uint16_t kTwoCCWave = MakeTwoCC('w', 'b');

int CompareChunkIndexes(const void* a, const void* b)
{
    const ChunkIndex& x = *static_cast<const ChunkIndex*>(a);
    const ChunkIndex& y = *static_cast<const ChunkIndex*>(b);
    if (x.start != y.start)
        return x.start < y.start ? -1 : 1;
    return int(x.stream) - int(y.stream);
}

}  // namespace

// Where the next chunk of a stream may begin, and the movi list and index
// that the checks of its chunks stand at, with their bounds at hand: the
// checks run for every entry of an index.
struct ChunkCursor {
    uint64_t next = 0;
    uint32_t movi = 0;
    uint32_t index = 0;
    uint64_t movi_first = 0, movi_end = 0;  // of movi list `movi`, when there is one
    uint64_t index_start = 0, index_end = 0;  // of index `index`, when there is one
    bool started = false;
};

// An OpenDML super index; an 'indx' that is itself an index of chunks
// stands for one entry pointing at itself.
void StructureWalk::ReadSuperIndex(const Chunk& chunk, uint64_t end, GrowableArray<SuperIndexEntry>& super)
{
    uint8_t header[kOpenDmlIndexHeaderBytes];
    uint32_t bytes = ClampedSize(chunk, end, chunk.size);
    if (bytes < sizeof header || source_.Read(chunk.data, header, sizeof header) != sizeof header)
        return;
    uint16_t longs_per_entry = Le16(header);
    uint8_t index_type = header[3];
    uint32_t in_use = Le32(header + 4);
    if (index_type == kIndexOfChunks) {
        if (!super.Append(SuperIndexEntry{chunk.start, chunk.size}))
            failed_ = true;
        return;
    }
    if (index_type != kIndexOfIndexes || longs_per_entry != 4)
        return;
    uint32_t held = (bytes - sizeof header) / kSuperIndexEntryBytes;
    uint32_t count = in_use < held ? in_use : held;
    if (count > kMaxSuperIndexEntries)
        count = kMaxSuperIndexEntries;
    // Bound: the entries the chunk holds, at most kMaxSuperIndexEntries.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[kSuperIndexEntryBytes];
        if (source_.Read(chunk.data + sizeof header + uint64_t(i) * kSuperIndexEntryBytes, entry, sizeof entry) !=
            sizeof entry)
            return;
        if (!super.Append(SuperIndexEntry{Le64(entry), Le32(entry + 8)})) {
            failed_ = true;
            return;
        }
    }
}

// Whether a chunk id names chunks of stream `n`: its two hex digits, and a
// frame type for video ('db', 'dc'), 'wb' for sound, any other for other
// streams.
bool StructureWalk::ChunkTypeOfStream(uint32_t n, uint32_t id) const
{
    if (!IsChunkId(id) || StreamOfChunk(id) != int(n))
        return false;
    uint16_t type = uint16_t(id >> 16);
    const ClipStream& stream = out_.streams[n];
    if (stream.IsVideo())
        return type == kTwoCCUncompressed || type == kTwoCCCompressed;
    if (stream.Type() == kFourCCAuds)
        return type == kTwoCCWave;
    return type != kTwoCCPaletteChange;
}

// The header of the index of chunks a super index entry points at, when it
// is one of stream `n`'s.
bool StructureWalk::ReadChunkIndex(uint32_t n, const SuperIndexEntry& entry, ChunkIndex* index)
{
    Chunk chunk;
    uint8_t header[kOpenDmlIndexHeaderBytes];
    if (!ReadChunk(source_, entry.offset, size_, &chunk) ||
        ClampedSize(chunk, size_, chunk.size) < sizeof header ||
        source_.Read(chunk.data, header, sizeof header) != sizeof header)
        return false;
    uint16_t longs_per_entry = Le16(header);
    if (header[3] != kIndexOfChunks || longs_per_entry < 2 || longs_per_entry > kMaxLongsPerEntry ||
        !ChunkTypeOfStream(n, Le32(header + 8)))
        return false;
    uint32_t stride = 4u * longs_per_entry;
    uint32_t held = (ClampedSize(chunk, size_, chunk.size) - uint32_t(sizeof header)) / stride;
    uint32_t in_use = Le32(header + 4);
    index->start = chunk.start;
    index->entries_at = chunk.data + sizeof header;
    index->count = in_use < held ? in_use : held;
    index->end = index->entries_at + uint64_t(index->count) * stride;
    index->base = Le64(header + 12);
    index->stride = stride;
    index->type = uint16_t(Le32(header + 8) >> 16);
    index->stream = uint8_t(n);
    index->cut_short = in_use > held;
    return true;
}

// The indexes of chunks of both streams, each read once: an index that the
// super indexes list again, or that overlaps one before it, counts once.
void StructureWalk::FindChunkIndexes()
{
    // Bound: the super index entries, at most kMaxSuperIndexEntries a stream.
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        for (const SuperIndexEntry& entry : super_index_[n]) {
            ChunkIndex index;
            if (ReadChunkIndex(n, entry, &index) && !indexes_.Append(index)) {
                failed_ = true;
                return;
            }
        }
    }
    if (indexes_.Count() > 1)
        qsort(indexes_.begin(), indexes_.Count(), sizeof(ChunkIndex), CompareChunkIndexes);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < indexes_.Count(); ++i)
        if (kept == 0 || indexes_[i].start >= indexes_[kept - 1].end)
            indexes_[kept++] = indexes_[i];
    indexes_.Resize(kept);
}

// Whether an indexed chunk may be handed on: it follows the stream's chunk
// before it without overlap, lies inside a movi list (its number in `movi`)
// and overlaps no index. Chunks are placed in file order.
bool StructureWalk::PlaceChunk(ChunkCursor& cursor, uint64_t data, uint32_t size, uint32_t* movi) const
{
    uint64_t header = data - kChunkHeaderBytes, end = data + size;
    if (header < cursor.next)
        return false;
    // Bound: the cursor only moves on, over the movi lists and the indexes
    // once each for all of a stream's chunks.
    if (!cursor.started || end > cursor.movi_end) {
        while (cursor.movi < movi_.Count() && movi_[cursor.movi].end < end)
            ++cursor.movi;
        if (cursor.movi == movi_.Count())
            return false;
        cursor.movi_first = movi_[cursor.movi].first;
        cursor.movi_end = movi_[cursor.movi].end;
    }
    if (header < cursor.movi_first)
        return false;
    if (!cursor.started || header >= cursor.index_end) {
        while (cursor.index < indexes_.Count() && indexes_[cursor.index].end <= header)
            ++cursor.index;
        bool any = cursor.index < indexes_.Count();
        cursor.index_start = any ? indexes_[cursor.index].start : UINT64_MAX;
        cursor.index_end = any ? indexes_[cursor.index].end : UINT64_MAX;
    }
    cursor.started = true;
    if (cursor.index_start < end)
        return false;
    cursor.next = end + (size & 1);
    *movi = cursor.movi;
    return true;
}

// Calls visit(index, entry bytes) for the entries of stream `n`'s indexes
// of chunks in file order, at most kMaxStreamSamples of them; false when
// visit does.
template <typename Visit>
bool StructureWalk::ForEachChunkIndexEntry(uint32_t n, Visit visit)
{
    uint8_t block[kChunkIndexBlockBytes];
    uint32_t left = kMaxStreamSamples;
    // Bound: the indexes' entries that the file holds, at most
    // kMaxStreamSamples of them, a block of them a turn.
    for (const ChunkIndex& index : indexes_) {
        if (index.stream != n)
            continue;
        uint32_t count = index.count < left ? index.count : left;
        left -= count;
        uint32_t per_block = sizeof block / index.stride;
        for (uint32_t first = 0; first < count; first += per_block) {
            uint32_t entries = count - first < per_block ? count - first : per_block;
            uint32_t bytes = entries * index.stride;
            if (source_.Read(index.entries_at + uint64_t(first) * index.stride, block, bytes) != bytes)
                return false;
            for (uint32_t i = 0; i < entries; ++i)
                if (!visit(index, block + i * index.stride))
                    return false;
        }
    }
    return true;
}

// Whether a stream can hold palette changes: then ffmpeg's OpenDML writer
// lists them in its index of chunks as frames, and each entry's chunk
// header is read to tell.
bool StructureWalk::MayChangePalette(uint32_t n) const
{
    const ClipStream& stream = out_.streams[n];
    if (!stream.IsVideo())
        return false;
    if (Le32(stream.header + kStrhFlagsOffset) & kAvisfVideoPalChanges)
        return true;
    return stream.format.Count() > kBiBitCountOffset + 1 && Le16(stream.format.begin() + kBiBitCountOffset) <= 8;
}

// Samples from the indexes of chunks; false when one is cut short or an
// entry names a chunk that is not there or not where it may be (the movi
// lists are then scanned).
bool StructureWalk::SamplesFromOpenDml()
{
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        ChunkCursor cursor;
        bool check_headers = MayChangePalette(n);
        bool usable = ForEachChunkIndexEntry(n, [&](const ChunkIndex& index, const uint8_t* e) {
            if (index.cut_short)
                return false;
            uint32_t size = Le32(e + 4) & ~kOpenDmlDeltaFrame;
            uint8_t key = (Le32(e + 4) & kOpenDmlDeltaFrame) ? kSampleDelta : kSampleKey;
            uint64_t data;
            uint32_t movi;
            if (!DataInFile(index.base, Le32(e), size, &data) || !PlaceChunk(cursor, data, size, &movi))
                return false;
            uint16_t type = index.type;
            if (check_headers) {
                uint8_t header[kChunkHeaderBytes];
                if (source_.Read(data - kChunkHeaderBytes, header, sizeof header) != sizeof header)
                    return false;
                uint32_t id = Le32(header);
                if (StreamOfChunk(id) != int(n) || Le32(header + 4) != size ||
                    (id >> 16 != index.type && id >> 16 != kTwoCCPaletteChange))
                    return false;
                type = uint16_t(id >> 16);
            }
            covered_[n][movi] = true;
            if (!AddChunk(n, type, data, size, key)) {
                failed_ = true;
                return false;
            }
            return true;
        });
        if (!usable)
            return false;
    }
    return IndexedChunksConfirmed();
}

// The key flags of the entries of stream n's indexes of chunks whose chunks
// lie in the file, counted against what the stream may keep.
void StructureWalk::KeyFlagsFromChunkIndexes(uint32_t n, uint32_t* left)
{
    ForEachChunkIndexEntry(n, [&](const ChunkIndex& index, const uint8_t* e) {
        --*left;
        uint32_t size = Le32(e + 4) & ~kOpenDmlDeltaFrame;
        uint8_t key = (Le32(e + 4) & kOpenDmlDeltaFrame) ? 0 : 1;
        uint64_t data;
        if (DataInFile(index.base, Le32(e), size, &data))
            AppendKeyFlag(KeyFlag{data, size, index.type, uint8_t(n), uint8_t(kRankOpenDml << 1 | key)});
        return !failed_;
    });
}

}  // namespace structure_walk
