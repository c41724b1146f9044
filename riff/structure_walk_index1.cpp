// idx1, the AVI 1.0 index: its entries' offsets count from the first movi
// list's type or from the start of the file, and which it is is found out
// before an entry is taken. Read for the samples of the first RIFF, or for
// key flags alone where the movi lists are scanned.

#include <stdlib.h>

#include "riff/fourcc.h"
#include "riff/little_endian.h"
#include "riff/structure_walk.h"

namespace structure_walk {
namespace {

constexpr uint32_t kAviifList = 0x01;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kIndexBlockEntries = 4096;
// idx1 entries whose chunk headers confirm the base of its offsets for the
// key flags of a scanned clip, spread from its first entry to its last.
constexpr uint32_t kIndex1EntriesConfirmed = 16;
constexpr uint32_t kIndex1EntriesLookedAt = 16;  // from each spread point, for a stream chunk's entry

// One idx1 entry (AVIINDEXENTRY).
struct Index1Entry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};

Index1Entry Index1EntryAt(const uint8_t* e) { return Index1Entry{Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)}; }

}  // namespace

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
    // Bound: the entries the file holds of idx1, a block of them a turn.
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
    // Bound: kIndex1EntriesConfirmed spread points, kIndex1EntriesLookedAt
    // entries from each.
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
    // Bound: the first kIndexBlockEntries entries.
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
    // Bound: two bases, each a pass over the entries (ForEachIndex1Entry).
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

// The key flags of idx1's entries whose chunks lie in the file, under the
// base that more of its entries confirm, counted against what each stream
// may keep.
void StructureWalk::KeyFlagsFromIndex1(uint32_t (&left)[kClipStreams])
{
    uint64_t base;
    if (!have_index1_ || !Index1Base(&base))
        return;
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

}  // namespace structure_walk
