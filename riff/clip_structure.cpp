#include "riff/clip_structure.h"

#include <stdlib.h>

#include "riff/fourcc.h"
#include "riff/reader_rules.h"

namespace {

constexpr uint32_t kFourCCList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kFourCCHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr uint32_t kFourCCAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr uint32_t kFourCCStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr uint32_t kFourCCStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr uint32_t kFourCCStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr uint32_t kFourCCStrd = MakeFourCC('s', 't', 'r', 'd');
constexpr uint32_t kFourCCStrn = MakeFourCC('s', 't', 'r', 'n');
constexpr uint32_t kFourCCJunk = MakeFourCC('J', 'U', 'N', 'K');
constexpr uint32_t kFourCCPadd = MakeFourCC('p', 'a', 'd', 'd');
constexpr uint32_t kFourCCMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr uint32_t kFourCCIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr uint32_t kFourCCRec = MakeFourCC('r', 'e', 'c', ' ');
constexpr uint32_t kFourCCAuds = MakeFourCC('a', 'u', 'd', 's');
constexpr uint16_t kTwoCCPaletteChange = uint16_t(MakeFourCC('p', 'c', 0, 0));

// The id and type of the reader's sweep, which no chunk matches in practice.
constexpr uint32_t kMatchesNothing = 0xFFFFFFFF;
constexpr uint32_t kMainHeaderBytes = 56;
constexpr uint32_t kStreamHeaderBytes = 56;
constexpr uint32_t kMaxStreams = 8;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kIndexBlockBytes = 2730 * 16;  // the reader's index block
constexpr uint16_t kIgnoredStreamNumber = 0x7F;
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyFrame = 0x10;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t type = 0;  // form or list type of RIFF and LIST chunks
    uint32_t data = 0;  // offset of the chunk's data
};

struct StreamFacts {
    uint32_t fcc_type = 0;
    uint32_t sample_size = 0;
    uint32_t length = 0;
    uint32_t index_table = 0;  // entries of the reader's index table
    uint32_t index_samples = 0;
    uint32_t scan_samples = 0;
};

// One replay of the reader's walk. Every method that returns false means the
// reader stops there and the open fails; a fault, once noted, stops it too.
class ReaderWalk {
public:
    ReaderWalk(ByteSource& source, ClipStructure* out)
        : source_(source), out_(out), size_(source.Size()), position_(0), flags_(0), stream_count_(0),
          step_limit_(source.Size() / 8 + 2)
    {
    }

    void Run();

private:
    bool Faulted() const { return out_->fault != StructureFault::kNone; }
    bool Fault(StructureFault fault)
    {
        if (!Faulted())
            out_->fault = fault;
        return false;
    }
    bool Fits(uint32_t offset, uint32_t bytes) const { return uint64_t(offset) + bytes <= size_; }

    bool Descend(Chunk* chunk, const Chunk* parent);
    void Ascend(const Chunk& chunk) { position_ = chunk.data + ((chunk.size + 1) & ~1u); }
    bool Store(const Chunk& chunk);
    bool Find(uint32_t id, uint32_t type, const Chunk& parent, Chunk* found);
    void KeepRest(const Chunk& parent);
    bool ReadStreamList(StreamFacts* stream, const Chunk& list);
    bool LoadIndex(const Chunk& index);
    bool ParseIndexBlock(const uint8_t* entries, uint32_t count);
    bool AddSample(uint16_t number, uint32_t chunk_id, uint32_t flags, uint32_t bytes, bool from_index);
    void ScanMovi(const Chunk& movi);

    ByteSource& source_;
    ClipStructure* out_;
    uint32_t size_;
    uint32_t position_;
    uint32_t flags_;
    uint32_t stream_count_;
    uint32_t step_limit_;
    StreamFacts streams_[kMaxStreams];
};

// mmioDescend without a search: the chunk at the current position, if that
// position lies inside the parent (in the reader's 32-bit arithmetic).
bool ReaderWalk::Descend(Chunk* chunk, const Chunk* parent)
{
    uint32_t start = position_;
    if (parent && (start < parent->data || start >= parent->data + parent->size))
        return false;
    uint8_t header[12];
    uint32_t got = source_.Read(start, header, sizeof header);
    if (got < 8)
        return false;
    chunk->id = Le32(header);
    chunk->size = Le32(header + 4);
    chunk->data = start + 8;
    bool is_list = chunk->id == kFourCCRiff || chunk->id == kFourCCList;
    chunk->type = is_list && got == 12 ? Le32(header + 8) : 0;
    position_ = is_list ? chunk->data + 4 : chunk->data;
    return true;
}

// The reader keeps chunks it does not know by copying them whole.
bool ReaderWalk::Store(const Chunk& chunk)
{
    if (chunk.size > kLargestStoredChunk)
        return Fault(StructureFault::kHugeStoredChunk);
    if (!Fits(chunk.data, chunk.size))
        return false;
    position_ = chunk.data + chunk.size;
    return true;
}

// The reader's search for a chunk among the parent's children: padding is
// skipped, every other chunk on the way is stored.
bool ReaderWalk::Find(uint32_t id, uint32_t type, const Chunk& parent, Chunk* found)
{
    for (uint32_t step = 0; step < step_limit_; ++step) {
        if (!Descend(found, &parent))
            return false;
        if (found->id == id && (type == 0 || found->type == type))
            return true;
        if (found->id == kFourCCJunk || found->id == kFourCCPadd)
            Ascend(*found);
        else if (!Store(*found))
            return false;
    }
    return Fault(StructureFault::kEndlessWalk);
}

// The reader's sweep over what is left of a list, storing every chunk; how
// it ends does not stop the open.
void ReaderWalk::KeepRest(const Chunk& parent)
{
    Chunk chunk;
    Find(kMatchesNothing, kMatchesNothing, parent, &chunk);
}

bool ReaderWalk::ReadStreamList(StreamFacts* stream, const Chunk& list)
{
    bool have_format = false, have_handler_data = false;
    uint8_t format[16] = {};
    Chunk chunk;
    for (uint32_t step = 0; step < step_limit_; ++step) {
        if (!Descend(&chunk, &list))
            return true;
        switch (chunk.id) {
        case kFourCCStrd:
            if (have_handler_data || !Fits(chunk.data, chunk.size))
                return false;
            have_handler_data = true;
            break;
        case kFourCCStrf:
            if (have_format)
                return false;
            if (chunk.size == 0)
                break;
            if (!Fits(chunk.data, chunk.size))
                return false;
            have_format = true;
            source_.Read(chunk.data, format, chunk.size < sizeof format ? chunk.size : sizeof format);
            break;
        case kFourCCStrh: {
            uint8_t header[kStreamHeaderBytes] = {};
            uint32_t bytes = chunk.size < kStreamHeaderBytes ? chunk.size : kStreamHeaderBytes;
            if (source_.Read(chunk.data, header, bytes) != bytes)
                return false;
            stream->fcc_type = Le32(header);
            stream->length = Le32(header + 32);
            stream->sample_size = Le32(header + 44);
            break;
        }
        case kFourCCStrn:
            if (!Fits(chunk.data, chunk.size))
                return false;
            break;
        case kFourCCJunk:
        case kFourCCPadd:
            break;
        default:
            if (!Store(chunk))
                return false;
        }
        // An audio stream's sample is its format's block.
        if (have_format && stream->fcc_type == kFourCCAuds)
            stream->sample_size = Le16(format + 12);
        Ascend(chunk);
    }
    return Fault(StructureFault::kEndlessWalk);
}

// An empty chunk repeats the frame before it: it is no frame to start a
// decode from, whatever its flags say.
bool ReaderWalk::AddSample(uint16_t number, uint32_t chunk_id, uint32_t flags, uint32_t bytes, bool from_index)
{
    StreamFacts& stream = streams_[number];
    if (uint16_t(chunk_id >> 16) == kTwoCCPaletteChange)
        return stream.fcc_type == kFourCCVids;
    uint32_t& samples = from_index ? stream.index_samples : stream.scan_samples;
    if (from_index && number < 2)
        out_->key_frames[number].Append((flags & kAviifKeyFrame) != 0 && bytes != 0);
    ++samples;
    return true;
}

// One block of idx1 as the reader parses it: an entry it cannot place ends
// the block, not the index.
bool ReaderWalk::ParseIndexBlock(const uint8_t* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries + i * kIndexEntryBytes;
        uint32_t chunk_id = Le32(entry);
        uint16_t number = StreamNumberOfChunk(chunk_id);
        if (chunk_id == kFourCCRec || number == kIgnoredStreamNumber)
            continue;
        if (number > stream_count_)
            return true;
        if (number == stream_count_)
            return Fault(StructureFault::kChunkForMissingStream);
        if (!AddSample(number, chunk_id, Le32(entry + 4), Le32(entry + 12), true))
            return true;
    }
    return true;
}

// False when the index cannot be read in full, which makes the reader scan
// the movi list instead.
bool ReaderWalk::LoadIndex(const Chunk& index)
{
    for (uint32_t n = 0; n < stream_count_; ++n) {
        StreamFacts& s = streams_[n];
        if (s.sample_size == 0)
            s.index_table = s.length;
        else if (n > 0 && (flags_ & kAvifIsInterleaved))
            s.index_table = streams_[0].index_table;
    }
    uint32_t available = Fits(index.data, 0) ? size_ - index.data : 0;
    uint32_t capacity = (index.size < available ? index.size : available) / kIndexEntryBytes;
    for (uint32_t n = 0; n < 2 && n < stream_count_; ++n)
        out_->key_frames[n].Reserve(capacity);

    uint8_t* block = static_cast<uint8_t*>(malloc(kIndexBlockBytes));
    if (!block)
        return false;
    bool complete = true;
    uint32_t offset = index.data, remaining = index.size;
    while (remaining != 0) {
        uint32_t bytes = remaining < kIndexBlockBytes ? remaining : kIndexBlockBytes;
        uint32_t got = source_.Read(offset, block, bytes);
        offset += got;
        position_ = offset;
        remaining -= bytes;
        // The reader stops at its first short block and parses none of it.
        if (got != bytes) {
            complete = false;
            break;
        }
        ParseIndexBlock(block, bytes / kIndexEntryBytes);
        if (Faulted()) {
            complete = false;
            break;
        }
    }
    free(block);
    return complete;
}

// The reader's own index, built from the movi list when idx1 is missing or
// unreadable; lists inside movi are entered, not skipped.
void ReaderWalk::ScanMovi(const Chunk& movi)
{
    for (uint32_t n = 0; n < 2; ++n)
        out_->key_frames[n].Clear();
    position_ = movi.data + 4;
    Chunk chunk;
    for (uint32_t step = 0; step < step_limit_; ++step) {
        if (!Descend(&chunk, &movi))
            return;
        if (chunk.id == kFourCCList)
            continue;
        Ascend(chunk);
        uint16_t number = StreamNumberOfChunk(chunk.id);
        if (number > stream_count_)
            return;
        if (number == stream_count_) {
            Fault(StructureFault::kChunkForMissingStream);
            return;
        }
        AddSample(number, chunk.id, 0, chunk.size, false);
    }
    Fault(StructureFault::kEndlessWalk);
}

void ReaderWalk::Run()
{
    Chunk riff;
    if (!Descend(&riff, nullptr) || riff.id != kFourCCRiff || riff.type != kFourCCAvi)
        return;
    Chunk header_list, main_header;
    if (!Find(kFourCCList, kFourCCHdrl, riff, &header_list) || !Find(kFourCCAvih, 0, header_list, &main_header))
        return;
    uint8_t main[kMainHeaderBytes];
    if (main_header.size != kMainHeaderBytes || source_.Read(main_header.data, main, sizeof main) != sizeof main)
        return;
    flags_ = Le32(main + 12);
    stream_count_ = Le32(main + 24);
    if (stream_count_ > kMaxStreams)
        return;
    Ascend(main_header);

    for (uint32_t n = 0; n < stream_count_; ++n) {
        Chunk slot;
        if (!Descend(&slot, &header_list))
            return;
        if (slot.id == kFourCCList && slot.type == kFourCCStrl) {
            if (!ReadStreamList(&streams_[n], slot))
                return;
        } else {
            // The reader stores the chunk and leaves the stream unmade, which
            // it later uses as if it were there.
            Store(slot);
            Fault(StructureFault::kStreamSlotNotList);
            return;
        }
        Ascend(slot);
    }
    KeepRest(header_list);
    if (Faulted())
        return;
    Ascend(header_list);

    Chunk movi;
    if (!Find(kFourCCList, kFourCCMovi, riff, &movi))
        return;
    Ascend(movi);

    bool index_loaded = false;
    bool has_index = (flags_ & kAvifHasIndex) != 0;
    Chunk index;
    if (Find(kFourCCIdx1, 0, riff, &index) && index.size > 0) {
        index_loaded = true;
        if (!LoadIndex(index))
            has_index = false;
    }
    if (Faulted())
        return;
    if (!has_index)
        ScanMovi(movi);
    if (Faulted())
        return;

    for (uint32_t n = 0; index_loaded && n < stream_count_; ++n) {
        const StreamFacts& s = streams_[n];
        uint32_t samples = s.index_samples > s.scan_samples ? s.index_samples : s.scan_samples;
        if (IndexTableOverruns(s.index_table, samples)) {
            Fault(StructureFault::kIndexTableOverrun);
            return;
        }
    }
    KeepRest(riff);
}

}  // namespace

void ReadClipStructure(ByteSource& source, ClipStructure* out)
{
    out->fault = StructureFault::kNone;
    ReaderWalk walk(source, out);
    walk.Run();
}
