// The structure walk: the file's RIFF lists and their chunks, then the
// samples of the first two streams from the best index the file has: the
// OpenDML indexes of every RIFF, else idx1, else a scan of the movi lists
// with the key flags of whatever index entries are left. What an index says
// is checked before it is kept (the bound on cost is in clip_structure.h).

#include <stdlib.h>

#include "riff/clip_structure.h"
#include "riff/fourcc.h"
#include "riff/little_endian.h"
#include "riff/riff_chunk.h"

namespace {

constexpr uint32_t kAviifList = 0x01;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kIndexBlockEntries = 4096;
// OpenDML index types (bIndexType) and the flag of a delta frame in an
// index of chunks.
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
constexpr uint32_t kOpenDmlDeltaFrame = 0x80000000;
constexpr uint32_t kOpenDmlIndexHeaderBytes = 24;
constexpr uint32_t kMaxSuperIndexEntries = 4096;
// An entry of an index of chunks is two longs (three in a field index); a
// stride beyond this is damage, and an index block always holds entries.
constexpr uint32_t kMaxLongsPerEntry = 16;
constexpr uint32_t kChunkIndexBlockBytes = 32 * 1024;
static_assert(kChunkIndexBlockBytes >= 4 * kMaxLongsPerEntry, "every index block advances");
// idx1 entries whose chunk headers confirm the base of its offsets for the
// key flags of a scanned clip, spread from its first entry to its last.
constexpr uint32_t kIndex1EntriesConfirmed = 16;
constexpr uint32_t kIndex1EntriesLookedAt = 16;  // from each spread point, for a stream chunk's entry
// How far past a chunk whose size runs off the file the walk looks for the
// movi list.
constexpr uint32_t kResyncWindowBytes = 1 << 20;
constexpr uint32_t kMaxMoviLists = 256;
// strh dwFlags, and the BITMAPINFOHEADER's biBitCount.
constexpr uint32_t kStrhFlagsOffset = 8;
constexpr uint32_t kAvisfVideoPalChanges = 0x10000;
constexpr uint32_t kBiBitCountOffset = 14;

constexpr uint16_t kTwoCCUncompressed = MakeTwoCC('d', 'b');
constexpr uint16_t kTwoCCCompressed = MakeTwoCC('d', 'c');
constexpr uint16_t kTwoCCWave = MakeTwoCC('w', 'b');

// A super index entry: where a stream's index of chunks lies.
struct SuperIndexEntry {
    uint64_t offset;
    uint32_t size;
};

// An OpenDML index of chunks the walk reads: the bytes its chunk takes, the
// stream it belongs to, and how its entries lie.
struct ChunkIndex {
    uint64_t start;       // the chunk header
    uint64_t end;         // past its last entry that the file holds
    uint64_t base;        // qwBaseOffset
    uint64_t entries_at;
    uint32_t count;
    uint32_t stride;
    uint16_t type;        // of dwChunkId: the type of the chunks it lists
    uint8_t stream;
    bool cut_short;       // the file holds fewer entries than it has in use
};

int CompareChunkIndexes(const void* a, const void* b)
{
    const ChunkIndex& x = *static_cast<const ChunkIndex*>(a);
    const ChunkIndex& y = *static_cast<const ChunkIndex*>(b);
    if (x.start != y.start)
        return x.start < y.start ? -1 : 1;
    return int(x.stream) - int(y.stream);
}

// The data of one movi list: [first, end).
struct MoviRange {
    uint64_t first;
    uint64_t end;
};

// An index entry kept for its key flag while the movi lists are scanned: a
// scanned chunk takes it when it is the chunk the entry names (stream, type
// and size). Where two indexes list a chunk, the OpenDML one (rank 0) speaks.
struct KeyFlag {
    uint64_t offset;
    uint32_t size;
    uint16_t type;
    uint8_t stream;
    uint8_t rank_and_key;  // rank << 1 | key
};
static_assert(sizeof(KeyFlag) == 16, "key flags are kept by the million");

constexpr uint8_t kRankOpenDml = 0;
constexpr uint8_t kRankIndex1 = 1;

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

// One idx1 entry (AVIINDEXENTRY).
struct Index1Entry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};

Index1Entry Index1EntryAt(const uint8_t* e) { return Index1Entry{Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)}; }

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

// What the scan knows of each stream: whether every chunk without an entry
// is a key frame, and whether a chunk with data has been seen.
struct ScanState {
    bool all_keys[kClipStreams];
    bool seen_data[kClipStreams];
};

class StructureWalk {
public:
    StructureWalk(ByteSource& source, ClipStructure* out, IndexUse use)
        : source_(source), out_(*out), size_(source.Size()), use_(use)
    {
    }
    bool Run();

private:
    void WalkRiff(uint64_t first, uint64_t end, bool first_riff);
    void ReadHeaderList(uint64_t first, uint64_t end);
    void ReadStreamList(ClipStream& stream, GrowableArray<SuperIndexEntry>& super, uint64_t first, uint64_t end);
    void ReadSuperIndex(const Chunk& chunk, uint64_t end, GrowableArray<SuperIndexEntry>& super);
    bool FindMoviAfter(uint64_t from, uint64_t end, uint64_t* found);

    void FindChunkIndexes();
    bool ReadChunkIndex(uint32_t n, const SuperIndexEntry& entry, ChunkIndex* index);
    bool ChunkTypeOfStream(uint32_t n, uint32_t id) const;
    bool DataInFile(uint64_t base, uint64_t offset, uint32_t size, uint64_t* data) const;
    bool PlaceChunk(ChunkCursor& cursor, uint64_t data, uint32_t size, uint32_t* movi) const;
    template <typename Visit>
    bool ForEachChunkIndexEntry(uint32_t n, Visit visit);
    template <typename Visit>
    bool ForEachIndex1Entry(Visit visit);

    bool GatherSamples();
    bool SamplesFromOpenDml();
    bool SamplesFromIndex1();
    bool Index1Base(uint64_t* base);
    uint32_t Index1EntriesConfirmed(uint64_t base, uint32_t held);
    bool IndexedChunksConfirmed();
    void ClearSamples();
    bool KeyFlagsFromIndexes();
    void AppendKeyFlag(const KeyFlag& flag);
    bool AddUncoveredChunks();
    void KeepFileOrder(uint32_t n, uint32_t indexed);
    bool ScanMoviList(const MoviRange& range, const bool (&wanted)[kClipStreams], ScanState& state);
    bool NextIndexedChunk(uint64_t from, uint64_t end, uint64_t* header);
    bool AddChunk(uint32_t n, uint16_t type, uint64_t offset, uint32_t size, uint8_t key);
    bool IndexedKey(uint32_t n, const Chunk& chunk, bool* key) const;
    bool MayChangePalette(uint32_t n) const;

    ByteSource& source_;
    ClipStructure& out_;
    uint64_t size_;
    IndexUse use_;
    bool have_header_list_ = false;
    bool have_movi_ = false;
    uint64_t movi_base_ = 0;  // offset of the first movi list's type: the base of idx1's offsets
    Chunk index1_ = {};
    bool have_index1_ = false;
    uint32_t file_streams_ = 0;  // stream lists in the header list, beyond the two kept too
    GrowableArray<MoviRange> movi_;
    GrowableArray<SuperIndexEntry> super_index_[kClipStreams];
    GrowableArray<ChunkIndex> indexes_;  // in file order, none overlapping another
    GrowableArray<KeyFlag> key_flags_;
    // Which movi lists an index placed chunks of each stream in; the others
    // are scanned for that stream.
    bool covered_[kClipStreams][kMaxMoviLists] = {};
    bool failed_ = false;  // memory ran out
};

// The chunks of one RIFF (the first, or an OpenDML 'AVIX' after it). A movi
// list whose size is 0 was never finished: it runs to the RIFF's end.
void StructureWalk::WalkRiff(uint64_t first, uint64_t end, bool first_riff)
{
    uint64_t position = first;
    Chunk chunk;
    while (ReadChunk(source_, position, end, &chunk)) {
        if (IsList(chunk, kFourCCHdrl) && !have_header_list_ && first_riff) {
            have_header_list_ = true;
            ReadHeaderList(chunk.data + 4, ClampedEnd(chunk, end));
        } else if (IsList(chunk, kFourCCMovi)) {
            if (!have_movi_)
                movi_base_ = chunk.data;
            have_movi_ = true;
            uint64_t movi_end = chunk.size == 0 ? end : ClampedEnd(chunk, end);
            if (movi_.Count() < kMaxMoviLists && !movi_.Append(MoviRange{chunk.data + 4, movi_end}))
                failed_ = true;
            if (chunk.size == 0)
                return;
        } else if (chunk.id == kFourCCIdx1 && have_movi_ && !have_index1_ && first_riff) {
            have_index1_ = true;
            index1_ = chunk;
        }
        if (chunk.End() <= end) {
            position = chunk.End();
            continue;
        }
        // A chunk that runs off its RIFF: past a movi list or an index the
        // file is cut; before the movi list, its size is wrong and the movi
        // list may still follow.
        uint64_t movi;
        if (have_movi_ || !FindMoviAfter(chunk.data, end, &movi))
            return;
        position = movi;
    }
}

// A LIST 'movi' header in the bytes after a chunk whose size cannot be right.
bool StructureWalk::FindMoviAfter(uint64_t from, uint64_t end, uint64_t* found)
{
    uint64_t window_end = end - from > kResyncWindowBytes ? from + kResyncWindowBytes : end;
    uint8_t block[4096 + 12];
    for (uint64_t at = from; at + 12 <= window_end; at += 4096) {
        uint32_t got = source_.Read(at, block, sizeof block);
        for (uint32_t i = 0; i + 12 <= got; ++i) {
            if (Le32(block + i) == kFourCCList && Le32(block + i + 8) == kFourCCMovi) {
                *found = at + i;
                return true;
            }
        }
    }
    return false;
}

void StructureWalk::ReadHeaderList(uint64_t first, uint64_t end)
{
    uint64_t position = first;
    Chunk chunk;
    while (ReadChunk(source_, position, end, &chunk)) {
        if (chunk.id == kFourCCAvih) {
            uint32_t bytes = ClampedSize(chunk, end, kMainHeaderBytes);
            source_.Read(chunk.data, out_.main_header, bytes);
        } else if (IsList(chunk, kFourCCStrl)) {
            if (out_.stream_count < kClipStreams) {
                uint32_t n = out_.stream_count++;
                ReadStreamList(out_.streams[n], super_index_[n], chunk.data + 4, ClampedEnd(chunk, end));
            }
            ++file_streams_;
        }
        if (chunk.End() > end)
            return;
        position = chunk.End();
    }
}

void StructureWalk::ReadStreamList(ClipStream& stream, GrowableArray<SuperIndexEntry>& super, uint64_t first,
                                   uint64_t end)
{
    uint64_t position = first;
    Chunk chunk;
    while (ReadChunk(source_, position, end, &chunk)) {
        if (chunk.id == kFourCCStrh) {
            source_.Read(chunk.data, stream.header, ClampedSize(chunk, end, kStreamHeaderBytes));
        } else if (chunk.id == kFourCCStrf && stream.format.Count() == 0) {
            uint32_t bytes = ClampedSize(chunk, end, kMaxFormatBytes);
            if (bytes > 0 && !stream.format.Resize(bytes)) {
                failed_ = true;
                return;
            }
            if (bytes > 0)
                stream.format.Resize(source_.Read(chunk.data, stream.format.begin(), bytes));
        } else if (chunk.id == kFourCCIndx && super.Count() == 0) {
            ReadSuperIndex(chunk, end, super);
        }
        if (chunk.End() > end)
            return;
        position = chunk.End();
    }
}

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
    uint32_t held = (bytes - sizeof header) / 16;
    uint32_t count = in_use < held ? in_use : held;
    if (count > kMaxSuperIndexEntries)
        count = kMaxSuperIndexEntries;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[16];
        if (source_.Read(chunk.data + sizeof header + uint64_t(i) * 16, entry, sizeof entry) != sizeof entry)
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

// The data offset base + offset of a chunk of `size` bytes, when the chunk
// with its header lies in the file.
bool StructureWalk::DataInFile(uint64_t base, uint64_t offset, uint32_t size, uint64_t* data) const
{
    if (base > size_ || offset > size_ || size > kMaxChunkBytes)
        return false;
    uint64_t at = base + offset;
    if (at < kRiffHeaderBytes + kChunkHeaderBytes || at > size_ || size > size_ - at)
        return false;
    *data = at;
    return true;
}

// Whether an indexed chunk may be handed on: it follows the stream's chunk
// before it without overlap, lies inside a movi list (its number in `movi`)
// and overlaps no index. Chunks are placed in file order.
bool StructureWalk::PlaceChunk(ChunkCursor& cursor, uint64_t data, uint32_t size, uint32_t* movi) const
{
    uint64_t header = data - kChunkHeaderBytes, end = data + size;
    if (header < cursor.next)
        return false;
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

// Calls visit(entry) for every idx1 entry of a stream chunk ('rec ' lists
// passed over); false when visit does or the index cannot be read.
template <typename Visit>
bool StructureWalk::ForEachIndex1Entry(Visit visit)
{
    uint32_t held = ClampedSize(index1_, size_, index1_.size) / kIndexEntryBytes;
    static_assert(kIndexBlockEntries * kIndexEntryBytes <= 64 * 1024, "index block on the heap");
    uint8_t* block = static_cast<uint8_t*>(malloc(kIndexBlockEntries * kIndexEntryBytes));
    if (!block) {
        failed_ = true;
        return false;
    }
    bool ok = true;
    for (uint32_t first = 0; first < held && ok; first += kIndexBlockEntries) {
        uint32_t entries = held - first < kIndexBlockEntries ? held - first : kIndexBlockEntries;
        uint32_t bytes = entries * kIndexEntryBytes;
        ok = source_.Read(index1_.data + uint64_t(first) * kIndexEntryBytes, block, bytes) == bytes;
        for (uint32_t i = 0; ok && i < entries; ++i) {
            Index1Entry entry = Index1EntryAt(block + i * kIndexEntryBytes);
            if (entry.id != kFourCCRec && !(entry.flags & kAviifList))
                ok = visit(entry);
        }
    }
    free(block);
    return ok;
}

// How many of the entries spread from idx1's first entry to its last,
// taken from `base`, name the chunks there (id and size). A damaged chunk
// header among them costs that entry only.
uint32_t StructureWalk::Index1EntriesConfirmed(uint64_t base, uint32_t held)
{
    uint32_t confirmed = 0;
    for (uint32_t k = 0; k < kIndex1EntriesConfirmed; ++k) {
        uint32_t at = uint32_t(uint64_t(held - 1) * k / (kIndex1EntriesConfirmed - 1));
        for (uint32_t i = at; i < held && i < at + kIndex1EntriesLookedAt; ++i) {
            uint8_t bytes[kIndexEntryBytes];
            if (source_.Read(index1_.data + uint64_t(i) * kIndexEntryBytes, bytes, sizeof bytes) != sizeof bytes)
                return confirmed;
            Index1Entry entry = Index1EntryAt(bytes);
            if (entry.id == kFourCCRec || (entry.flags & kAviifList) || StreamOfChunk(entry.id) < 0)
                continue;
            uint64_t data;
            Chunk chunk;
            if (DataInFile(base, uint64_t(entry.offset) + kChunkHeaderBytes, entry.size, &data) &&
                ReadChunk(source_, data - kChunkHeaderBytes, size_, &chunk) && chunk.id == entry.id &&
                chunk.size == entry.size)
                ++confirmed;
            break;
        }
    }
    return confirmed;
}

// idx1's base where a scanned clip takes its key flags from it: the first
// entry's offset proposes one as for the samples, and the base under which
// more of the spread entries name their chunks is taken.
bool StructureWalk::Index1Base(uint64_t* base)
{
    uint32_t held = ClampedSize(index1_, size_, index1_.size) / kIndexEntryBytes;
    uint64_t first_offset = 0;
    bool found = false;
    for (uint32_t i = 0; i < held && i < kIndexBlockEntries && !found; ++i) {
        uint8_t bytes[kIndexEntryBytes];
        if (source_.Read(index1_.data + uint64_t(i) * kIndexEntryBytes, bytes, sizeof bytes) != sizeof bytes)
            return false;
        Index1Entry entry = Index1EntryAt(bytes);
        found = entry.id != kFourCCRec && !(entry.flags & kAviifList) && StreamOfChunk(entry.id) >= 0;
        first_offset = entry.offset;
    }
    if (!found)
        return false;
    bool absolute = first_offset >= movi_base_;
    const uint64_t candidates[] = {absolute ? 0 : movi_base_, absolute ? movi_base_ : 0};
    uint32_t confirmed[2] = {Index1EntriesConfirmed(candidates[0], held), Index1EntriesConfirmed(candidates[1], held)};
    if (confirmed[0] == 0 && confirmed[1] == 0)
        return false;
    *base = candidates[confirmed[1] > confirmed[0] ? 1 : 0];
    return true;
}

// Whether the chunk headers of each stream's first, middle and last samples
// are theirs (stream, type, size): an index whose base or offsets are wrong
// names other bytes there. A few headers only, each a read of its own.
bool StructureWalk::IndexedChunksConfirmed()
{
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        const GrowableArray<Sample>& samples = out_.streams[n].samples;
        uint32_t count = samples.Count();
        const uint32_t checked[] = {0, count / 2, count - 1};
        for (uint32_t i = 0; count > 0 && i < sizeof checked / sizeof checked[0]; ++i) {
            const Sample& sample = samples[checked[i]];
            uint8_t header[kChunkHeaderBytes];
            if (source_.Read(sample.offset - kChunkHeaderBytes, header, sizeof header) != sizeof header)
                return false;
            uint32_t id = Le32(header);
            if (StreamOfChunk(id) != int(n) || uint16_t(id >> 16) != sample.type || Le32(header + 4) != sample.size)
                return false;
        }
    }
    return true;
}

void StructureWalk::ClearSamples()
{
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        GrowableArray<Sample> none;
        out_.streams[n].samples.Swap(none);  // its memory is given back
        out_.streams[n].palette_changes.Clear();
        for (bool& covered : covered_[n])
            covered = false;
    }
}

// Samples from idx1; false when the index cannot be used: cut short, an
// entry for a stream the file lacks, or naming a chunk that is not there,
// not inside the first movi list, not after the chunk before it (the same
// chunk listed twice, another frame's chunk), or whose header is not its
// own. idx1's offsets count from the first movi list's type or from the
// start of the file: as Wine's AVIFILE_ParseIndex (absolute while offsets
// lie at or past the movi list's type) and ffmpeg's avi_read_idx1 (the
// first entry lined up with the movi list's first chunk) decide it, the
// first entry's offset tells; where the chunks then do not check, the
// other base is tried.
bool StructureWalk::SamplesFromIndex1()
{
    if (index1_.DataEnd() > size_)
        return false;
    // Room for every entry in each stream: memory never touched costs
    // nothing, and the arrays are not copied as they grow.
    uint32_t held = ClampedSize(index1_, size_, index1_.size) / kIndexEntryBytes;
    uint32_t room = held < kMaxStreamSamples ? held : kMaxStreamSamples;
    bool absolute = false, decided = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (uint32_t n = 0; n < out_.stream_count; ++n)
            out_.streams[n].samples.Reserve(room);
        // In file order inside the first movi list, which holds no index of
        // chunks (idx1 is read only without them): a chunk header at or
        // past `next`, its data ending by the list's end.
        uint64_t next = movi_.Count() > 0 ? movi_[0].first : 0, movi_end = movi_.Count() > 0 ? movi_[0].end : 0;
        bool usable = ForEachIndex1Entry([&](const Index1Entry& entry) {
            int n = StreamOfChunk(entry.id);
            if (n < 0 || uint32_t(n) >= file_streams_)
                return false;
            if (!decided) {
                absolute = entry.offset >= movi_base_;
                decided = true;
            }
            if (uint32_t(n) >= out_.stream_count)
                return true;
            uint64_t header = (absolute == (attempt == 0) ? 0 : movi_base_) + entry.offset;
            uint64_t data = header + kChunkHeaderBytes;
            if (header < next || entry.size > kMaxChunkBytes || data + entry.size > movi_end)
                return false;
            next = data + entry.size + (entry.size & 1);
            covered_[n][0] = true;
            uint8_t key = (entry.flags & kAviifKeyFrame) ? kSampleKey : kSampleDelta;
            if (!AddChunk(uint32_t(n), uint16_t(entry.id >> 16), data, entry.size, key)) {
                failed_ = true;
                return false;
            }
            return true;
        });
        if (failed_ || !decided)
            return false;
        if (usable && IndexedChunksConfirmed())
            return true;
        ClearSamples();
    }
    return false;
}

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
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        ForEachChunkIndexEntry(n, [&](const ChunkIndex& index, const uint8_t* e) {
            --left[n];
            uint32_t size = Le32(e + 4) & ~kOpenDmlDeltaFrame;
            uint8_t key = (Le32(e + 4) & kOpenDmlDeltaFrame) ? 0 : 1;
            uint64_t data;
            if (DataInFile(index.base, Le32(e), size, &data))
                AppendKeyFlag(KeyFlag{data, size, index.type, uint8_t(n), uint8_t(kRankOpenDml << 1 | key)});
            return !failed_;
        });
    }
    uint64_t base;
    if (!failed_ && have_index1_ && Index1Base(&base)) {
        ForEachIndex1Entry([&](const Index1Entry& entry) {
            int n = StreamOfChunk(entry.id);
            uint64_t data;
            if (n < 0 || uint32_t(n) >= out_.stream_count || left[n] == 0 ||
                !DataInFile(base, uint64_t(entry.offset) + kChunkHeaderBytes, entry.size, &data))
                return true;
            --left[n];
            uint8_t key = (entry.flags & kAviifKeyFrame) ? 1 : 0;
            AppendKeyFlag(KeyFlag{data, entry.size, uint16_t(entry.id >> 16), uint8_t(n), uint8_t(kRankIndex1 << 1 | key)});
            return !failed_;
        });
    }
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

bool StructureWalk::AddChunk(uint32_t n, uint16_t type, uint64_t offset, uint32_t size, uint8_t key)
{
    ClipStream& stream = out_.streams[n];
    if (type == kTwoCCPaletteChange) {
        if (!stream.IsVideo() || stream.palette_changes.Count() >= kMaxStreamSamples)
            return true;
        return stream.palette_changes.Append(PaletteChange{offset, size, stream.samples.Count()});
    }
    if (stream.samples.Count() >= kMaxStreamSamples)
        return true;
    return stream.samples.Append(Sample{offset, size, type, key, 0});
}

// One movi list, chunk by chunk, for the `wanted` streams: 'rec ' lists are
// entered, other chunks skipped; a chunk cut off by the end of the file, a
// second file's RIFF header or bytes that are no chunk id end the list.
// Chunks that no index entry speaks for take the rule's flags: uncompressed
// and sound chunks are keys; in a compressed stream the first chunk with
// data is one and the others are left for their bits to tell.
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

bool StructureWalk::GatherSamples()
{
    FindChunkIndexes();
    if (failed_)
        return false;
    if (use_ == IndexUse::kSamples) {
        // The OpenDML indexes where any is usable, else idx1; the movi lists
        // that they leave out are scanned.
        SampleSource source = indexes_.Count() > 0 ? SampleSource::kOpenDml
                              : have_index1_       ? SampleSource::kIndex1
                                                   : SampleSource::kNone;
        bool usable = source == SampleSource::kOpenDml ? SamplesFromOpenDml()
                      : source == SampleSource::kIndex1 ? SamplesFromIndex1()
                                                        : false;
        if (failed_)
            return false;
        if (usable) {
            out_.source = source;
            return AddUncoveredChunks();
        }
        // An index that lists chunks the file lacks, or not where they may
        // be: the movi lists are scanned, keeping the flags of the entries
        // that name the chunks found.
        ClearSamples();
    }
    if (!KeyFlagsFromIndexes())
        return false;
    ScanState state;
    bool wanted[kClipStreams];
    for (uint32_t n = 0; n < kClipStreams; ++n) {
        const ClipStream& stream = out_.streams[n];
        state.all_keys[n] = !stream.IsVideo() || stream.IsUncompressedVideo();
        state.seen_data[n] = false;
        wanted[n] = true;
    }
    for (const MoviRange& range : movi_)
        if (!ScanMoviList(range, wanted, state))
            return false;
    out_.source = SampleSource::kScan;
    return true;
}

// A RIFF whose size is 0 or runs past the file (a recording stopped before
// its writer filled the sizes in) runs to the end of the file, and is the
// last one.
bool StructureWalk::Run()
{
    out_.file_size = size_;
    Chunk riff;
    if (!ReadChunk(source_, 0, size_, &riff) || riff.id != kFourCCRiff || riff.type != kFourCCAvi)
        return false;
    bool open_ended = riff.size < 4 || riff.DataEnd() > size_;
    WalkRiff(kRiffHeaderBytes, open_ended ? size_ : riff.DataEnd(), true);
    for (uint64_t position = riff.End(); !open_ended && ReadChunk(source_, position, size_, &riff) &&
                                         riff.id == kFourCCRiff && riff.type == kFourCCAvix;
         position = riff.End()) {
        open_ended = riff.size < 4 || riff.DataEnd() > size_;
        WalkRiff(riff.data + 4, open_ended ? size_ : riff.DataEnd(), false);
    }
    if (failed_ || !have_header_list_ || out_.stream_count == 0)
        return false;
    return GatherSamples();
}

}  // namespace

bool ReadClipStructure(ByteSource& source, ClipStructure* out, IndexUse use)
{
    StructureWalk walk(source, out, use);
    return walk.Run();
}
