#pragma once

// The structure walk's parts, shared by the files that hold them: the RIFF
// walk and the samples' assembly (structure_walk.cpp), the OpenDML indexes
// (structure_walk_opendml.cpp), idx1 (structure_walk_index1.cpp) and the
// movi scan (structure_walk_scan.cpp). What the walk promises, its cost
// among it, is stated in clip_structure.h; each loop states its own bound
// beside it.

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/clip_structure.h"
#include "riff/growable_array.h"
#include "riff/riff_chunk.h"

namespace structure_walk {

constexpr uint32_t kMaxMoviLists = 256;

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

struct ChunkCursor;

class StructureWalk {
public:
    StructureWalk(ByteSource& source, ClipStructure* out, IndexUse use)
        : source_(source), out_(*out), size_(source.Size()), use_(use)
    {
    }
    bool Run();

private:
    // The RIFF forms and their lists (structure_walk.cpp).
    void WalkRiff(uint64_t first, uint64_t end, bool first_riff);
    void ReadHeaderList(uint64_t first, uint64_t end);
    void ReadStreamList(ClipStream& stream, GrowableArray<SuperIndexEntry>& super, uint64_t first, uint64_t end);
    bool FindMoviAfter(uint64_t from, uint64_t end, uint64_t* found);

    // What the indexes share (structure_walk.cpp).
    bool DataInFile(uint64_t base, uint64_t offset, uint32_t size, uint64_t* data) const;
    bool IndexedChunksConfirmed();
    void ClearSamples();
    bool AddChunk(uint32_t n, uint16_t type, uint64_t offset, uint32_t size, uint8_t key);
    bool GatherSamples();

    // The OpenDML indexes (structure_walk_opendml.cpp).
    void ReadSuperIndex(const Chunk& chunk, uint64_t end, GrowableArray<SuperIndexEntry>& super);
    void FindChunkIndexes();
    bool ReadChunkIndex(uint32_t n, const SuperIndexEntry& entry, ChunkIndex* index);
    bool ChunkTypeOfStream(uint32_t n, uint32_t id) const;
    bool PlaceChunk(ChunkCursor& cursor, uint64_t data, uint32_t size, uint32_t* movi) const;
    template <typename Visit>
    bool ForEachChunkIndexEntry(uint32_t n, Visit visit);
    bool MayChangePalette(uint32_t n) const;
    bool SamplesFromOpenDml();
    void KeyFlagsFromChunkIndexes(uint32_t n, uint32_t* left);

    // idx1 (structure_walk_index1.cpp).
    template <typename Visit>
    bool ForEachIndex1Entry(Visit visit);
    uint32_t Index1EntriesConfirmed(uint64_t base, uint32_t held);
    bool Index1Base(uint64_t* base);
    bool SamplesFromIndex1();
    void KeyFlagsFromIndex1(uint32_t (&left)[kClipStreams]);

    // The movi scan (structure_walk_scan.cpp).
    bool KeyFlagsFromIndexes();
    void AppendKeyFlag(const KeyFlag& flag);
    bool IndexedKey(uint32_t n, const Chunk& chunk, bool* key) const;
    bool NextIndexedChunk(uint64_t from, uint64_t end, uint64_t* header);
    bool ScanMoviList(const MoviRange& range, const bool (&wanted)[kClipStreams]);
    void KeepFileOrder(uint32_t n, uint32_t indexed);
    bool AddUncoveredChunks();
    bool ScanAllMoviLists();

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

}  // namespace structure_walk
