#include "riff/canonical_view.h"

#include <string.h>

#include <algorithm>

#include "riff/fourcc.h"
#include "riff/little_endian.h"
#include "riff/riff_chunk.h"

namespace {

// avih and idx1 flags the view sets: it has an index, and no chunk type is
// to be trusted over that index's key flags.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kAviifNoTime = 0x100;
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kWaveFormatBytes = 14;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kMaxSharedEmpties = 16;

// An entry's ref: the sample's (or palette change's) number in its stream,
// the stream, and whether it is a palette change or, in a sparse view, a
// sample listed as the shared empty chunk.
constexpr uint32_t kRefIndex = (1u << 28) - 1;
constexpr uint32_t kRefStream = 1u << 28;
constexpr uint32_t kRefPaletteChange = 1u << 29;
constexpr uint32_t kRefEmpty = 1u << 30;

uint32_t Padded(uint32_t size) { return size + (size & 1); }

// The two digits of stream n's chunk ids, "00", "01".
uint16_t StreamDigits(uint32_t n)
{
    const char digits[] = "0123456789abcdef";
    return MakeTwoCC(digits[n >> 4 & 15], digits[n & 15]);
}

// The view's idx1 entries in the order it lists them: the samples of both
// streams merged by their place in the file, each stream's palette changes
// before the frame they apply from.
class EntryOrder {
public:
    EntryOrder(const GrowableArray<Sample>* samples, const uint32_t* listed,
               const PaletteChange (*changes)[kMaxPaletteChanges], const uint32_t* change_counts, uint32_t streams)
        : samples_(samples), listed_(listed), changes_(changes), change_counts_(change_counts), streams_(streams)
    {
    }

    // The next entry's ref and the file offset it is ordered by.
    bool Next(uint32_t* ref)
    {
        bool have = false;
        uint64_t best = 0;
        for (uint32_t n = 0; n < streams_; ++n) {
            uint32_t candidate;
            uint64_t offset;
            if (Peek(n, &candidate, &offset) && (!have || offset < best)) {
                *ref = candidate;
                best = offset;
                have = true;
            }
        }
        if (!have)
            return false;
        uint32_t n = (*ref & kRefStream) ? 1 : 0;
        if (*ref & kRefPaletteChange)
            ++next_change_[n];
        else
            ++next_sample_[n];
        return true;
    }

private:
    bool Peek(uint32_t n, uint32_t* ref, uint64_t* offset) const
    {
        uint32_t stream = n ? kRefStream : 0;
        uint32_t change = next_change_[n], sample = next_sample_[n];
        if (change < change_counts_[n] && changes_[n][change].frame <= sample) {
            *ref = change | stream | kRefPaletteChange;
            *offset = changes_[n][change].offset;
            return true;
        }
        if (sample >= listed_[n])
            return false;
        *ref = sample | stream;
        *offset = samples_[n][sample].offset;
        return true;
    }

    const GrowableArray<Sample>* samples_;
    const uint32_t* listed_;
    const PaletteChange (*changes_)[kMaxPaletteChanges];
    const uint32_t* change_counts_;
    uint32_t streams_;
    uint32_t next_sample_[kClipStreams] = {};
    uint32_t next_change_[kClipStreams] = {};
};

bool Wanted(const SampleRange& range, uint32_t sample)
{
    return sample >= range.first && sample - range.first < range.count;
}

// What one stream of the view holds: its samples, and the bytes and the
// largest chunk of those that keep their data.
struct StreamFacts {
    uint32_t samples = 0;
    uint64_t bytes = 0;
    uint32_t largest = 0;
};

void WriteMainHeader(uint8_t* avih, const ClipStructure& clip, uint32_t video_frames, uint32_t largest)
{
    memset(avih, 0, kMainHeaderBytes);
    Put32(avih, Le32(clip.main_header));             // dwMicroSecPerFrame
    Put32(avih + 4, Le32(clip.main_header + 4));     // dwMaxBytesPerSec
    Put32(avih + 12, kAvifHasIndex);
    Put32(avih + 16, video_frames);                  // dwTotalFrames
    Put32(avih + 24, clip.stream_count);
    Put32(avih + 28, largest);
    Put32(avih + 32, Le32(clip.main_header + 32));   // dwWidth
    Put32(avih + 36, Le32(clip.main_header + 36));   // dwHeight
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
    uint32_t length = facts.samples;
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

uint32_t CanonicalView::ChunkIdOf(uint32_t ref) const
{
    uint32_t n = (ref & kRefStream) ? 1 : 0;
    uint16_t type = (ref & kRefPaletteChange) ? kTwoCCPaletteChange : samples_[n][ref & kRefIndex].type;
    return uint32_t(chunk_ids_[n]) | uint32_t(type) << 16;
}

uint32_t CanonicalView::DataSizeOf(uint32_t ref) const
{
    if (ref & kRefEmpty)
        return 0;
    uint32_t n = (ref & kRefStream) ? 1 : 0;
    return (ref & kRefPaletteChange) ? palette_changes_[n][ref & kRefIndex].size : samples_[n][ref & kRefIndex].size;
}

uint64_t CanonicalView::FileOffsetOf(uint32_t ref) const
{
    uint32_t n = (ref & kRefStream) ? 1 : 0;
    return (ref & kRefPaletteChange) ? palette_changes_[n][ref & kRefIndex].offset
                                     : samples_[n][ref & kRefIndex].offset;
}

bool CanonicalView::Build(ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], uint32_t limit,
                          ViewExtent extent)
{
    stream_count_ = clip.stream_count;
    uint32_t change_counts[kClipStreams] = {};
    for (uint32_t n = 0; n < stream_count_; ++n) {
        samples_[n].Swap(clip.streams[n].samples);
        memcpy(palette_changes_[n], clip.streams[n].palette_changes, sizeof palette_changes_[n]);
        change_counts[n] = clip.streams[n].palette_change_count;
        chunk_ids_[n] = StreamDigits(n);
        listed_[n] = samples_[n].Count();
        if (extent == ViewExtent::kThroughWanted) {
            uint64_t through = uint64_t(wanted[n].first) + wanted[n].count;
            listed_[n] = uint32_t(std::min<uint64_t>(listed_[n], std::max<uint64_t>(through, 1)));
            while (change_counts[n] > 0 && palette_changes_[n][change_counts[n] - 1].frame >= listed_[n])
                --change_counts[n];
        }
    }

    // The headers, whose size depends on the formats alone.
    uint32_t head_bytes = kRiffHeaderBytes + 12 + 8 + kMainHeaderBytes;
    for (uint32_t n = 0; n < stream_count_; ++n)
        head_bytes += 12 + 8 + kStreamHeaderBytes + 8 + Padded(clip.streams[n].format.Count());
    head_bytes += 12;
    movi_type_ = head_bytes - 4;

    // The entries and where their chunks go: every chunk in turn, or in a
    // sparse view the wanted ones, with the others sharing one empty chunk
    // a chunk id. The first entry's chunk comes first in movi, since the
    // reader takes the index's base from it.
    StreamFacts facts[kClipStreams];
    uint32_t largest = 0;
    bool fits = false;
    for (int attempt = 0; attempt < 2 && !fits; ++attempt) {
        sparse_ = attempt == 1;
        entries_.Clear();
        movi_.Clear();
        for (StreamFacts& f : facts)
            f = StreamFacts{};
        largest = 0;
        struct Empty {
            uint32_t id;
            uint32_t chunk;
        } empties[kMaxSharedEmpties];
        uint32_t empty_count = 0;
        uint64_t view_at = movi_type_ + 4;
        uint32_t total = 0;
        for (uint32_t n = 0; n < stream_count_; ++n)
            total += listed_[n] + change_counts[n];
        if (!entries_.Reserve(total))
            return false;
        EntryOrder order(samples_, listed_, palette_changes_, change_counts, stream_count_);
        uint32_t ref;
        bool failed = false;
        while (order.Next(&ref) && !failed) {
            uint32_t n = (ref & kRefStream) ? 1 : 0;
            bool change = (ref & kRefPaletteChange) != 0;
            bool real = change || !sparse_ || Wanted(wanted[n], ref & kRefIndex);
            if (!change)
                ++facts[n].samples;
            uint32_t chunk;
            if (real) {
                uint32_t size = DataSizeOf(ref);
                chunk = uint32_t(view_at);
                view_at += kChunkHeaderBytes + Padded(size);
                if (!change) {
                    facts[n].bytes += size;
                    if (size > facts[n].largest)
                        facts[n].largest = size;
                    if (size > largest)
                        largest = size;
                }
                failed = sparse_ && !movi_.Append(Entry{ref, chunk});
            } else {
                uint32_t id = ChunkIdOf(ref);
                uint32_t k = 0;
                while (k < empty_count && empties[k].id != id)
                    ++k;
                if (k == empty_count) {
                    if (empty_count == kMaxSharedEmpties)
                        return false;
                    empties[empty_count++] = Empty{id, uint32_t(view_at)};
                    failed = !movi_.Append(Entry{ref | kRefEmpty, uint32_t(view_at)});
                    view_at += kChunkHeaderBytes;
                }
                chunk = empties[k].chunk;
                ref |= kRefEmpty;
            }
            entries_.Append(Entry{ref, chunk});
            if (view_at > limit)
                break;
        }
        if (failed)
            return false;
        uint64_t index_bytes = 8 + uint64_t(entries_.Count()) * kIndexEntryBytes;
        fits = entries_.Count() == total && view_at + index_bytes <= limit;
        index_offset_ = uint32_t(view_at);
        size_ = uint32_t(fits ? view_at + index_bytes : 0);
    }
    if (!fits || !head_.Resize(head_bytes))
        return false;

    uint8_t* h = head_.begin();
    memset(h, 0, head_bytes);
    Put32(h, kFourCCRiff);
    Put32(h + 4, size_ - 8);
    Put32(h + 8, kFourCCAvi);
    Put32(h + 12, kFourCCList);
    Put32(h + 16, head_bytes - kRiffHeaderBytes - 12 - 8);
    Put32(h + 20, kFourCCHdrl);
    Put32(h + 24, kFourCCAvih);
    Put32(h + 28, kMainHeaderBytes);
    uint32_t video_frames = 0;
    for (uint32_t n = 0; n < stream_count_ && !video_frames; ++n)
        if (clip.streams[n].IsVideo())
            video_frames = facts[n].samples;
    WriteMainHeader(h + 32, clip, video_frames, largest);
    uint32_t at = 32 + kMainHeaderBytes;
    for (uint32_t n = 0; n < stream_count_; ++n) {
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
    Put32(h + at + 4, index_offset_ - movi_type_);
    Put32(h + at + 8, kFourCCMovi);
    return true;
}

void CanonicalView::Drop()
{
    for (GrowableArray<Sample>& samples : samples_)
        GrowableArray<Sample>().Swap(samples);
    GrowableArray<uint8_t>().Swap(head_);
    GrowableArray<Entry>().Swap(entries_);
    GrowableArray<Entry>().Swap(movi_);
    size_ = 0;
}

void CanonicalView::IndexEntryBytes(uint32_t i, uint8_t* out) const
{
    const Entry& e = entries_[i];
    uint32_t n = (e.ref & kRefStream) ? 1 : 0;
    uint32_t index = e.ref & kRefIndex;
    uint32_t id, flags, size;
    if (e.ref & kRefPaletteChange) {
        id = uint32_t(chunk_ids_[n]) | uint32_t(kTwoCCPaletteChange) << 16;
        flags = kAviifNoTime;
        size = palette_changes_[n][index].size;
    } else {
        const Sample& sample = samples_[n][index];
        id = uint32_t(chunk_ids_[n]) | uint32_t(sample.type) << 16;
        flags = sample.key ? kAviifKeyFrame : 0;
        size = sample.size;
    }
    Put32(out, id);
    Put32(out + 4, flags);
    Put32(out + 8, e.chunk - movi_type_);
    Put32(out + 12, (e.ref & kRefEmpty) ? 0 : size);
}

uint32_t CanonicalView::ReadChunkPart(uint32_t ref, uint32_t within, uint8_t* out, uint32_t count,
                                      ByteSource& file) const
{
    uint32_t size = DataSizeOf(ref);
    uint32_t copied = 0;
    if (within < kChunkHeaderBytes) {
        uint8_t header[kChunkHeaderBytes];
        Put32(header, ChunkIdOf(ref));
        Put32(header + 4, size);
        uint32_t n = kChunkHeaderBytes - within < count ? kChunkHeaderBytes - within : count;
        memcpy(out, header + within, n);
        copied = n;
        within += n;
    }
    uint32_t data_end = kChunkHeaderBytes + size;
    if (copied < count && within < data_end) {
        uint32_t n = data_end - within < count - copied ? data_end - within : count - copied;
        uint32_t got = file.Read(FileOffsetOf(ref) + (within - kChunkHeaderBytes), out + copied, n);
        copied += got;
        within += got;
        if (got < n)
            return copied;
    }
    if (copied < count && within < kChunkHeaderBytes + Padded(size))
        out[copied++] = 0;
    return copied;
}

// The chunk that holds `offset`: the last one that begins at or before it.
uint32_t CanonicalView::ReadMovi(uint32_t offset, uint8_t* out, uint32_t count, ByteSource& file) const
{
    const GrowableArray<Entry>& chunks = sparse_ ? movi_ : entries_;
    uint32_t low = 0, high = chunks.Count();
    if (high == 0)
        return 0;
    while (high - low > 1) {
        uint32_t middle = low + (high - low) / 2;
        if (chunks[middle].chunk <= offset)
            low = middle;
        else
            high = middle;
    }
    return ReadChunkPart(chunks[low].ref, offset - chunks[low].chunk, out, count, file);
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
        } else if (offset < index_offset_) {
            got = ReadMovi(offset, to + copied, want, file);
            if (got == 0)
                return copied;
        } else if ((offset - index_offset_) % kIndexEntryBytes == 8 && want >= kIndexEntryBytes) {
            // idx1, made as it is read: whole entries straight into the
            // reader's buffer, the reader asks for thousands at a time.
            uint32_t first = (offset - index_offset_ - 8) / kIndexEntryBytes;
            uint32_t entries = want / kIndexEntryBytes;
            if (entries > entries_.Count() - first)
                entries = entries_.Count() - first;
            for (uint32_t i = 0; i < entries; ++i)
                IndexEntryBytes(first + i, to + copied + i * kIndexEntryBytes);
            got = entries * kIndexEntryBytes;
        } else {
            uint32_t within = offset - index_offset_;
            uint8_t bytes[kIndexEntryBytes];
            uint32_t part;
            if (within < 8) {
                Put32(bytes, kFourCCIdx1);
                Put32(bytes + 4, entries_.Count() * kIndexEntryBytes);
                part = within;
                got = 8 - within;
            } else {
                IndexEntryBytes((within - 8) / kIndexEntryBytes, bytes);
                part = (within - 8) % kIndexEntryBytes;
                got = kIndexEntryBytes - part;
            }
            if (got > want)
                got = want;
            memcpy(to + copied, bytes + part, got);
        }
        copied += got;
        offset += got;
    }
    return copied;
}
