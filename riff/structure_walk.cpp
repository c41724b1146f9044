// The structure walk: the file's RIFF lists and their chunks, then the
// samples of the first two streams from the best index the file has: the
// OpenDML indexes of every RIFF, else idx1, else a scan of the movi lists
// with the key flags of whatever index entries are left.

#include <stdlib.h>
#include <string.h>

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
// How far past a chunk whose size runs off the file the walk looks for the
// movi list.
constexpr uint32_t kResyncWindowBytes = 1 << 20;
constexpr uint32_t kMaxMoviLists = 256;

// A super index entry: where a stream's index of chunks lies.
struct SuperIndexEntry {
    uint64_t offset;
    uint32_t size;
};

// The data of one movi list: [first, end).
struct MoviRange {
    uint64_t first;
    uint64_t end;
};

// An index entry kept for its key flag while the movi lists are scanned.
// Where two indexes list a chunk, the OpenDML one (rank 0) speaks.
struct KeyFlag {
    uint64_t offset;
    uint16_t rank;
    uint16_t key;
};

int CompareKeyFlags(const void* a, const void* b)
{
    const KeyFlag& x = *static_cast<const KeyFlag*>(a);
    const KeyFlag& y = *static_cast<const KeyFlag*>(b);
    if (x.offset != y.offset)
        return x.offset < y.offset ? -1 : 1;
    return int(x.rank) - int(y.rank);
}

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

    bool GatherSamples();
    bool ReadOpenDmlIndexes(bool keep_samples, bool* complete);
    bool ReadIndexOfChunks(uint32_t n, const SuperIndexEntry& entry, bool keep_samples, bool* complete);
    bool ReadIndex1(bool keep_samples, bool* complete);
    bool Index1Base(uint64_t* base);
    bool ScanMovi();
    bool AddChunk(uint32_t n, uint16_t type, uint64_t offset, uint32_t size, bool key);
    bool IndexedKey(uint64_t offset, bool* key) const;
    void ComputeDigest();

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
    GrowableArray<KeyFlag> key_flags_;
    bool failed_ = false;     // memory ran out
};

// The chunks of one RIFF (the first, or an OpenDML 'AVIX' after it).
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
            if (movi_.Count() < kMaxMoviLists && !movi_.Append(MoviRange{chunk.data + 4, ClampedEnd(chunk, end)}))
                failed_ = true;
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
            if (!stream.format.Resize(bytes)) {
                failed_ = true;
                return;
            }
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

bool StructureWalk::AddChunk(uint32_t n, uint16_t type, uint64_t offset, uint32_t size, bool key)
{
    ClipStream& stream = out_.streams[n];
    if (type == kTwoCCPaletteChange) {
        if (!stream.IsVideo() || stream.palette_changes.Count() >= kMaxStreamSamples)
            return true;
        return stream.palette_changes.Append(PaletteChange{offset, size, stream.samples.Count()});
    }
    if (stream.samples.Count() >= kMaxStreamSamples)
        return true;
    return stream.samples.Append(Sample{offset, size, type, uint8_t(key ? 1 : 0), 0});
}

// One OpenDML index of chunks. `complete` turns false when the index, or a
// chunk it lists, is not wholly in the file.
bool StructureWalk::ReadIndexOfChunks(uint32_t n, const SuperIndexEntry& entry, bool keep_samples, bool* complete)
{
    Chunk chunk;
    uint8_t header[kOpenDmlIndexHeaderBytes];
    if (!ReadChunk(source_, entry.offset, size_, &chunk) || chunk.size < sizeof header ||
        source_.Read(chunk.data, header, sizeof header) != sizeof header) {
        *complete = false;
        return true;
    }
    uint16_t longs_per_entry = Le16(header);
    uint32_t in_use = Le32(header + 4);
    uint16_t type = uint16_t(Le32(header + 8) >> 16);
    uint64_t base = Le64(header + 12);
    if (header[3] != kIndexOfChunks || longs_per_entry < 2) {
        *complete = false;
        return true;
    }
    uint32_t stride = 4u * longs_per_entry;
    uint32_t held = (chunk.size - uint32_t(sizeof header)) / stride;
    uint32_t count = in_use < held ? in_use : held;
    uint8_t block[kIndexBlockEntries * 8];
    uint32_t per_block = sizeof block / stride;
    for (uint32_t first = 0; first < count; first += per_block) {
        uint32_t entries = count - first < per_block ? count - first : per_block;
        uint64_t at = chunk.data + sizeof header + uint64_t(first) * stride;
        if (source_.Read(at, block, entries * stride) != entries * stride) {
            *complete = false;
            return true;
        }
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* e = block + i * stride;
            uint64_t offset = base + Le32(e);
            uint32_t size = Le32(e + 4) & ~kOpenDmlDeltaFrame;
            bool key = (Le32(e + 4) & kOpenDmlDeltaFrame) == 0;
            if (offset < kRiffHeaderBytes || offset + size > size_) {
                *complete = false;
                continue;
            }
            bool added = keep_samples ? AddChunk(n, type, offset, size, key) : key_flags_.Append(KeyFlag{offset, 0, key});
            if (!added)
                return false;
        }
    }
    return true;
}

bool StructureWalk::ReadOpenDmlIndexes(bool keep_samples, bool* complete)
{
    *complete = true;
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        if (super_index_[n].Count() == 0 && out_.streams[n].Type() != 0)
            *complete = false;
        for (const SuperIndexEntry& entry : super_index_[n])
            if (!ReadIndexOfChunks(n, entry, keep_samples, complete))
                return false;
    }
    return true;
}

// idx1's offsets count from the first movi list's type, or from the start
// of the file: the first entries of stream chunks tell which, by the chunk
// ids they point at (the ids only: a damaged size field in a chunk header
// does not make the index wrong, and the reader goes by the index's size).
bool StructureWalk::Index1Base(uint64_t* base)
{
    constexpr uint32_t kEntriesTried = 8;
    uint32_t held = ClampedSize(index1_, size_, index1_.size) / kIndexEntryBytes;
    uint32_t tried = 0;
    for (uint32_t i = 0; i < held && i < kIndexBlockEntries && tried < kEntriesTried; ++i) {
        uint8_t entry[kIndexEntryBytes];
        if (source_.Read(index1_.data + uint64_t(i) * kIndexEntryBytes, entry, sizeof entry) != sizeof entry)
            return false;
        uint32_t id = Le32(entry);
        if (id == kFourCCRec || (Le32(entry + 4) & kAviifList) || StreamOfChunk(id) < 0)
            continue;
        ++tried;
        const uint64_t candidates[] = {movi_base_, 0};
        for (uint64_t candidate : candidates) {
            Chunk chunk;
            if (ReadChunk(source_, candidate + Le32(entry + 8), size_, &chunk) && chunk.id == id) {
                *base = candidate;
                return true;
            }
        }
    }
    return false;
}

// `complete` is false when idx1 is cut short or lists chunks the file does
// not hold whole; false when it cannot be used at all.
bool StructureWalk::ReadIndex1(bool keep_samples, bool* complete)
{
    uint64_t base;
    if (!Index1Base(&base))
        return false;
    *complete = index1_.DataEnd() <= size_;
    uint32_t held = ClampedSize(index1_, size_, index1_.size) / kIndexEntryBytes;
    static_assert(kIndexBlockEntries * kIndexEntryBytes <= 64 * 1024, "index block on the heap");
    uint8_t* block = static_cast<uint8_t*>(malloc(kIndexBlockEntries * kIndexEntryBytes));
    if (!block) {
        failed_ = true;
        return false;
    }
    // Room for every entry in each stream: memory never touched costs
    // nothing, and the arrays are not copied as they grow.
    uint32_t room = held < kMaxStreamSamples ? held : kMaxStreamSamples;
    for (uint32_t n = 0; keep_samples && n < out_.stream_count; ++n)
        out_.streams[n].samples.Reserve(room);
    bool ok = true;
    for (uint32_t first = 0; first < held && ok; first += kIndexBlockEntries) {
        uint32_t entries = held - first < kIndexBlockEntries ? held - first : kIndexBlockEntries;
        uint32_t bytes = entries * kIndexEntryBytes;
        if (source_.Read(index1_.data + uint64_t(first) * kIndexEntryBytes, block, bytes) != bytes) {
            *complete = false;
            break;
        }
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* e = block + i * kIndexEntryBytes;
            uint32_t id = Le32(e), flags = Le32(e + 4), size = Le32(e + 12);
            int n = StreamOfChunk(id);
            if (id == kFourCCRec || (flags & kAviifList))
                continue;
            // An entry for no stream the file has is damage: the movi list
            // is scanned for what the index may have lost.
            if (n < 0 || uint32_t(n) >= file_streams_) {
                *complete = false;
                continue;
            }
            if (uint32_t(n) >= out_.stream_count)
                continue;
            uint64_t offset = base + Le32(e + 8) + 8;
            if (offset + size > size_ || size > kMaxChunkBytes) {
                *complete = false;
                continue;
            }
            bool key = (flags & kAviifKeyFrame) != 0;
            if (!(keep_samples ? AddChunk(uint32_t(n), uint16_t(id >> 16), offset, size, key)
                               : key_flags_.Append(KeyFlag{offset, 1, key}))) {
                ok = false;
                break;
            }
        }
    }
    free(block);
    return ok;
}

// The key flag an index entry gives the chunk whose data is at `offset`.
bool StructureWalk::IndexedKey(uint64_t offset, bool* key) const
{
    uint32_t low = 0, high = key_flags_.Count();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (key_flags_[middle].offset < offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == key_flags_.Count() || key_flags_[low].offset != offset)
        return false;
    *key = key_flags_[low].key != 0;
    return true;
}

// Every movi list, chunk by chunk: 'rec ' lists are entered, other chunks
// skipped; a chunk cut off by the end of the file, a second file's RIFF
// header or bytes that are no chunk id end a list. Chunks that no index
// entry speaks for take the rule's flags: uncompressed and sound chunks are
// keys; in a compressed stream only the first chunk with data is one.
bool StructureWalk::ScanMovi()
{
    if (key_flags_.Count() > 1)
        qsort(key_flags_.begin(), key_flags_.Count(), sizeof(KeyFlag), CompareKeyFlags);
    bool all_keys[kClipStreams], seen_data[kClipStreams] = {};
    for (uint32_t n = 0; n < out_.stream_count; ++n)
        all_keys[n] = !out_.streams[n].IsVideo() || out_.streams[n].IsUncompressedVideo();
    for (const MoviRange& range : movi_) {
        uint64_t position = range.first;
        Chunk chunk;
        while (ReadChunk(source_, position, range.end, &chunk) && IsChunkId(chunk.id) && chunk.id != kFourCCRiff) {
            if (chunk.id == kFourCCList && chunk.size >= 4) {
                position = chunk.data + 4;
                continue;
            }
            int n = StreamOfChunk(chunk.id);
            if (n >= 0 && chunk.DataEnd() > size_)
                break;
            if (n >= 0 && uint32_t(n) < out_.stream_count && chunk.size <= kMaxChunkBytes) {
                bool key;
                if (!IndexedKey(chunk.data, &key))
                    key = all_keys[n] || (!seen_data[n] && chunk.size > 0);
                if (!AddChunk(uint32_t(n), uint16_t(chunk.id >> 16), chunk.data, chunk.size, key))
                    return false;
                if (chunk.size > 0 && chunk.id >> 16 != kTwoCCPaletteChange)
                    seen_data[n] = true;
            }
            position = chunk.End();
        }
    }
    return true;
}

bool StructureWalk::GatherSamples()
{
    bool complete = false;
    bool opendml = super_index_[0].Count() > 0 || super_index_[1].Count() > 0;
    bool samples_from_index = use_ == IndexUse::kSamples;
    if (opendml && samples_from_index) {
        if (!ReadOpenDmlIndexes(true, &complete))
            return false;
        if (complete) {
            out_.source = SampleSource::kOpenDml;
            return true;
        }
    } else if (!opendml && samples_from_index && have_index1_ && movi_.Count() == 1) {
        if (ReadIndex1(true, &complete) && complete) {
            out_.source = SampleSource::kIndex1;
            return true;
        }
    }
    if (failed_)
        return false;
    // An index that is cut short or lists chunks the file lacks: the movi
    // lists are scanned, keeping the flags of the entries that are there.
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        out_.streams[n].samples.Clear();
        out_.streams[n].palette_changes.Clear();
    }
    if (opendml && !ReadOpenDmlIndexes(false, &complete))
        return false;
    if (have_index1_ && !ReadIndex1(false, &complete) && failed_)
        return false;
    if (!ScanMovi())
        return false;
    out_.source = SampleSource::kScan;
    return true;
}

// A 64-bit multiplicative hash over what the pages rely on, eight bytes at
// a step: it only has to tell a changed file from the one the open saw.
class Digest {
public:
    void Mix(const void* data, size_t bytes)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (; bytes >= 8; p += 8, bytes -= 8)
            Word(Le64(p));
        uint64_t tail = 0;
        memcpy(&tail, p, bytes);
        Word(tail ^ uint64_t(bytes) << 56);
    }
    uint64_t Value() const { return hash_; }

private:
    void Word(uint64_t word)
    {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 32;
    }
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

void StructureWalk::ComputeDigest()
{
    Digest digest;
    digest.Mix(&out_.file_size, sizeof out_.file_size);
    digest.Mix(out_.main_header, sizeof out_.main_header);
    digest.Mix(&out_.stream_count, sizeof out_.stream_count);
    for (uint32_t n = 0; n < out_.stream_count; ++n) {
        const ClipStream& stream = out_.streams[n];
        digest.Mix(stream.header, sizeof stream.header);
        digest.Mix(stream.format.begin(), stream.format.Count());
        digest.Mix(stream.samples.begin(), size_t(stream.samples.Count()) * sizeof(Sample));
        digest.Mix(stream.palette_changes.begin(), size_t(stream.palette_changes.Count()) * sizeof(PaletteChange));
    }
    out_.digest = digest.Value();
}

bool StructureWalk::Run()
{
    out_.file_size = size_;
    Chunk riff;
    if (!ReadChunk(source_, 0, size_, &riff) || riff.id != kFourCCRiff || riff.type != kFourCCAvi)
        return false;
    // A RIFF size that is cut off or too small to hold anything is wrong:
    // the file's own size bounds the walk instead.
    uint64_t riff_end = riff.DataEnd() <= size_ && riff.size >= 4 ? riff.DataEnd() : size_;
    WalkRiff(kRiffHeaderBytes, riff_end, true);
    for (uint64_t position = riff.End(); ReadChunk(source_, position, size_, &riff) && riff.id == kFourCCRiff &&
                                         riff.type == kFourCCAvix && riff.size >= 4;
         position = riff.End())
        WalkRiff(riff.data + 4, ClampedEnd(riff, size_), false);
    if (failed_ || !have_header_list_ || out_.stream_count == 0)
        return false;
    if (!GatherSamples())
        return false;
    ComputeDigest();
    return true;
}

}  // namespace

bool ReadClipStructure(ByteSource& source, ClipStructure* out, IndexUse use)
{
    StructureWalk walk(source, out, use);
    return walk.Run();
}
