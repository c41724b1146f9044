// The structure walk: the file's RIFF lists and their chunks, then the
// samples of the first two streams from the best index the file has: the
// OpenDML indexes of every RIFF, else idx1, else a scan of the movi lists
// with the key flags of whatever index entries are left. What an index says
// is checked before it is kept (the bound on cost is in clip_structure.h).
// This file holds the RIFF walk, what the index readers share, and how the
// samples are gathered; the indexes and the scan have files of their own.

#include "riff/fourcc.h"
#include "riff/little_endian.h"
#include "riff/structure_walk.h"

namespace structure_walk {
namespace {

// How far past a chunk whose size runs off the file the walk looks for the
// movi list.
constexpr uint32_t kResyncWindowBytes = 1 << 20;

}  // namespace

// The chunks of one RIFF (the first, or an OpenDML 'AVIX' after it). A movi
// list whose size is 0 was never finished: it runs to the RIFF's end.
void StructureWalk::WalkRiff(uint64_t first, uint64_t end, bool first_riff)
{
    uint64_t position = first;
    Chunk chunk;
    // Bound: each turn moves on past a chunk header at least (to the chunk's
    // end, or once to a movi list found after it), within [first, end).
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
    // Bound: kResyncWindowBytes / 4096 blocks, each looked at byte by byte.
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
    // Bound: a chunk header at least a turn, within [first, end).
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
    // Bound: a chunk header at least a turn, within [first, end).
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
    if (!ScanAllMoviLists())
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
    // Bound: a RIFF header at least a turn, to the end of the file.
    for (uint64_t position = riff.End(); !open_ended && ReadChunk(source_, position, size_, &riff) &&
                                         riff.id == kFourCCRiff && riff.type == kFourCCAvix;
         position = riff.End()) {
        open_ended = riff.size < 4 || riff.DataEnd() > size_;
        WalkRiff(riff.data + 4, open_ended ? size_ : riff.DataEnd(), false);
    }
    if (failed_ || !have_header_list_ || out_.stream_count == 0 || !GatherSamples())
        return false;
    // The samples stand in file order: the key rule is applied to them.
    for (uint32_t n = 0; n < out_.stream_count; ++n)
        SettleKeyFlags(out_.streams[n]);
    return true;
}


}  // namespace structure_walk

bool ReadClipStructure(ByteSource& source, ClipStructure* out, IndexUse use)
{
    structure_walk::StructureWalk walk(source, out, use);
    return walk.Run();
}
