#include "riff/canonical_view.h"

#include <string.h>

#include "riff/fourcc.h"
#include "riff/riff_chunk.h"

namespace {

// avih and idx1 flags the view sets: it has an index, and its chunk types
// are not to be trusted over that index's key flags.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kAviifNoTime = 0x100;
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kWaveFormatBytes = 14;
constexpr uint32_t kMaxSharedEmpties = 16;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

uint32_t Padded(uint32_t size) { return size + (size & 1); }

// The view's id of a chunk of stream `n`: "00dc", "01wb", ...
uint32_t ChunkId(uint32_t n, uint16_t type)
{
    const char digits[] = "0123456789abcdef";
    return MakeFourCC(digits[n >> 4 & 15], digits[n & 15], char(type & 0xFF), char(type >> 8));
}

// One idx1 entry of the view, in the order it lists them: the samples of
// both streams merged by their place in the file, each stream's palette
// changes before the frame they apply from.
struct Entry {
    uint32_t stream;
    uint32_t sample;        // the sample's number, for samples
    bool palette_change;
    uint64_t offset;
    uint32_t size;
    uint16_t type;
    bool key;
};

class EntryOrder {
public:
    explicit EntryOrder(const ClipStructure& clip) : clip_(clip) {}

    bool Next(Entry* entry)
    {
        bool have = false;
        for (uint32_t n = 0; n < clip_.stream_count; ++n) {
            Entry candidate;
            if (Peek(n, &candidate) && (!have || candidate.offset < entry->offset)) {
                *entry = candidate;
                have = true;
            }
        }
        if (!have)
            return false;
        if (entry->palette_change)
            ++next_change_[entry->stream];
        else
            ++next_sample_[entry->stream];
        return true;
    }

private:
    bool Peek(uint32_t n, Entry* entry) const
    {
        const ClipStream& stream = clip_.streams[n];
        uint32_t change = next_change_[n], sample = next_sample_[n];
        if (change < stream.palette_change_count && stream.palette_changes[change].frame <= sample) {
            const PaletteChange& c = stream.palette_changes[change];
            *entry = Entry{n, 0, true, c.offset, c.size, kTwoCCPaletteChange, false};
            return true;
        }
        if (sample >= stream.samples.Count())
            return false;
        const Sample& s = stream.samples[sample];
        *entry = Entry{n, sample, false, s.offset, s.size, s.type, s.key != 0};
        return true;
    }

    const ClipStructure& clip_;
    uint32_t next_sample_[kClipStreams] = {};
    uint32_t next_change_[kClipStreams] = {};
};

bool Wanted(const SampleRange& range, uint32_t sample)
{
    return sample >= range.first && sample - range.first < range.count;
}

// Lengths, sample sizes and buffer sizes of one stream as the view holds it.
struct StreamFacts {
    uint32_t chunks = 0;
    uint64_t bytes = 0;
    uint32_t largest = 0;
};

void WriteMainHeader(uint8_t* avih, const ClipStructure& clip, const StreamFacts* facts, uint32_t largest)
{
    memset(avih, 0, kMainHeaderBytes);
    Put32(avih, Le32(clip.main_header));             // dwMicroSecPerFrame
    Put32(avih + 4, Le32(clip.main_header + 4));     // dwMaxBytesPerSec
    Put32(avih + 12, kAvifHasIndex);
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        if (clip.streams[n].IsVideo()) {
            Put32(avih + 16, clip.streams[n].samples.Count());
            break;
        }
    }
    Put32(avih + 24, clip.stream_count);
    Put32(avih + 28, largest);
    Put32(avih + 32, Le32(clip.main_header + 32));   // dwWidth
    Put32(avih + 36, Le32(clip.main_header + 36));   // dwHeight
    (void)facts;
}

// strh as the view holds the stream: starting at 0, its length what the
// view lists, one chunk a frame for video, rcFrame from the format's size.
void WriteStreamHeader(uint8_t* strh, const ClipStream& stream, const StreamFacts& facts)
{
    memcpy(strh, stream.header, kStreamHeaderBytes);
    uint32_t scale = Le32(stream.header + 20), rate = Le32(stream.header + 24);
    Put32(strh + 16, 0);                              // dwInitialFrames
    Put32(strh + 20, scale ? scale : 1);
    Put32(strh + 24, rate ? rate : 1);
    Put32(strh + 28, 0);                              // dwStart
    Put32(strh + 36, facts.largest);                  // dwSuggestedBufferSize
    uint32_t sample_size = Le32(stream.header + 44);
    uint32_t length = facts.chunks;
    if (stream.IsVideo()) {
        sample_size = 0;
        int32_t width = 0, height = 0;
        if (stream.format.Count() >= kBitmapInfoHeaderBytes) {
            width = int32_t(Le32(stream.format.begin() + 4));
            height = int32_t(Le32(stream.format.begin() + 8));
        }
        height = height < 0 ? -height : height;
        memset(strh + 48, 0, 8);
        Put16(strh + 52, uint16_t(width > 0x7FFF ? 0x7FFF : width < 0 ? 0 : width));
        Put16(strh + 54, uint16_t(height > 0x7FFF ? 0x7FFF : height));
    } else if (stream.Type() == kFourCCAuds && stream.format.Count() >= kWaveFormatBytes) {
        sample_size = Le16(stream.format.begin() + 12);   // nBlockAlign
    }
    if (sample_size != 0)
        length = uint32_t(facts.bytes / sample_size);
    Put32(strh + 32, length);
    Put32(strh + 44, sample_size);
}

}  // namespace

bool CanonicalView::Build(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], uint32_t limit)
{
    if (Lay(clip, wanted, false) && size_ <= limit)
        return true;
    return Lay(clip, wanted, true) && size_ <= limit;
}

bool CanonicalView::Lay(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], bool sparse)
{
    sparse_ = sparse;
    head_.Clear();
    chunks_.Clear();
    index_.Clear();

    // First pass: what each stream holds, how many entries and chunks.
    StreamFacts facts[kClipStreams];
    uint32_t entries = 0;
    uint64_t movi_bytes = 4;
    uint32_t largest = 0;
    struct Empty {
        uint32_t id;
        uint32_t chunk;
    } empties[kMaxSharedEmpties];
    uint32_t empty_count = 0;
    {
        EntryOrder order(clip);
        Entry e;
        while (order.Next(&e)) {
            ++entries;
            bool real = e.palette_change || !sparse || Wanted(wanted[e.stream], e.sample);
            uint32_t id = ChunkId(e.stream, e.type);
            if (real) {
                movi_bytes += kChunkHeaderBytes + Padded(e.size);
                if (!e.palette_change) {
                    facts[e.stream].bytes += e.size;
                    if (e.size > facts[e.stream].largest)
                        facts[e.stream].largest = e.size;
                    if (e.size > largest)
                        largest = e.size;
                }
            } else {
                uint32_t i = 0;
                while (i < empty_count && empties[i].id != id)
                    ++i;
                if (i == empty_count) {
                    if (empty_count == kMaxSharedEmpties)
                        return false;
                    empties[empty_count++] = Empty{id, 0};
                    movi_bytes += kChunkHeaderBytes;
                }
            }
            if (!e.palette_change)
                ++facts[e.stream].chunks;
            if (movi_bytes > kMaxViewBytes)
                return false;
        }
    }

    // The headers.
    uint32_t head_bytes = kRiffHeaderBytes + 12 + 8 + kMainHeaderBytes;
    for (uint32_t n = 0; n < clip.stream_count; ++n)
        head_bytes += 12 + 8 + kStreamHeaderBytes + 8 + Padded(clip.streams[n].format.Count());
    head_bytes += 12;
    uint64_t index_bytes = 8 + uint64_t(entries) * 16;
    uint64_t total = uint64_t(head_bytes) - 4 + movi_bytes + index_bytes;
    if (total > kMaxViewBytes || !head_.Resize(head_bytes) || !index_.Resize(uint32_t(index_bytes)))
        return false;
    size_ = uint32_t(total);
    index_offset_ = uint32_t(total - index_bytes);

    uint8_t* h = head_.begin();
    memset(h, 0, head_bytes);
    uint32_t hdrl_bytes = head_bytes - kRiffHeaderBytes - 12 - 8;
    Put32(h, kFourCCRiff);
    Put32(h + 4, size_ - 8);
    Put32(h + 8, kFourCCAvi);
    Put32(h + 12, kFourCCList);
    Put32(h + 16, hdrl_bytes);
    Put32(h + 20, kFourCCHdrl);
    Put32(h + 24, kFourCCAvih);
    Put32(h + 28, kMainHeaderBytes);
    WriteMainHeader(h + 32, clip, facts, largest);
    uint32_t at = 32 + kMainHeaderBytes;
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const ClipStream& stream = clip.streams[n];
        uint32_t format_bytes = stream.format.Count();
        Put32(h + at, kFourCCList);
        Put32(h + at + 4, 4 + 8 + kStreamHeaderBytes + 8 + Padded(format_bytes));
        Put32(h + at + 8, kFourCCStrl);
        Put32(h + at + 12, kFourCCStrh);
        Put32(h + at + 16, kStreamHeaderBytes);
        WriteStreamHeader(h + at + 20, stream, facts[n]);
        at += 20 + kStreamHeaderBytes;
        Put32(h + at, kFourCCStrf);
        Put32(h + at + 4, format_bytes);
        memcpy(h + at + 8, stream.format.begin(), format_bytes);
        at += 8 + Padded(format_bytes);
    }
    Put32(h + at, kFourCCList);
    Put32(h + at + 4, uint32_t(movi_bytes));
    Put32(h + at + 8, kFourCCMovi);
    uint32_t movi_type = at + 8;

    // Second pass: the chunks and their index entries. The first entry's
    // chunk comes first in movi, since the reader takes the index's base
    // from it; in a sparse view the shared empty chunks follow it.
    uint8_t* idx = index_.begin();
    Put32(idx, kFourCCIdx1);
    Put32(idx + 4, uint32_t(index_bytes - 8));
    uint32_t view_at = movi_type + 4;
    uint32_t empties_placed = 0;
    EntryOrder order(clip);
    Entry e;
    for (uint32_t i = 0; order.Next(&e); ++i) {
        bool real = e.palette_change || !sparse || Wanted(wanted[e.stream], e.sample);
        uint32_t id = ChunkId(e.stream, e.type);
        uint32_t chunk_offset;
        if (real) {
            if (!chunks_.Append(ViewChunk{e.offset, view_at, id, e.size, 0}))
                return false;
            chunk_offset = view_at;
            view_at += kChunkHeaderBytes + Padded(e.size);
        } else {
            uint32_t k = 0;
            while (empties[k].id != id)
                ++k;
            if (k >= empties_placed) {
                // Empty chunks are laid out in the order first used.
                Empty placed = empties[k];
                empties[k] = empties[empties_placed];
                empties[empties_placed] = placed;
                k = empties_placed++;
                empties[k].chunk = view_at;
                if (!chunks_.Append(ViewChunk{0, view_at, id, 0, 0}))
                    return false;
                view_at += kChunkHeaderBytes;
            }
            chunk_offset = empties[k].chunk;
        }
        uint8_t* entry = idx + 8 + uint64_t(i) * 16;
        Put32(entry, id);
        Put32(entry + 4, e.palette_change ? kAviifNoTime : e.key ? kAviifKeyFrame : 0);
        Put32(entry + 8, chunk_offset - movi_type);
        Put32(entry + 12, e.size * real);
    }
    return view_at == index_offset_;
}

uint32_t CanonicalView::ReadChunkPart(const ViewChunk& chunk, uint32_t within, uint8_t* out, uint32_t count,
                                      ByteSource& file) const
{
    uint8_t header[kChunkHeaderBytes];
    Put32(header, chunk.id);
    Put32(header + 4, chunk.size);
    uint32_t copied = 0;
    if (within < kChunkHeaderBytes) {
        uint32_t n = kChunkHeaderBytes - within < count ? kChunkHeaderBytes - within : count;
        memcpy(out, header + within, n);
        copied = n;
        within += n;
    }
    uint32_t data_end = kChunkHeaderBytes + chunk.size;
    if (copied < count && within < data_end) {
        uint32_t n = data_end - within < count - copied ? data_end - within : count - copied;
        uint32_t got = file.Read(chunk.file_offset + (within - kChunkHeaderBytes), out + copied, n);
        copied += got;
        within += got;
        if (got < n)
            return copied;
    }
    if (copied < count && within < kChunkHeaderBytes + Padded(chunk.size)) {
        out[copied++] = 0;
    }
    return copied;
}

uint32_t CanonicalView::Read(uint32_t offset, void* out, uint32_t count, ByteSource& file) const
{
    uint8_t* to = static_cast<uint8_t*>(out);
    uint32_t copied = 0;
    while (copied < count && offset < size_) {
        uint32_t want = count - copied;
        uint32_t got;
        if (offset < head_.Count()) {
            got = head_.Count() - offset < want ? head_.Count() - offset : want;
            memcpy(to + copied, head_.begin() + offset, got);
        } else if (offset >= index_offset_) {
            uint32_t within = offset - index_offset_;
            got = index_.Count() - within < want ? index_.Count() - within : want;
            memcpy(to + copied, index_.begin() + within, got);
        } else {
            // The last chunk that begins at or before the offset.
            uint32_t low = 0, high = chunks_.Count();
            while (high - low > 1) {
                uint32_t middle = low + (high - low) / 2;
                if (chunks_[middle].view_offset <= offset)
                    low = middle;
                else
                    high = middle;
            }
            const ViewChunk& chunk = chunks_[low];
            got = ReadChunkPart(chunk, offset - chunk.view_offset, to + copied, want, file);
            if (got == 0)
                return copied;
        }
        copied += got;
        offset += got;
    }
    return copied;
}
