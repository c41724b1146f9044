// The structure walk and the canonical view under libFuzzer, built natively
// with ASan and UBSan (scripts/fuzz.sh). Each input is a file: the walk must
// end within a bound on what it reads, find the same clip twice, and keep
// its samples inside the file; a walk that takes indexes for key flags only
// must find every sample behind its own chunk header, and the chunk checks
// must agree with the target's own reading of those headers. The view built
// from the walk, at the real limit and at a small one that makes it sparse,
// is read back in odd-sized pieces and must be a clip a strict reader takes,
// every chunk of it the file's own bytes at its sample's offset. A failed
// check prints what failed and aborts, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "riff/byte_source.h"
#include "riff/canonical_view.h"
#include "riff/chunk_check.h"
#include "riff/clip_structure.h"
#include "riff/frame_keys.h"
#include "reference_decoders.h"
#include "support/list_bounds.h"
#include "view_reader.h"

namespace {

// The walk's work is bounded by the file: it reads at most this many times
// the file's bytes plus a constant (as riff/clip_structure.h states), in at
// most this many calls a byte plus a constant.
constexpr uint64_t kReadBytesPerFileByte = 5;
constexpr uint64_t kReadBytesConstant = 64 * 1024;
constexpr uint64_t kReadCallsPerFileByte = 1;
constexpr uint64_t kReadCallsConstant = 4096;
// Every sample (and palette change) comes from a record of its own in the
// file: a chunk header or an index entry of at least 8 bytes.
constexpr uint64_t kFileBytesPerSample = 8;
// A chunk's data follows its header, inside the RIFF form.
constexpr uint64_t kFirstDataOffset = 12 + 8;
// Views past this size are not read back: the reader needs them whole in
// memory.
constexpr uint32_t kMaxReadBackBytes = 64u << 20;
constexpr uint32_t kKeyFrameFlag = 0x10;
constexpr uint16_t kPaletteChangeType = uint16_t('p' | 'c' << 8);
constexpr uint32_t kClrUsedAt = 32;  // biClrUsed in a BITMAPINFOHEADER

void Require(bool holds, const std::string& what)
{
    if (holds)
        return;
    fprintf(stderr, "walk fuzzer: %s\n", what.c_str());
    abort();
}

// The input as a file, counting what the walk reads of it.
class CountingByteSource : public ByteSource {
public:
    CountingByteSource(const uint8_t* data, size_t size) : bytes_(data, size) {}
    uint64_t Size() const override { return bytes_.Size(); }
    uint32_t Read(uint64_t offset, void* out, uint32_t count) override
    {
        uint32_t got = bytes_.Read(offset, out, count);
        ++calls_;
        read_ += got;
        return got;
    }
    uint64_t Calls() const { return calls_; }
    uint64_t BytesRead() const { return read_; }

private:
    MemoryByteSource bytes_;
    uint64_t calls_ = 0;
    uint64_t read_ = 0;
};

// Walks the input, checking that the walk's work stays within its bound.
bool WalkBounded(const uint8_t* data, size_t size, ClipStructure* clip, IndexUse use = IndexUse::kSamples)
{
    CountingByteSource source(data, size);
    bool walked = ReadClipStructure(source, clip, use);
    if (getenv("WALK_FUZZ_COST"))
        fprintf(stderr, "walk cost: %zu bytes, %llu read in %llu calls, %.2f x\n", size,
                (unsigned long long)source.BytesRead(), (unsigned long long)source.Calls(),
                size ? double(source.BytesRead()) / double(size) : 0.0);
    Require(source.BytesRead() <= kReadBytesPerFileByte * size + kReadBytesConstant,
            "the walk read " + std::to_string(source.BytesRead()) + " bytes of a file of " + std::to_string(size));
    Require(source.Calls() <= kReadCallsPerFileByte * size + kReadCallsConstant,
            "the walk made " + std::to_string(source.Calls()) + " reads of a file of " + std::to_string(size));
    return walked;
}

uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Stream n's chunk id digits, as the file and the view write them: "00", "01".
uint16_t StreamDigits(uint32_t n) { return uint16_t(('0' + n / 10) | ('0' + n % 10) << 8); }

// The walk's streams as the target compares them.
struct StreamCopy {
    std::vector<Sample> samples;
    std::vector<PaletteChange> changes;
};

std::vector<StreamCopy> CopyStreams(const ClipStructure& clip)
{
    std::vector<StreamCopy> copies(clip.stream_count);
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const ClipStream& stream = clip.streams[n];
        copies[n].samples.assign(stream.samples.begin(), stream.samples.end());
        copies[n].changes.assign(stream.palette_changes.begin(), stream.palette_changes.end());
    }
    return copies;
}

// Whether a sample of stream n, inside the file, stands behind a chunk
// header of its own: the stream's digits, the sample's type and size.
bool StandsBehindItsHeader(const uint8_t* file, const Sample& s, uint32_t n)
{
    const uint8_t* header = file + s.offset - 8;
    return Word(header) == (StreamDigits(n) | uint32_t(s.type) << 16) && Word(header + 4) == s.size;
}

// What the walk found lies in the file, is no more than the file can hold
// and is found again by a second walk; samples a scan found stand behind
// chunk headers of their stream, type and size.
void CheckStructure(const ClipStructure& clip, const ClipStructure& again, const std::vector<StreamCopy>& streams,
                    const uint8_t* file, uint64_t file_size)
{
    Require(clip.file_size == file_size, "the structure's file size is not the file's");
    Require(clip.stream_count >= 1 && clip.stream_count <= kClipStreams, "a walked clip has 1 or 2 streams");
    Require(again.stream_count == clip.stream_count && again.source == clip.source,
            "a second walk of the same bytes finds another clip");
    uint64_t records = 0;
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const StreamCopy& stream = streams[n];
        Require(stream.samples.size() <= kMaxStreamSamples, "a stream holds more than kMaxStreamSamples samples");
        Require(again.streams[n].samples.Count() == stream.samples.size() &&
                    (stream.samples.empty() || memcmp(again.streams[n].samples.begin(), stream.samples.data(),
                                                      stream.samples.size() * sizeof(Sample)) == 0),
                "a second walk finds other samples");
        for (size_t k = 0; k < stream.samples.size(); ++k) {
            const Sample& s = stream.samples[k];
            Require(s.offset >= kFirstDataOffset && s.offset <= file_size && s.size <= file_size - s.offset,
                    "sample " + std::to_string(k) + " of stream " + std::to_string(n) + " (" +
                        std::to_string(s.size) + " bytes at " + std::to_string(s.offset) + ") lies outside the file");
            Require(s.type != kPaletteChangeType, "a palette change is listed as a sample");
            Require(s.key <= kSampleKeyUnknown, "a sample's key state is none of the three");
            Require(clip.source != SampleSource::kScan || StandsBehindItsHeader(file, s, n),
                    "sample " + std::to_string(k) + " of stream " + std::to_string(n) +
                        ", found by a scan, stands behind no chunk header of its own");
        }
        for (const PaletteChange& c : stream.changes)
            Require(c.offset >= kFirstDataOffset && c.offset <= file_size && c.size <= file_size - c.offset,
                    "a palette change lies outside the file");
        records += stream.samples.size() + stream.changes.size();
    }
    Require(records * kFileBytesPerSample <= file_size,
            std::to_string(records) + " samples from a file of " + std::to_string(file_size) + " bytes");
}

// The samples each stream's view keeps the data of when it is sparse,
// chosen by the input's last bytes so that the fuzzer steers them.
void WantedFromInput(const uint8_t* data, size_t size, const std::vector<StreamCopy>& streams,
                     SampleRange (&wanted)[kClipStreams])
{
    for (uint32_t n = 0; n < kClipStreams; ++n) {
        uint32_t count = n < streams.size() ? uint32_t(streams[n].samples.size()) : 0;
        uint8_t where = size > 2 * n ? data[size - 1 - 2 * n] : 0;
        uint8_t how_many = size > 2 * n + 1 ? data[size - 2 - 2 * n] : 0;
        wanted[n].first = uint32_t(uint64_t(count) * where / 256);
        wanted[n].count = how_many % 8;
    }
}

// The view's bytes, read in pieces of odd sizes that cross every boundary,
// and once more whole: both must be the same bytes.
std::vector<uint8_t> ReadBack(const CanonicalView& view, ByteSource& file)
{
    std::vector<uint8_t> pieces(view.Size()), whole(view.Size());
    static const uint32_t kPieces[] = {1, 3, 7, 8, 13, 16, 29, 4099, 17, 65537, 5};
    uint32_t at = 0;
    for (size_t i = 0; at < view.Size(); ++i) {
        uint32_t want = kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
        if (want > view.Size() - at)
            want = view.Size() - at;
        uint32_t got = view.Read(at, pieces.data() + at, want, file);
        Require(got == want, "a read inside the view came back short");
        at += got;
    }
    uint8_t past;
    Require(view.Read(view.Size(), &past, 1, file) == 0, "a read past the view's end gave bytes");
    Require(view.Read(0, whole.data(), view.Size(), file) == view.Size(), "a whole read of the view came back short");
    Require(pieces == whole, "the view read in pieces differs from the view read whole");
    return whole;
}

// The chunk checks against the target's own reading of the headers: for
// each stream, its wanted samples match exactly when each stands behind its
// own header; where the bytes in front of the movi list end is the same
// answer twice, within the file and the bound.
void CheckChunkChecks(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], const uint8_t* data,
                      size_t size)
{
    MemoryByteSource file(data, size);
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const ClipStream& stream = clip.streams[n];
        if (wanted[n].count == 0 || wanted[n].first >= stream.samples.Count())
            continue;
        uint32_t first = wanted[n].first;
        uint32_t last = first + wanted[n].count - 1 < stream.samples.Count() ? first + wanted[n].count - 1
                                                                              : stream.samples.Count() - 1;
        bool all = true;
        for (uint32_t k = first; k <= last; ++k)
            all = all && StandsBehindItsHeader(data, stream.samples[k], n);
        Require(SampleChunksMatch(file, stream, n, first, last) == all,
                "the chunk check of samples " + std::to_string(first) + " to " + std::to_string(last) +
                    " of stream " + std::to_string(n) + " says " + (all ? "no" : "yes") + " to their headers");
    }
    uint32_t head = HeadBytes(file);
    Require(head <= size && head <= kMaxHeadBytes, "the head bytes reach past the file or the bound");
    Require(HeadBytes(file) == head, "the head bytes of the same file differ");
}

// The bytes a whole view of the clip takes at most: headers, every chunk
// and every index entry. A clip within kMaxViewBytes by this count must
// give a view that is not sparse.
uint64_t WholeViewBytes(const ClipStructure& clip, const std::vector<StreamCopy>& streams)
{
    uint64_t bytes = 12 + 12 + 8 + 56 + 12 + 8;
    for (uint32_t n = 0; n < streams.size(); ++n) {
        bytes += 12 + 8 + 56 + 8 + clip.streams[n].format.Count() + 1;
        for (const Sample& s : streams[n].samples)
            bytes += 8 + s.size + 1 + 16;
    }
    return bytes;
}

// What a view stated, for comparing the sparse view with the whole one.
struct ViewFacts {
    bool sparse = false;
    uint32_t size = 0;
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> sample_sizes;
};

// The samples of a stream a view lists: all, or through the wanted ones
// (one at least) when the layout says so.
size_t ListedSamples(const ViewLayout& layout, const SampleRange& wanted, size_t samples)
{
    if (!layout.through_wanted)
        return samples;
    uint64_t through = uint64_t(wanted.first) + wanted.count;
    return samples < through ? samples : through > 0 ? through : samples > 0 ? 1 : 0;
}

// Builds the view of `clip` and checks it against the walk's samples: the
// streams it lists are the clip's in order, numbered from 0; each one's
// entries in order are its samples, with their chunk types, sizes and key
// flags, and each chunk holds the file's bytes at its sample's offset; in a
// sparse view the samples not wanted share one empty chunk of their stream;
// no palette change is listed. A view whose tables are dropped reads
// nothing. False when the view is not built.
bool BuildAndCheck(const ClipStructure& clip, const std::vector<StreamCopy>& streams,
                   const SampleRange (&wanted)[kClipStreams], const ViewLayout& layout, const uint8_t* data,
                   size_t size, ViewFacts* facts)
{
    CanonicalView view;
    if (!view.Build(clip, wanted, layout))
        return false;
    Require(view.Size() <= layout.limit, "the view is larger than its limit");
    facts->sparse = view.Sparse();
    facts->size = view.Size();
    if (view.Size() > kMaxReadBackBytes)
        return true;
    MemoryByteSource file(data, size);
    std::vector<uint8_t> bytes = ReadBack(view, file);
    std::string fault;
    view_reader::ReadView read = view_reader::Read(bytes, &fault);
    Require(fault.empty(), "the view is no clip: " + fault);
    std::vector<uint32_t> listed;  // the clip's stream of each view stream
    for (uint32_t n = 0; n < clip.stream_count; ++n)
        if (ViewListsStream(clip.streams[n]))
            listed.push_back(n);
    Require(read.streams == listed.size(), "the view lists other streams than the clip's it takes");
    facts->lengths = read.lengths;
    facts->sample_sizes = read.sample_sizes;

    std::vector<size_t> next_sample(listed.size());
    std::vector<uint32_t> empty_chunk(listed.size());
    for (const view_reader::Entry& e : read.entries) {
        uint32_t v = 0;
        while (v < listed.size() && StreamDigits(v) != uint16_t(e.id))
            ++v;
        Require(v < listed.size(), "an idx1 entry names no stream of the view");
        uint32_t n = listed[v];
        const StreamCopy& stream = streams[n];
        uint16_t type = uint16_t(e.id >> 16);
        Require(type != kPaletteChangeType, "the view lists a palette change");
        Require(next_sample[v] < ListedSamples(layout, wanted[n], stream.samples.size()),
                "the view lists more entries than the stream has samples to list");
        uint32_t k = uint32_t(next_sample[v]++);
        const Sample& s = stream.samples[k];
        std::string which = "sample " + std::to_string(k) + " of stream " + std::to_string(n);
        Require(((e.flags & kKeyFrameFlag) != 0) == (s.key == kSampleKey), which + ": its key flag is not the sample's");
        bool kept = !view.Sparse() || (k >= wanted[n].first && k - wanted[n].first < wanted[n].count);
        if (kept)
            Require(type == s.type && e.size == s.size &&
                        memcmp(bytes.data() + e.chunk + 8, data + s.offset, s.size) == 0,
                    which + ": its chunk is not the file's bytes at the sample's offset");
        else {
            Require(e.size == 0, which + ": left out of a sparse view, its chunk holds data");
            if (empty_chunk[v] == 0)
                empty_chunk[v] = e.chunk;
            Require(e.chunk == empty_chunk[v], which + ": left out, its chunk is not the stream's shared one");
        }
    }
    for (uint32_t v = 0; v < listed.size(); ++v)
        Require(next_sample[v] == ListedSamples(layout, wanted[listed[v]], streams[listed[v]].samples.size()),
                "the view lists fewer entries than the stream has samples to list");

    view.DropTables();
    uint8_t byte;
    Require(view.Read(0, &byte, 1, file) == 0, "a view whose tables are dropped still gives bytes");
    return true;
}

// A video stream's format with the palette changes up to a frame applied is
// the stream's own format but for its colour table, which may grow with
// biClrUsed up to the depth's table.
void CheckFormatAtFrame(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], const uint8_t* data,
                        size_t size)
{
    MemoryByteSource file(data, size);
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const ClipStream& stream = clip.streams[n];
        if (!stream.IsVideo() || !ViewListsStream(stream))
            continue;
        GrowableArray<uint8_t> format;
        Require(FormatAtFrame(file, stream, n, wanted[n].first, &format), "no format at a frame");
        const uint8_t* own = stream.format.begin();
        uint32_t own_bytes = stream.format.Count(), header = Word(own);
        uint32_t used = Word(own + kClrUsedAt), grown = Word(format.begin() + kClrUsedAt);
        uint32_t bits = uint32_t(own[14]) | uint32_t(own[15]) << 8;
        // biClrUsed grows only from a count short of the depth's table, and
        // no further than that table.
        Require(grown == used || (used != 0 && grown > used && bits >= 1 && bits <= 8 && grown <= 1u << bits),
                "the format at a frame has a colour count of " + std::to_string(grown) + " for one of " +
                    std::to_string(used));
        // The table's entries: biClrUsed, or the depth's whole table for 0.
        uint64_t entries = grown != 0 ? grown : bits >= 1 && bits <= 8 ? 1u << bits : 0;
        uint64_t table_end = header + 4 * entries;
        Require(format.Count() >= own_bytes && (format.Count() == own_bytes || format.Count() == table_end),
                "the format at a frame grows past its colour table");
        bool same = true;
        for (uint32_t i = 0; i < own_bytes; ++i)
            if ((i < kClrUsedAt || i >= kClrUsedAt + 4) && (i < header || i >= table_end))
                same = same && format[i] == own[i];
        Require(same, "the format at a frame differs from the stream's beyond its colour table");
    }
}

// Every chunk the walk hands on (its samples and palette changes) lies
// inside a movi list, and where a scan found it, inside the list that
// holds it, as the target's own strict reading of the lists finds them.
void CheckInsideTheirLists(const ClipStructure& clip, const list_bounds::Lists& lists, const char* walk)
{
    bool strict = clip.source == SampleSource::kScan;
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const ClipStream& stream = clip.streams[n];
        for (uint32_t k = 0; k < stream.samples.Count(); ++k) {
            const Sample& s = stream.samples[k];
            std::string outside = list_bounds::Outside(lists, s.offset, s.size, strict);
            Require(outside.empty(), std::string(walk) + ": sample " + std::to_string(k) + " of stream " +
                                         std::to_string(n) + " (" + std::to_string(s.size) + " bytes at " +
                                         std::to_string(s.offset) + "): " + outside);
        }
        for (const PaletteChange& c : stream.palette_changes)
            Require(list_bounds::Outside(lists, c.offset, c.size, strict).empty(),
                    std::string(walk) + ": a palette change of stream " + std::to_string(n) + " at " +
                        std::to_string(c.offset) + " lies outside its list");
    }
}

// A stream as the walk left it, for DecodeStart to work on: header, format
// and samples.
void CopyForDecodeStarts(const ClipStream& from, ClipStream* to)
{
    memcpy(to->header, from.header, sizeof to->header);
    Require(to->format.Resize(from.format.Count()) && to->samples.Resize(from.samples.Count()), "out of memory");
    if (from.format.Count())
        memcpy(to->format.begin(), from.format.begin(), from.format.Count());
    if (from.samples.Count())
        memcpy(to->samples.begin(), from.samples.begin(), from.samples.Count() * sizeof(Sample));
}

// DecodeStart's answer for sample n: the start, or kNoStart.
constexpr uint32_t kNoStart = 0xFFFFFFFF;

uint32_t StartOf(ByteSource& file, ClipStream& stream, uint32_t n)
{
    uint32_t start = kNoStart;
    bool found = DecodeStart(file, stream, n, &start);
    Require(found == (start != kNoStart && start <= n), "DecodeStart's answer and its start disagree");
    return found ? start : kNoStart;
}

// Where decoding starts depends on the index and the frames' bits alone
// (clip_structure.h): for each video stream, the samples the input picks
// (every one of a short stream) find the same start on a stream of their
// own as the walk left it, asked in order, in reverse and out of order on
// one stream; each start is a chunk with data, a key frame where the stream
// is compressed, and the last chunk with data where it is not; the first
// chunk with data of a compressed stream is a key frame; and once every
// pick has been asked, asking again reads nothing of the file.
void CheckDecodeStarts(const ClipStructure& walked, const uint8_t* data, size_t size)
{
    constexpr uint32_t kMostPicks = 48;
    for (uint32_t v = 0; v < walked.stream_count; ++v) {
        const ClipStream& stream = walked.streams[v];
        uint32_t count = stream.samples.Count();
        if (!stream.IsVideo() || count == 0)
            continue;
        bool uncompressed = stream.IsUncompressedVideo();
        uint32_t first_data = 0;
        while (first_data < count && stream.samples[first_data].size == 0)
            ++first_data;
        Require(uncompressed || first_data == count || stream.samples[first_data].key == kSampleKey,
                "the first chunk with data of a compressed stream is no key frame");
        std::vector<uint32_t> picks;
        for (uint32_t i = 0; i < kMostPicks && i < count; ++i)
            picks.push_back(count <= kMostPicks ? i : uint32_t((uint64_t(count) * i / kMostPicks + data[i % size]) % count));
        std::vector<uint32_t> fresh;
        for (uint32_t n : picks) {
            ClipStream own;
            CopyForDecodeStarts(stream, &own);
            MemoryByteSource file(data, size);
            fresh.push_back(StartOf(file, own, n));
        }
        for (size_t i = 0; i < picks.size(); ++i) {
            uint32_t n = picks[i], start = fresh[i];
            if (start == kNoStart)
                continue;
            const Sample& s = stream.samples[start];
            Require(s.size > 0, "a decode starts at an empty chunk");
            bool later_data = false;
            for (uint32_t k = start + 1; k <= n; ++k)
                later_data = later_data || stream.samples[k].size > 0;
            Require(!uncompressed || !later_data, "an uncompressed page decodes from before its last chunk with data");
        }
        // In order, in reverse, and out of order, each on one stream.
        for (int order = 0; order < 3; ++order) {
            ClipStream own;
            CopyForDecodeStarts(stream, &own);
            CountingByteSource file(data, size);
            std::vector<size_t> turns(picks.size());
            for (size_t i = 0; i < turns.size(); ++i)
                turns[i] = order == 0 ? i : order == 1 ? turns.size() - 1 - i : i * 7 % turns.size();
            for (size_t i : turns) {
                uint32_t start = StartOf(file, own, picks[i]);
                Require(start == fresh[i], "the decode start of sample " + std::to_string(picks[i]) + " is " +
                                               std::to_string(start) + " after other calls, " +
                                               std::to_string(fresh[i]) + " on a fresh walk");
                Require(uncompressed || start == kNoStart || own.samples[start].key == kSampleKey,
                        "a compressed stream's decode starts at no key frame");
            }
            uint64_t read = file.BytesRead();
            for (size_t i : turns)
                StartOf(file, own, picks[i]);
            Require(file.BytesRead() == read, "asked again, DecodeStart reads the file again");
        }
    }
}

// A frame the key test calls a key frame draws every pixel from its own
// bytes, as the target's own decoders (reference_decoders.h) decode it,
// for the codings they take.
void CheckKeyFrame(const FrameFormat& format, const uint8_t* frame, size_t size, const std::string& which)
{
    if (!reference::Decodes(format.coding))
        return;
    MemoryByteSource source(frame, size);
    if (FrameStandsAlone(format, source, 0, uint32_t(size)))
        Require(reference::DrawsWholePicture(format, frame, size),
                which + ", called a key frame, leaves pixels as the frames before it drew them");
}

// The key test on the first samples of every video stream whose pictures
// the reference decoders take.
constexpr uint32_t kKeyTestedSamples = 64;
void CheckKeyFrames(const ClipStructure& clip, const uint8_t* data)
{
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        const ClipStream& stream = clip.streams[n];
        FrameFormat format = FrameFormatOf(stream.format.begin(), stream.format.Count());
        if (!stream.IsVideo() || uint64_t(format.width) * format.height > reference::kMaxPixels)
            continue;
        for (uint32_t k = 0; k < stream.samples.Count() && k < kKeyTestedSamples; ++k) {
            const Sample& s = stream.samples[k];
            CheckKeyFrame(format, data + s.offset, s.size,
                          "sample " + std::to_string(k) + " of stream " + std::to_string(n));
        }
    }
}

// An input that begins "KEYF" is also a bare frame: a coding, a width and a
// height of up to 64 pixels, then the frame's bytes.
constexpr size_t kBareFrameHeader = 7;
void CheckBareFrame(const uint8_t* data, size_t size)
{
    if (size < kBareFrameHeader || memcmp(data, "KEYF", 4) != 0)
        return;
    static const FrameCoding kCodings[] = {FrameCoding::kCinepak, FrameCoding::kVideo1Palette,
                                           FrameCoding::kVideo1Rgb, FrameCoding::kRle8, FrameCoding::kRle4};
    FrameFormat format = {kCodings[data[4] % 5], 1u + data[5] % 64, 1u + data[6] % 64};
    CheckKeyFrame(format, data + kBareFrameHeader, size - kBareFrameHeader, "the bare frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckBareFrame(data, size);

    // A walk that takes no index's word for a sample finds each one behind
    // its own chunk header.
    list_bounds::Lists lists = list_bounds::Read(data, size);
    ClipStructure scanned;
    if (WalkBounded(data, size, &scanned, IndexUse::kKeyFlagsOnly)) {
        for (uint32_t n = 0; n < scanned.stream_count; ++n)
            for (const Sample& s : scanned.streams[n].samples)
                Require(s.offset >= kFirstDataOffset && s.offset <= size && s.size <= size - s.offset &&
                            StandsBehindItsHeader(data, s, n),
                        "a walk by the chunks finds a sample behind no chunk header of its own");
        CheckInsideTheirLists(scanned, lists, "a walk by the chunks");
    }

    ClipStructure clip;
    if (!WalkBounded(data, size, &clip))
        return 0;
    CheckInsideTheirLists(clip, lists, "the walk");
    CheckDecodeStarts(clip, data, size);
    std::vector<StreamCopy> streams = CopyStreams(clip);
    ClipStructure again;
    Require(WalkBounded(data, size, &again), "a second walk of the same bytes fails");
    CheckStructure(clip, again, streams, data, size);
    CheckKeyFrames(clip, data);

    SampleRange wanted[kClipStreams];
    WantedFromInput(data, size, streams, wanted);
    CheckChunkChecks(clip, wanted, data, size);
    CheckFormatAtFrame(clip, wanted, data, size);

    bool fits_whole = WholeViewBytes(clip, streams) <= kMaxViewBytes;
    bool lists_a_stream = false;
    for (uint32_t n = 0; n < clip.stream_count; ++n)
        lists_a_stream = lists_a_stream || ViewListsStream(clip.streams[n]);
    ViewFacts whole;
    bool built = BuildAndCheck(clip, streams, wanted, ViewLayout{}, data, size, &whole);
    Require(built || !fits_whole || !lists_a_stream, "a clip that fits the view whole gives no view");
    Require(!whole.sparse || !fits_whole, "a clip that fits the view whole gives a sparse view");

    // A limit of one to seven eighths of the whole view, as the input says;
    // the input's choice too whether only the wanted samples keep their data
    // at any size, whether none past them is listed, and whether the colour
    // tables come from the palette changes.
    uint8_t choice = size > 4 ? data[size - 5] : 0;
    MemoryByteSource palettes(data, size);
    ViewLayout small_layout;
    small_layout.limit = uint32_t(uint64_t(built ? whole.size : kMaxViewBytes) * (1 + choice % 7) / 8);
    small_layout.wanted_only = (choice & 0x80) != 0;
    small_layout.palettes = (choice & 0x40) ? &palettes : nullptr;
    small_layout.through_wanted = (choice & 0x20) != 0;
    ViewFacts small;
    if (!BuildAndCheck(clip, streams, wanted, small_layout, data, size, &small) || !built || whole.sparse ||
        !small.sparse || small_layout.through_wanted || whole.lengths.empty() || small.lengths.empty())
        return 0;
    // A sparse view that lists every sample keeps the length of every stream
    // without a sample size; one with a sample size (PCM) counts the bytes
    // it keeps.
    for (uint32_t v = 0; v < whole.lengths.size(); ++v)
        Require(whole.sample_sizes[v] != 0 || small.lengths[v] == whole.lengths[v],
                "a sparse view changes the length of stream " + std::to_string(v));
    return 0;
}
