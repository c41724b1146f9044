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
// strh dwFlags: the stream has palette changes, which the view never lists.
constexpr uint32_t kAvisfVideoPalChanges = 0x10000;
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kWaveFormatBytes = 14;
constexpr uint32_t kIndexEntryBytes = 16;
// AVIPALCHANGE: bFirstEntry, bNumEntries (0 for 256), wFlags, then
// PALETTEENTRYs of red, green, blue and flags.
constexpr uint32_t kPaletteChangeHeaderBytes = 4;
constexpr uint32_t kMaxColours = 256;
constexpr uint32_t kMaxPaletteChangeBytes = kPaletteChangeHeaderBytes + 4 * kMaxColours;

// An entry's ref: the sample's number in its stream, the view's stream, and
// in a sparse view whether it is listed as the shared empty chunk.
constexpr uint32_t kRefIndex = (1u << 28) - 1;
constexpr uint32_t kRefStream = 1u << 28;
constexpr uint32_t kRefEmpty = 1u << 30;
static_assert(kMaxStreamSamples <= kRefIndex, "a sample number fits its ref");

// RIFF chunks start at even offsets: a 5-byte chunk takes 6 bytes, while its size field still says
// 5.
uint32_t Padded(uint32_t size) { return size + (size & 1); }

bool CopyBytes(const GrowableArray<uint8_t>& from, GrowableArray<uint8_t>* to)
{
    if (!to->Resize(from.Count()))
        return false;
    // An empty array may have no buffer, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (from.Count() != 0)
        memcpy(to->begin(), from.begin(), from.Count());
    return true;
}

// One bit holds the stream, so a ref can tell only streams 0 and 1 apart.
uint32_t StreamOfRef(uint32_t ref) { return (ref & kRefStream) ? 1 : 0; }

// The two digits of stream n's chunk ids, "00", "01".
uint16_t StreamDigits(uint32_t n)
{
    const char digits[] = "0123456789abcdef";
    return MakeTwoCC(digits[n >> 4 & 15], digits[n & 15]);
}

// Where a video format's colour table lies and how many entries the format
// holds of it: biClrUsed, or for 8 bits or fewer the depth's full table,
// at most 256. False for a format without a whole header.
bool ColourTable(const uint8_t* format, uint32_t bytes, uint32_t* table, uint32_t* entries)
{
    if (bytes < kBitmapInfoHeaderBytes)
        return false;
    // The three fields are biSize, biBitCount and biClrUsed, at their offsets in a
    // BITMAPINFOHEADER.
    uint32_t header = Le32(format);
    uint16_t bits = Le16(format + 14);
    uint32_t used = Le32(format + 32);
    if (header < kBitmapInfoHeaderBytes || header > bytes)
        return false;
    // An 8-bit format with biClrUsed 0 wants 256 entries, a 24-bit one none. The result is then
    // cut to what the bytes after the header hold, so that writes into the table stay inside the
    // format.
    uint32_t wanted = used != 0 ? used : bits >= 1 && bits <= 8 ? 1u << bits : 0;
    if (wanted > kMaxColours)
        wanted = kMaxColours;
    uint32_t held = (bytes - header) / 4;
    *table = header;
    *entries = wanted < held ? wanted : held;
    return true;
}

// Writes one palette change into `table`, when the chunk at the change is
// the stream's palette change of its size, and raises `end` past the last
// entry it sets. Mirrors the 'pc' case of avi_read_packet (ffmpeg's
// avidec.c): a chunk of more than 256 entries is no palette change; the
// entries run from bFirstEntry to bFirstEntry + bNumEntries - 1 counted
// modulo 256, so that a count of 0 from entry 0 sets all 256 and a run past
// entry 255 sets none; entries past the depth's `limit` (16 at 4 bits) are
// dropped, as no pixel names them. Entries the chunk does not hold are left
// as they were, where ffmpeg would read the bytes after the chunk.
void ApplyPaletteChange(ByteSource& file, const PaletteChange& change, uint32_t stream_number, uint8_t* table,
                        uint32_t limit, uint32_t* end)
{
    uint8_t chunk[kChunkHeaderBytes + kMaxPaletteChangeBytes];
    if (change.offset < kChunkHeaderBytes || change.size < kPaletteChangeHeaderBytes ||
        change.size > kMaxPaletteChangeBytes)
        return;
    uint32_t got = file.Read(change.offset - kChunkHeaderBytes, chunk, kChunkHeaderBytes + change.size);
    uint32_t id = Le32(chunk);
    if (got != kChunkHeaderBytes + change.size || StreamOfChunk(id) != int(stream_number) ||
        uint16_t(id >> 16) != kTwoCCPaletteChange || Le32(chunk + 4) != change.size)
        return;
    const uint8_t* p = chunk + kChunkHeaderBytes;
    uint32_t first = p[0], last = (first + p[1] + kMaxColours - 1) % kMaxColours;
    uint32_t held = (change.size - kPaletteChangeHeaderBytes) / 4;
    for (uint32_t e = first; e <= last && e < limit && e - first < held; ++e) {
        const uint8_t* entry = p + kPaletteChangeHeaderBytes + 4 * (e - first);
        uint8_t* quad = table + 4 * e;
        quad[0] = entry[2];
        quad[1] = entry[1];
        quad[2] = entry[0];
        quad[3] = 0;
        if (e + 1 > *end)
            *end = e + 1;
    }
}

// The last sample of `range` that the stream holds, 0 for none: a range may
// run to the end of a stream, or past it.
uint32_t LastWanted(const SampleRange& range, uint32_t samples)
{
    if (range.count == 0 || samples == 0)
        return 0;
    uint64_t last = uint64_t(range.first) + (range.count - 1);
    return last < samples ? uint32_t(last) : samples - 1;
}

// The view's idx1 entries in the order it lists them: the samples of its
// streams merged by their place in the file.
class EntryOrder {
public:
    EntryOrder(const GrowableArray<Sample>* const* samples, const uint32_t* listed, uint32_t streams)
        : samples_(samples), listed_(listed), streams_(streams)
    {
    }

    bool Next(uint32_t* ref)
    {
        if (streams_ == 1) {
            // One stream: its listed samples in turn, the common case of long clips.
            if (next_[0] >= listed_[0])
                return false;
            *ref = next_[0]++;
            return true;
        }
        bool have = false;
        uint64_t best = 0;
        for (uint32_t n = 0; n < streams_; ++n) {
            uint32_t sample = next_[n];
            if (sample >= listed_[n])
                continue;
            uint64_t offset = (*samples_[n])[sample].offset;
            if (!have || offset < best) {
                *ref = sample | (n ? kRefStream : 0);
                best = offset;
                have = true;
            }
        }
        if (have)
            ++next_[StreamOfRef(*ref)];
        return have;
    }

private:
    const GrowableArray<Sample>* const* samples_;
    // How many samples of each stream take part, counted from its first.
    const uint32_t* listed_;
    uint32_t streams_;
    uint32_t next_[kClipStreams] = {};
};

bool Wanted(const SampleRange& range, uint32_t sample)
{
    // Subtracting after the first test avoids first + count, which could overflow. With first 10
    // and count 5, samples 10 to 14 are wanted; with count 0, none.
    return sample >= range.first && sample - range.first < range.count;
}

// What one stream of the view holds: its samples, and the bytes and the
// largest chunk of those that keep their data.
struct StreamFacts {
    // Counts the samples listed as the empty chunk too, unlike bytes and largest.
    uint32_t samples = 0;
    uint64_t bytes = 0;
    uint32_t largest = 0;
};

void WriteMainHeader(uint8_t* avih, const ClipStructure& clip, uint32_t streams, uint32_t video_frames,
                     uint32_t largest)
{
    // Fields not set below stay 0, among them dwPaddingGranularity and dwInitialFrames; the file's
    // own flags are not carried over.
    memset(avih, 0, kMainHeaderBytes);
    Put32(avih, Le32(clip.main_header));             // dwMicroSecPerFrame
    Put32(avih + 4, Le32(clip.main_header + 4));     // dwMaxBytesPerSec
    Put32(avih + 12, kAvifHasIndex);
    Put32(avih + 16, video_frames);                  // dwTotalFrames
    Put32(avih + 24, streams);
    Put32(avih + 28, largest);
    Put32(avih + 32, Le32(clip.main_header + 32));   // dwWidth
    Put32(avih + 36, Le32(clip.main_header + 36));   // dwHeight
}

// strh as the view holds the stream: starting at 0, its length what the
// view lists, one chunk a frame for video, no palette changes, rcFrame from
// the format's size.
void WriteStreamHeader(uint8_t* strh, const ClipStream& stream, const GrowableArray<uint8_t>& format,
                       const StreamFacts& facts)
{
    memcpy(strh, stream.header, kStreamHeaderBytes);
    uint32_t scale = Le32(stream.header + 20), rate = Le32(stream.header + 24);
    Put32(strh + 16, 0);                              // dwInitialFrames
    // A 0 in dwScale or dwRate becomes 1, since readers divide one by the other.
    Put32(strh + 20, scale ? scale : 1);
    Put32(strh + 24, rate ? rate : 1);
    Put32(strh + 28, 0);                              // dwStart
    Put32(strh + 36, facts.largest);                  // dwSuggestedBufferSize
    uint32_t sample_size = Le32(stream.header + 44);
    uint32_t length = facts.samples;
    if (stream.IsVideo()) {
        // A dwSampleSize of 0 means one sample a chunk, so the length stays the number of samples
        // listed.
        sample_size = 0;
        Put32(strh + 8, Le32(stream.header + 8) & ~kAvisfVideoPalChanges);
        // ViewListsStream: a video format holds a whole header.
        int64_t width = int32_t(Le32(format.begin() + 4));
        int64_t height = int32_t(Le32(format.begin() + 8));
        height = height < 0 ? -height : height;
        memset(strh + 48, 0, 8);
        // The right and bottom of rcFrame are signed 16-bit fields: a width of 70000 is written as
        // 32767, a negative one as 0.
        Put16(strh + 52, uint16_t(width > 0x7FFF ? 0x7FFF : width < 0 ? 0 : width));
        Put16(strh + 54, uint16_t(height > 0x7FFF ? 0x7FFF : height));
    } else if (stream.Type() == kFourCCAuds && format.Count() >= kWaveFormatBytes) {
        sample_size = Le16(format.begin() + 12);   // nBlockAlign
    }
    // With fixed-size samples the length is counted in blocks, not chunks: 8820 bytes at 4 bytes a
    // block give 2205. In a sparse view only the chunks that keep their data count towards it.
    if (sample_size != 0)
        length = uint32_t(facts.bytes / sample_size);
    Put32(strh + 32, length);
    Put32(strh + 44, sample_size);
}

}  // namespace

// Streams other than video are listed whatever their format. A video stream needs a whole header
// and, at 1 to 8 bits, the colour table that its header promises.
bool ViewListsStream(const ClipStream& stream)
{
    if (!stream.IsVideo())
        return true;
    const uint8_t* format = stream.format.begin();
    uint32_t bytes = stream.format.Count(), table, entries;
    if (!ColourTable(format, bytes, &table, &entries))
        return false;
    uint16_t bits = Le16(format + 14);
    if (bits < 1 || bits > 8)
        return true;
    uint32_t used = Le32(format + 32), depth = 1u << bits;
    // A biClrUsed above the depth's maximum counts as the maximum. At 8 bits with a 40-byte
    // header, biClrUsed 0 or 300 needs 256 colours, a format of 1064 bytes, and biClrUsed 16 needs
    // 104 bytes.
    uint32_t needed = used != 0 && used < depth ? used : depth;
    return (bytes - table) / 4 >= needed;
}

bool FormatAtFrame(ByteSource& file, const ClipStream& stream, uint32_t stream_number, uint32_t frame,
                   GrowableArray<uint8_t>* format)
{
    if (!CopyBytes(stream.format, format))
        return false;
    uint32_t table, entries;
    if (!ColourTable(format->begin(), format->Count(), &table, &entries) || entries == 0)
        return true;
    // The changes go into a whole table of the depth's entries: the
    // format's own colours as far as it holds them, black after them.
    uint16_t bits = Le16(format->begin() + 14);
    uint32_t limit = bits >= 1 && bits <= 8 ? 1u << bits : entries;
    uint32_t held = (format->Count() - table) / 4;
    uint8_t colours[4 * kMaxColours] = {};
    memcpy(colours, format->begin() + table, 4 * std::min(held, kMaxColours));
    uint32_t end = entries;
    for (const PaletteChange& change : stream.palette_changes)
        if (change.frame <= frame)
            ApplyPaletteChange(file, change, stream_number, colours, limit, &end);
    if (end > entries) {
        if (end > held && !format->Resize(table + 4 * end))
            return false;
        Put32(format->begin() + 32, end);  // biClrUsed
    }
    memcpy(format->begin() + table, colours, 4 * std::min(end, kMaxColours));
    return true;
}

const Sample& CanonicalView::SampleOf(uint32_t ref) const { return (*samples_[StreamOfRef(ref)])[ref & kRefIndex]; }

uint32_t CanonicalView::ChunkIdOf(uint32_t ref) const
{
    uint32_t n = StreamOfRef(ref);
    // Every entry that shares an empty chunk must carry the id written in that chunk's header,
    // even where its own sample has another type.
    if (ref & kRefEmpty)
        return empty_ids_[n];
    // The low half holds the stream's digits and the high half the sample's type, so stream 0 with
    // type dc reads "00dc" in the file.
    return uint32_t(chunk_ids_[n]) | uint32_t(SampleOf(ref).type) << 16;
}

uint32_t CanonicalView::DataSizeOf(uint32_t ref) const { return (ref & kRefEmpty) ? 0 : SampleOf(ref).size; }

// Swapping with empty locals frees the old tables on return. With size_ at 0, Read delivers
// nothing until a Build succeeds in laying out a view.
void CanonicalView::DropTables()
{
    GrowableArray<uint8_t> head;
    GrowableArray<Entry> entries, movi;
    head.Swap(head_);
    entries.Swap(entries_);
    movi.Swap(movi_);
    for (const GrowableArray<Sample>*& samples : samples_)
        samples = nullptr;
    stream_count_ = 0;
    movi_type_ = index_offset_ = size_ = 0;
    sparse_ = false;
}

// Lays the view out with the given limit and everything else as ViewLayout has it by default.
bool CanonicalView::Build(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], uint32_t limit)
{
    ViewLayout layout;
    layout.limit = limit;
    return Build(clip, wanted, layout);
}

bool CanonicalView::Build(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams],
                          const ViewLayout& layout)
{
    DropTables();
    // The streams the view lists, numbered anew, with the formats it gives them.
    const ClipStream* streams[kClipStreams] = {};
    SampleRange ranges[kClipStreams] = {};
    GrowableArray<uint8_t> formats[kClipStreams];
    for (uint32_t n = 0; n < clip.stream_count && n < kClipStreams; ++n) {
        const ClipStream& stream = clip.streams[n];
        if (!ViewListsStream(stream))
            continue;
        uint32_t v = stream_count_++;
        streams[v] = &stream;
        ranges[v] = wanted[n];
        samples_[v] = &stream.samples;
        listed_[v] = stream.samples.Count();
        if (layout.through_wanted) {
            uint64_t through = std::max<uint64_t>(uint64_t(wanted[n].first) + wanted[n].count, 1);
            listed_[v] = uint32_t(std::min<uint64_t>(listed_[v], through));
        }
        chunk_ids_[v] = StreamDigits(v);
        uint32_t last = LastWanted(wanted[n], stream.samples.Count());
        bool made = layout.palettes && stream.IsVideo()
                        ? FormatAtFrame(*layout.palettes, stream, n, last, &formats[v])
                        : CopyBytes(stream.format, &formats[v]);
        if (!made)
            return false;
    }
    if (stream_count_ == 0)
        return false;

    // The headers, whose size depends on the formats alone.
    uint32_t head_bytes = kRiffHeaderBytes + 12 + 8 + kMainHeaderBytes;
    for (uint32_t v = 0; v < stream_count_; ++v)
        head_bytes += 12 + 8 + kStreamHeaderBytes + 8 + Padded(formats[v].Count());
    head_bytes += 12;
    movi_type_ = head_bytes - 4;

    // The entries and where their chunks go: every chunk in turn, or in a
    // sparse view the wanted ones, with the others sharing one empty chunk
    // a stream. The first entry's chunk comes first in movi, since the
    // reader takes the index's base from it.
    StreamFacts facts[kClipStreams];
    uint32_t largest = 0;
    bool fits = false;
    uint32_t total = 0;
    for (uint32_t v = 0; v < stream_count_; ++v)
        total += listed_[v];
    if (!entries_.Reserve(total))
        return false;
    for (int attempt = layout.wanted_only ? 1 : 0; attempt < 2 && !fits; ++attempt) {
        sparse_ = attempt == 1;
        entries_.Clear();
        movi_.Clear();
        for (StreamFacts& f : facts)
            f = StreamFacts{};
        largest = 0;
        bool have_empty[kClipStreams] = {};
        uint32_t empty_chunk[kClipStreams] = {};
        uint64_t view_at = movi_type_ + 4;
        EntryOrder order(samples_, listed_, stream_count_);
        uint32_t ref = 0;
        bool failed = false;
        while (!failed && order.Next(&ref)) {
            uint32_t v = StreamOfRef(ref);
            ++facts[v].samples;
            uint32_t chunk;
            if (!sparse_ || Wanted(ranges[v], ref & kRefIndex)) {
                uint32_t size = DataSizeOf(ref);
                chunk = uint32_t(view_at);
                view_at += kChunkHeaderBytes + Padded(size);
                facts[v].bytes += size;
                if (size > facts[v].largest)
                    facts[v].largest = size;
                if (size > largest)
                    largest = size;
                failed = sparse_ && !movi_.Append(Entry{ref, chunk});
            } else {
                if (!have_empty[v]) {
                    have_empty[v] = true;
                    empty_chunk[v] = uint32_t(view_at);
                    empty_ids_[v] = uint32_t(chunk_ids_[v]) | uint32_t(SampleOf(ref).type) << 16;
                    failed = !movi_.Append(Entry{ref | kRefEmpty, uint32_t(view_at)});
                    view_at += kChunkHeaderBytes;
                }
                chunk = empty_chunk[v];
                ref |= kRefEmpty;
            }
            entries_.Append(Entry{ref, chunk});
            if (view_at > layout.limit)
                break;
        }
        if (failed)
            return false;
        uint64_t index_bytes = 8 + uint64_t(entries_.Count()) * kIndexEntryBytes;
        fits = entries_.Count() == total && view_at + index_bytes <= layout.limit;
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
    for (uint32_t v = 0; v < stream_count_ && !video_frames; ++v)
        if (streams[v]->IsVideo())
            video_frames = facts[v].samples;
    WriteMainHeader(h + 32, clip, stream_count_, video_frames, largest);
    uint32_t at = 32 + kMainHeaderBytes;
    for (uint32_t v = 0; v < stream_count_; ++v) {
        uint32_t format_bytes = formats[v].Count();
        Put32(h + at, kFourCCList);
        Put32(h + at + 4, 4 + 8 + kStreamHeaderBytes + 8 + Padded(format_bytes));
        Put32(h + at + 8, kFourCCStrl);
        Put32(h + at + 12, kFourCCStrh);
        Put32(h + at + 16, kStreamHeaderBytes);
        WriteStreamHeader(h + at + 20, *streams[v], formats[v], facts[v]);
        at += 20 + kStreamHeaderBytes;
        Put32(h + at, kFourCCStrf);
        Put32(h + at + 4, format_bytes);
        if (format_bytes)
            memcpy(h + at + 8, formats[v].begin(), format_bytes);
        at += 8 + Padded(format_bytes);
    }
    Put32(h + at, kFourCCList);
    Put32(h + at + 4, index_offset_ - movi_type_);
    Put32(h + at + 8, kFourCCMovi);
    return true;
}

void CanonicalView::IndexEntryBytes(uint32_t i, uint8_t* out) const
{
    const Entry& e = entries_[i];
    const Sample& sample = SampleOf(e.ref);
    Put32(out, ChunkIdOf(e.ref));
    // The flag is the sample's own, also for an entry that points to the empty chunk.
    Put32(out + 4, sample.key == kSampleKey ? kAviifKeyFrame : 0);
    Put32(out + 8, e.chunk - movi_type_);
    Put32(out + 12, DataSizeOf(e.ref));
}

// Delivers bytes of one chunk from position within, made up of header, data and padding in turn.
// For 5 bytes of data, within 6 and count 20, that is 2 header bytes, 5 of data and 1 of padding,
// 8 in all.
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
        uint32_t got = file.Read(SampleOf(ref).offset + (within - kChunkHeaderBytes), out + copied, n);
        copied += got;
        within += got;
        // A short read ends here, as padding would otherwise land in the place of missing data.
        // Read then asks again from the missing byte, gets 0 and stops.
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
    // The search needs chunks in ascending order, which entries_ lacks in a sparse view because
    // many entries share one offset.
    const GrowableArray<Entry>& chunks = sparse_ ? movi_ : entries_;
    uint32_t low = 0, high = chunks.Count();
    if (high == 0)
        return 0;
    // Throughout, chunk low begins at or before offset, and high is either the end or a chunk that
    // begins after it.
    while (high - low > 1) {
        uint32_t middle = low + (high - low) / 2;
        if (chunks[middle].chunk <= offset)
            low = middle;
        else
            high = middle;
    }
    return ReadChunkPart(chunks[low].ref, offset - chunks[low].chunk, out, count, file);
}

// Copies piece by piece, each turn serving one region, until count or the view's end is reached.
// Fewer bytes come back at the end of the view or when the file cannot deliver a chunk's data.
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
            // The buffer may reach beyond the index, so only the entries that are left are
            // written.
            if (entries > entries_.Count() - first)
                entries = entries_.Count() - first;
            for (uint32_t i = 0; i < entries; ++i)
                IndexEntryBytes(first + i, to + copied + i * kIndexEntryBytes);
            got = entries * kIndexEntryBytes;
        } else {
            // The index's own header, and entries wanted only in part, go through a small buffer.
            // At 30 bytes into idx1 this is entry 1 from its byte 6, 10 bytes; the next turn
            // starts at 40, on an entry boundary.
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
