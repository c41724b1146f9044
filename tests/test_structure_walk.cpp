// The structure walk and the canonical view, fed byte buffers: every damaged
// shape, OpenDML layouts and sparse views. Each view is checked by a reader
// of the test's own against what the platform's reader relies on.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "riff/canonical_view.h"
#include "riff/clip_structure.h"
#include "riff/file_byte_source.h"
#include "support/avi_writer.h"
#include "support/damaged_shapes.h"
#include "support/list_bounds.h"
#include "support/plugin_host.h"
#include "support/riff_compose.h"
#include "support/view_reader.h"

using riff_compose::Bytes;
using riff_compose::Code;
using riff_compose::Get32;

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifTrustChunkType = 0x800;

struct Walked {
    bool ok = false;
    ClipStructure clip;
};

void Walk(const Bytes& bytes, Walked* walked)
{
    MemoryByteSource source(bytes.data(), bytes.size());
    walked->ok = ReadClipStructure(source, &walked->clip);
}

// The writer's frame index held by a 32x8 frame's bits.
uint32_t FrameIndexAt(const Bytes& file, const Sample& sample, int bit_count)
{
    uint32_t bytes = test_avi::RowStride(32, bit_count) * 8;
    if (sample.size < bytes || sample.offset + bytes > file.size())
        return 0xFFFFFFFF;
    return test_avi::FrameIndexFromBits(&file[sample.offset], 32, 8, bit_count);
}

// The entries of stream `n` other than palette changes.
std::vector<const ViewEntry*> EntriesOfStream(const ParsedView& view, int n)
{
    std::vector<const ViewEntry*> entries;
    for (const ViewEntry& e : view.entries)
        if ((e.id & 0xFFFF) == (uint32_t('0') | uint32_t('0' + n) << 8) && e.id >> 16 != (uint32_t('p') | 'c' << 8))
            entries.push_back(&e);
    return entries;
}

const SampleRange kNoneWanted[kClipStreams] = {};

// A byte source that counts what the walk reads through it.
class CountingByteSource : public ByteSource {
public:
    explicit CountingByteSource(ByteSource& inner) : inner_(inner) {}
    uint64_t Size() const override { return inner_.Size(); }
    uint32_t Read(uint64_t offset, void* out, uint32_t count) override
    {
        bytes_read += count;
        return inner_.Read(offset, out, count);
    }
    uint64_t bytes_read = 0;

private:
    ByteSource& inner_;
};

// The bound clip_structure.h states for the bytes one walk reads.
constexpr uint64_t kWalkReadsPerFileByte = 5;
constexpr uint64_t kWalkReadsBeyond = 64 * 1024;

// Every sample the walk hands on is the chunk the file has there: its
// header names the stream and the sample's type, and its size.
void ExpectChunkHeadersMatch(const Bytes& file, const ClipStructure& clip)
{
    for (uint32_t n = 0; n < clip.stream_count; ++n) {
        for (const Sample& sample : clip.streams[n].samples) {
            ASSERT_GE(sample.offset, 8u);
            ASSERT_LE(sample.offset + sample.size, file.size());
            uint32_t id = Get32(file, size_t(sample.offset - 8));
            EXPECT_EQ(id & 0xFFFF, uint32_t('0') | uint32_t('0' + n) << 8) << "stream " << n << " at " << sample.offset;
            EXPECT_EQ(id >> 16, sample.type) << "at " << sample.offset;
            EXPECT_EQ(Get32(file, size_t(sample.offset - 4)), sample.size) << "at " << sample.offset;
        }
    }
}

// Every sample the walk hands on lies inside a movi list, and where a scan
// found it, inside the list that holds it (list_bounds.h); so does every
// sample of a walk by the chunks alone.
void ExpectInsideTheirLists(const Bytes& file, const ClipStructure& clip)
{
    list_bounds::Lists lists = list_bounds::Read(file.data(), file.size());
    MemoryByteSource source(file.data(), file.size());
    ClipStructure scanned;
    bool walked = ReadClipStructure(source, &scanned, IndexUse::kKeyFlagsOnly);
    const ClipStructure* walks[] = {&clip, walked ? &scanned : nullptr};
    for (const ClipStructure* walk : walks) {
        for (uint32_t n = 0; walk && n < walk->stream_count; ++n) {
            for (const Sample& s : walk->streams[n].samples) {
                EXPECT_EQ(list_bounds::Outside(lists, s.offset, s.size, walk->source == SampleSource::kScan), "")
                    << "stream " << n << ", " << s.size << " bytes at " << s.offset
                    << (walk == &scanned ? ", walked by the chunks" : "");
            }
        }
    }
}

}  // namespace

// Every damaged shape: the walk finds the frames that stand whole, each
// one's bytes the file's, inside their lists, and the view lists exactly
// those, canonically.
TEST(StructureWalk, DamagedShapesGiveTheFramesThatStandWhole)
{
    for (const damaged::Shape& shape : damaged::Shapes()) {
        SCOPED_TRACE(shape.name);
        Bytes bytes = shape.make();
        MemoryByteSource memory(bytes.data(), bytes.size());
        CountingByteSource counted(memory);
        Walked walked;
        walked.ok = ReadClipStructure(counted, &walked.clip);
        EXPECT_LE(counted.bytes_read, kWalkReadsPerFileByte * bytes.size() + kWalkReadsBeyond);
        EXPECT_EQ(walked.ok, shape.walks);
        if (!walked.ok)
            continue;
        ExpectInsideTheirLists(bytes, walked.clip);
        const ClipStream& video = walked.clip.streams[0];
        int bits = video.format.Count() >= 16 ? int(video.format[14]) : 24;
        std::vector<Sample> samples(video.samples.begin(), video.samples.end());
        if (!shape.frames.empty()) {
            if (samples.size() != shape.frames.size()) {
                ADD_FAILURE() << samples.size() << " samples, " << shape.frames.size() << " frames stand whole";
                continue;
            }
            uint32_t shown = 0xFFFFFFFF;
            for (uint32_t n = 0; n < samples.size(); ++n) {
                if (samples[n].size > 0)
                    shown = FrameIndexAt(bytes, samples[n], bits);
                if (shape.frames[n] != damaged::kNoPage) {
                    EXPECT_EQ(shown, shape.frames[n]) << "sample " << n;
                }
            }
        }
        // Read through the file by name, the walk finds the same.
        std::string path = ScratchDirectory() + "shape.avi";
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        FileByteSource by_name;
        ClipStructure from_file;
        ASSERT_TRUE(by_name.Open(path.c_str()));
        ASSERT_TRUE(ReadClipStructure(by_name, &from_file));
        ASSERT_EQ(from_file.stream_count, walked.clip.stream_count);
        for (uint32_t n = 0; n < from_file.stream_count; ++n) {
            const GrowableArray<Sample>& a = from_file.streams[n].samples;
            const GrowableArray<Sample>& b = walked.clip.streams[n].samples;
            ASSERT_EQ(a.Count(), b.Count()) << "stream " << n;
            EXPECT_TRUE(a.Count() == 0 || memcmp(a.begin(), b.begin(), a.Count() * sizeof(Sample)) == 0)
                << "stream " << n;
        }

        MemoryByteSource file(bytes.data(), bytes.size());
        CanonicalView view;
        // A video stream without a whole format is left out of the view.
        ASSERT_EQ(view.Build(walked.clip, kNoneWanted), ViewListsStream(video) || walked.clip.stream_count > 1);
        if (!ViewListsStream(video))
            continue;
        EXPECT_FALSE(view.Sparse());
        ParsedView parsed = ParseView(view, file);
        EXPECT_EQ(parsed.avih_flags, kAvifHasIndex);
        EXPECT_EQ(parsed.streams, walked.clip.stream_count);
        for (uint32_t id : parsed.list_children)
            EXPECT_TRUE(id == Code("strh") || id == Code("strf")) << "a strl holds strh and strf only";
        std::vector<const ViewEntry*> frames = EntriesOfStream(parsed, 0);
        ASSERT_EQ(frames.size(), samples.size());
        ASSERT_FALSE(parsed.stream_headers.empty());
        EXPECT_EQ(Get32(parsed.stream_headers[0], 28), 0u) << "dwStart";
        EXPECT_EQ(Get32(parsed.stream_headers[0], 32), samples.size()) << "dwLength";
        EXPECT_EQ(Get32(parsed.stream_headers[0], 44), 0u) << "video has no fixed sample size";
        for (uint32_t n = 0; n < frames.size(); ++n) {
            const Sample& s = samples[n];
            ASSERT_EQ(frames[n]->size, s.size);
            EXPECT_EQ(0, std::memcmp(frames[n]->data.data(), &bytes[s.offset], s.size)) << "frame " << n;
        }
    }
}

namespace {

const damaged::Shape& ShapeNamed(const std::string& name)
{
    for (const damaged::Shape& shape : damaged::Shapes())
        if (name == shape.name)
            return shape;
    ADD_FAILURE() << "no shape " << name;
    return damaged::Shapes()[0];
}

}  // namespace

// Indexes that lie are found out: every sample the walk hands on is the
// chunk the file has there, taken from where the case says, with the
// palette changes an index listed as frames. (Every shape's frames and
// bytes read are checked above.)
TEST(StructureWalk, IndexesThatLieAreNotTakenAtTheirWord)
{
    struct Case {
        const char* shape;
        SampleSource source;
        uint32_t palette_changes;
    };
    const Case cases[] = {
        {"idx1 of absolute offsets, movi list's type at one frame stride", SampleSource::kIndex1, 0},
        {"idx1 lists a chunk twice", SampleSource::kScan, 0},
        {"idx1 entry naming another frame's chunk of the same id and size", SampleSource::kScan, 0},
        // Dropped, its movi list scanned.
        {"index of chunks with 0x2002 longs an entry", SampleSource::kOpenDml, 0},
        // Read once.
        {"super index listing one index of chunks 4096 times", SampleSource::kOpenDml, 0},
        // Not the stream's: idx1 speaks for the first RIFF, the others are scanned.
        {"indexes of chunks naming stream 1's chunks", SampleSource::kIndex1, 0},
        {"index of chunks naming sound chunks", SampleSource::kOpenDml, 0},
        {"index of chunks whose base and offsets wrap past 2^64", SampleSource::kScan, 0},
        // Each chunk header read: the 'pc' chunks are palette changes.
        {"palette changes listed in ix00 as delta frames", SampleSource::kOpenDml, 11},
        {"super index skipping the second RIFF", SampleSource::kOpenDml, 0},
        {"capture stopped in its last RIFF, which has no index", SampleSource::kOpenDml, 0},
        {"recording stopped before its RIFF and movi sizes were written", SampleSource::kScan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        Bytes bytes = ShapeNamed(c.shape).make();
        Walked walked;
        Walk(bytes, &walked);
        ASSERT_TRUE(walked.ok);
        ExpectChunkHeadersMatch(bytes, walked.clip);
        EXPECT_EQ(walked.clip.source, c.source);
        EXPECT_EQ(walked.clip.streams[0].palette_changes.Count(), c.palette_changes);
    }
}

namespace {

// A file of `prefix` followed by `repeats` copies of its last eight bytes:
// an OpenDML index of chunks as long as a file can make it, without the
// memory to hold it.
class RepeatedTailSource : public ByteSource {
public:
    RepeatedTailSource(const Bytes& prefix, uint64_t repeats) : prefix_(prefix), repeats_(repeats) {}
    uint64_t Size() const override { return prefix_.size() + 8 * repeats_; }
    uint32_t Read(uint64_t offset, void* out, uint32_t count) override
    {
        uint8_t* to = static_cast<uint8_t*>(out);
        uint32_t copied = 0;
        for (; copied < count && offset + copied < Size(); ++copied) {
            uint64_t at = offset + copied;
            to[copied] = at < prefix_.size() ? prefix_[size_t(at)] : prefix_[prefix_.size() - 8 + size_t(at - prefix_.size()) % 8];
        }
        bytes_read += copied;
        return copied;
    }
    uint64_t bytes_read = 0;

private:
    const Bytes& prefix_;
    uint64_t repeats_;
};

}  // namespace

// No stream gets more than kMaxStreamSamples entries read: an index of
// chunks of 6 M entries, each naming the same chunk, is not used, and its
// entries are read for key flags only that far.
TEST(StructureWalk, AnIndexOfChunksIsReadAtMostForTheSamplesAStreamKeeps)
{
    damaged::OpenDmlLayout layout;
    layout.riffs = 1;
    layout.per_riff = 1;
    layout.with_index1 = false;
    Bytes prefix = damaged::OpenDml(layout);
    constexpr uint32_t kEntries = 6u << 20;
    size_t ix = damaged::ChunkIndexAt(prefix, 0);
    ASSERT_EQ(ix + 8 + 24 + 8, prefix.size()) << "the index of chunks ends the file";
    riff_compose::Put32(prefix, ix + 4, 24 + 8 * kEntries);
    riff_compose::Put32(prefix, ix + 8 + 4, kEntries);
    RepeatedTailSource source(prefix, kEntries - 1);
    ClipStructure clip;
    ASSERT_TRUE(ReadClipStructure(source, &clip));
    EXPECT_EQ(clip.source, SampleSource::kScan);
    ASSERT_EQ(clip.streams[0].samples.Count(), 1u);
    EXPECT_EQ(clip.streams[0].samples[0].key, kSampleKey);
    // The scan's pass for key flags, and a block of the pass that found the
    // index unusable.
    EXPECT_LE(source.bytes_read, uint64_t(kMaxStreamSamples) * 8 + 64 * 1024 + 4 * prefix.size());
}

namespace {

// Stream 0's key states: 'K' a key frame, '.' a delta frame, '?' its bits
// tell, '_' an empty chunk.
std::string KeysOf(const Bytes& bytes, IndexUse use = IndexUse::kSamples)
{
    Walked walked;
    MemoryByteSource source(bytes.data(), bytes.size());
    walked.ok = ReadClipStructure(source, &walked.clip, use);
    EXPECT_TRUE(walked.ok);
    if (use == IndexUse::kKeyFlagsOnly) {
        EXPECT_EQ(walked.clip.source, SampleSource::kScan);
    }
    std::string keys;
    for (const Sample& s : walked.clip.streams[0].samples)
        keys += s.size == 0 ? '_' : s.key == kSampleKey ? 'K' : s.key == kSampleKeyUnknown ? '?' : '.';
    return keys;
}

// 8 frames of the tests' writer, every `key_interval`th flagged a key
// frame in idx1 where it has one; the chunks in `empty` are empty.
Bytes DeltaClip(bool index, uint32_t compression, int key_interval = 3, std::vector<int> empty = {4})
{
    test_avi::VideoStream video(32, 8, 24, 8);
    video.compression = compression;
    video.key_interval = key_interval;
    for (int i = 0; i < 8; ++i)
        video.chunks.push_back(std::count(empty.begin(), empty.end(), i) ? Bytes() : test_avi::FrameBits(video, i));
    test_avi::ClipLayout clip{video};
    clip.write_index = index;
    return test_avi::WriteAvi(clip);
}

// The clip with every idx1 entry's flags cleared.
Bytes WithoutKeyFlags(Bytes bytes)
{
    size_t idx1 = riff_compose::Find(bytes, "idx1");
    for (size_t e = idx1 + 8; e + 16 <= idx1 + 8 + Get32(bytes, idx1 + 4); e += 16)
        riff_compose::Put32(bytes, e + 4, 0);
    return bytes;
}

// An OpenDML clip of 3 RIFFs holding 12 compressed frames that no key test
// takes (the writer's bits under 'cvid'), key frames every 4 in its
// indexes, whose first RIFF's index of chunks says its entries are 0x2002
// longs: no reader takes it, and that RIFF's movi list is scanned.
Bytes OpenDmlFirstIndexUnusable(bool last_riff_unfinished)
{
    test_avi::VideoStream video(32, 8, 24, 12);
    video.compression = Code("cvid");
    video.key_interval = 4;
    damaged::OpenDmlLayout layout;
    layout.riffs = 3;
    layout.per_riff = 4;
    layout.with_index1 = false;
    layout.last_riff_unfinished = last_riff_unfinished;
    layout.source = test_avi::WriteAvi(test_avi::ClipLayout{video});
    return damaged::WithChunkIndexField(damaged::OpenDml(layout), 0, 0x01002002, 0);
}

}  // namespace

// Key flags follow the rule (clip_structure.h): the index's where it flags
// a chunk with data besides the first, the frames' bits where it flags none
// (an empty chunk's flag counts for nothing) or speaks for no chunk, and the
// first chunk with data in file order a key frame whichever index listed it.
TEST(StructureWalk, KeyFlagsFollowTheRule)
{
    const uint32_t cvid = Code("cvid");
    Bytes cut = DeltaClip(true, cvid);
    cut.resize(cut.size() - 3 * 16 - 4);
    struct Case {
        const char* name;
        Bytes bytes;
        IndexUse use;
        const char* keys;
    } cases[] = {
        {"compressed, keys in idx1", DeltaClip(true, cvid), IndexUse::kSamples, "K..K_.K."},
        {"the same scanned: the index's flags", DeltaClip(true, cvid), IndexUse::kKeyFlagsOnly, "K..K_.K."},
        {"compressed, no index: the first frame, the others' bits tell", DeltaClip(false, cvid), IndexUse::kSamples,
         "K???_???"},
        {"uncompressed, no index: every frame", DeltaClip(false, 0), IndexUse::kSamples, "KKKK_KKK"},
        {"idx1 cut short: its entries' flags, the rule for the rest", cut, IndexUse::kSamples, "K..K_???"},
        {"idx1 flags frame 0 alone", DeltaClip(true, cvid, 1000), IndexUse::kSamples, "K???_???"},
        {"idx1 flags frame 0 and an empty chunk after it", DeltaClip(true, cvid, 4), IndexUse::kSamples, "K???_???"},
        {"idx1 flags no frame", WithoutKeyFlags(DeltaClip(true, cvid)), IndexUse::kSamples, "K???_???"},
        {"the first chunk empty, idx1 flags it alone", DeltaClip(true, cvid, 1000, {0, 4}), IndexUse::kSamples,
         "_K??_???"},
        {"OpenDML whose first RIFF has no usable index", OpenDmlFirstIndexUnusable(false), IndexUse::kSamples,
         "K???K...K..."},
        {"the same with its last RIFF unfinished, no index of its own", OpenDmlFirstIndexUnusable(true),
         IndexUse::kSamples, "K???K...????"},
        {"the same walked by its chunks", OpenDmlFirstIndexUnusable(false), IndexUse::kKeyFlagsOnly, "K???K...K..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeysOf(c.bytes, c.use), c.keys) << c.name;
}

namespace {

// The decode start of each of `frames`, asked in that order on one walk of
// `bytes`, or on a fresh walk each.
std::vector<uint32_t> DecodeStarts(const Bytes& bytes, const std::vector<uint32_t>& frames, bool fresh_walks)
{
    MemoryByteSource file(bytes.data(), bytes.size());
    std::vector<uint32_t> starts;
    std::unique_ptr<ClipStructure> clip;
    for (uint32_t frame : frames) {
        if (fresh_walks || !clip) {
            clip.reset(new ClipStructure);
            EXPECT_TRUE(ReadClipStructure(file, clip.get()));
        }
        uint32_t start = 0xFFFFFFFF;
        EXPECT_TRUE(DecodeStart(file, clip->streams[0], frame, &start)) << frame;
        starts.push_back(start);
    }
    return starts;
}

}  // namespace

// Where a page decodes from depends on the index and the frames' bits
// alone: a fresh walk for each frame, and frames asked in order, in reverse
// and out of order on one walk find the same key frames.
TEST(StructureWalk, DecodeStartAnswersAlikeInAnyOrder)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<uint32_t> starts;  // of frames 0, 1, ...
    } cases[] = {
        {"idx1 flags frame 0 alone, frames 4 and 8 stand alone", damaged::KeysInTheBitsOnly(12, 4),
         {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8}},
        {"and flags an empty chunk after them", damaged::KeysInTheBitsOnly(13, 4, {12}, 12),
         {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8}},
        {"idx1 flags frames 0 and 6: its word holds", damaged::KeysInTheBitsOnly(12, 4, {}, 6),
         {0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t count = uint32_t(c.starts.size());
        std::vector<uint32_t> ascending, descending, scattered;
        for (uint32_t n = 0; n < count; ++n) {
            ascending.push_back(n);
            descending.push_back(count - 1 - n);
            scattered.push_back(n * 5 % count);
        }
        EXPECT_EQ(DecodeStarts(c.bytes, ascending, true), c.starts) << "a fresh walk for each frame";
        EXPECT_EQ(DecodeStarts(c.bytes, ascending, false), c.starts) << "in order";
        std::vector<uint32_t> expected;
        for (uint32_t n : descending)
            expected.push_back(c.starts[n]);
        EXPECT_EQ(DecodeStarts(c.bytes, descending, false), expected) << "in reverse";
        expected.clear();
        for (uint32_t n : scattered)
            expected.push_back(c.starts[n]);
        EXPECT_EQ(DecodeStarts(c.bytes, scattered, false), expected) << "out of order";
    }
}

// An animation of 12 pages and the same 12 in reverse over 10 000 frames
// whose idx1 flags frame 0 alone and whose bits hold a key frame every 100:
// each page decodes from the key frame nearest before it, and reads no more
// of the file than the frames from there to its own.
TEST(StructureWalk, PagesInEitherOrderDecodeFromTheNearestKeyFrame)
{
    Bytes bytes = damaged::KeysInTheBitsOnly(10000, 100);
    MemoryByteSource memory(bytes.data(), bytes.size());
    ClipStructure clip;
    ASSERT_TRUE(ReadClipStructure(memory, &clip));
    ClipStream& video = clip.streams[0];
    ASSERT_EQ(video.samples.Count(), 10000u);
    CountingByteSource file(memory);
    std::vector<uint32_t> frames;
    for (uint32_t page = 0; page < 12; ++page)
        frames.push_back(10000 / 12 * page + 10000 / 12 / 2);
    for (uint32_t page = 12; page-- > 0;)
        frames.push_back(frames[page]);
    for (uint32_t frame : frames) {
        uint64_t before = file.bytes_read, run_bytes = 0;
        uint32_t start = 0xFFFFFFFF;
        ASSERT_TRUE(DecodeStart(file, video, frame, &start));
        EXPECT_EQ(start, frame / 100 * 100) << "frame " << frame;
        for (uint32_t n = start; n <= frame && n < video.samples.Count(); ++n)
            run_bytes += video.samples[n].size;
        EXPECT_LE(file.bytes_read - before, run_bytes) << "frame " << frame;
    }
}

namespace {

Bytes OpenDmlClip(int riffs, int per_riff, bool with_index1 = true)
{
    damaged::OpenDmlLayout layout;
    layout.riffs = riffs;
    layout.per_riff = per_riff;
    layout.with_index1 = with_index1;
    return damaged::OpenDml(layout);
}

}  // namespace

// OpenDML: the frames of every RIFF, from the indexes of chunks the super
// index lists; where those are cut off, the movi lists of all RIFFs.
TEST(StructureWalk, OpenDmlClipsGiveTheFramesOfEveryRiff)
{
    struct Case {
        const char* name;
        Bytes bytes;
        SampleSource source;
        const char* keys;  // of the frames found, in order
    };
    Bytes whole = OpenDmlClip(3, 4);
    Bytes cut = whole;
    cut.resize(cut.size() - (8 + 24 + 4 * 8) - 20);  // the last RIFF's index, and into its last frame
    std::vector<Case> cases = {
        {"three RIFFs", whole, SampleSource::kOpenDml, "K...K...K..."},
        {"three RIFFs, no idx1", OpenDmlClip(3, 4, false), SampleSource::kOpenDml, "K...K...K..."},
        // The last movi list, which no index covers now, is scanned; its
        // uncompressed frames that no index speaks for are keys.
        {"last index cut off", cut, SampleSource::kOpenDml, "K...K...KKK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walked walked;
        Walk(c.bytes, &walked);
        ASSERT_TRUE(walked.ok);
        ExpectChunkHeadersMatch(c.bytes, walked.clip);
        EXPECT_EQ(walked.clip.source, c.source);
        const ClipStream& video = walked.clip.streams[0];
        uint32_t frames = uint32_t(strlen(c.keys));
        ASSERT_EQ(video.samples.Count(), frames);
        std::string keys;
        for (uint32_t n = 0; n < frames; ++n) {
            EXPECT_EQ(FrameIndexAt(c.bytes, video.samples[n], 24), n);
            keys += video.samples[n].key == kSampleKey ? 'K' : '.';
        }
        EXPECT_EQ(keys, c.keys);
        MemoryByteSource file(c.bytes.data(), c.bytes.size());
        CanonicalView view;
        ASSERT_TRUE(view.Build(walked.clip, kNoneWanted));
        ParsedView parsed = ParseView(view, file);
        for (uint32_t id : parsed.list_children)
            EXPECT_NE(id, Code("indx"));
        EXPECT_EQ(EntriesOfStream(parsed, 0).size(), frames);
    }
}

// A clip whose chunks do not fit the view's limit keeps the data of the
// wanted samples only; the others point at one shared empty chunk, so that
// lengths stay the clip's.
TEST(StructureWalk, SparseViewKeepsTheWantedFramesAndEveryLength)
{
    test_avi::ClipLayout clip{test_avi::AudioStream(20), test_avi::VideoStream(32, 8, 24, 20)};
    Bytes bytes = test_avi::WriteAvi(clip);
    Walked walked[3];
    for (Walked& w : walked) {
        Walk(bytes, &w);
        ASSERT_TRUE(w.ok);
    }
    MemoryByteSource file(bytes.data(), bytes.size());

    CanonicalView full;
    const SampleRange wanted[kClipStreams] = {{0, 0}, {12, 3}};
    ASSERT_TRUE(full.Build(walked[0].clip, wanted));
    EXPECT_FALSE(full.Sparse());
    CanonicalView sparse;
    ASSERT_TRUE(sparse.Build(walked[1].clip, wanted, full.Size() / 2));
    EXPECT_TRUE(sparse.Sparse());
    EXPECT_LE(sparse.Size(), full.Size() / 2);
    ParsedView parsed = ParseView(sparse, file);
    std::vector<const ViewEntry*> frames = EntriesOfStream(parsed, 1);
    ASSERT_EQ(frames.size(), 20u);
    std::map<uint32_t, int> empty_offsets;
    for (uint32_t n = 0; n < frames.size(); ++n) {
        bool kept = n >= 12 && n < 15;
        if (kept) {
            EXPECT_EQ(test_avi::FrameIndexFromBits(frames[n]->data.data(), 32, 8, 24), n);
        } else {
            EXPECT_EQ(frames[n]->size, 0u) << "frame " << n;
            ++empty_offsets[frames[n]->offset];
        }
    }
    EXPECT_EQ(empty_offsets.size(), 1u) << "one shared empty chunk for the video stream";
    EXPECT_EQ(Get32(parsed.stream_headers[1], 32), 20u) << "the video stream keeps its length";
    EXPECT_EQ(EntriesOfStream(parsed, 0).size(), 20u) << "and the sound stream its chunks";

    CanonicalView too_small;
    EXPECT_FALSE(too_small.Build(walked[2].clip, wanted, 1000)) << "the wanted frames alone do not fit";
}
