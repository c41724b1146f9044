// The structure walk and the canonical view, fed byte buffers: every damaged
// shape, OpenDML layouts and sparse views. Each view is checked by a reader
// of the test's own against what the platform's reader relies on.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "riff/canonical_view.h"
#include "riff/clip_structure.h"
#include "riff/file_byte_source.h"
#include "support/avi_writer.h"
#include "support/damaged_shapes.h"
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

}  // namespace

// Every damaged shape: the walk finds the frames that stand whole, each
// one's bytes the file's, and the view lists exactly those, canonically.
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

// Key flags: the index's where the file has one, flags of the entries left
// where it is cut short, the rule where there is none.
TEST(StructureWalk, KeyFlagsComeFromTheIndexOrTheRule)
{
    auto keys_of = [](const Bytes& bytes, IndexUse use = IndexUse::kSamples) {
        Walked walked;
        MemoryByteSource source(bytes.data(), bytes.size());
        walked.ok = ReadClipStructure(source, &walked.clip, use);
        if (use == IndexUse::kKeyFlagsOnly) {
            EXPECT_EQ(walked.clip.source, SampleSource::kScan);
        }
        std::string keys;
        EXPECT_TRUE(walked.ok);
        for (const Sample& s : walked.clip.streams[0].samples)
            keys += s.size == 0 ? '_' : s.key == kSampleKey ? 'K' : s.key == kSampleKeyUnknown ? '?' : '.';
        return keys;
    };
    auto delta_clip = [](bool index, uint32_t compression) {
        test_avi::VideoStream video(32, 8, 24, 8);
        video.compression = compression;
        video.key_interval = 3;
        video.chunks.clear();
        for (int i = 0; i < 8; ++i)
            video.chunks.push_back(i == 4 ? Bytes() : test_avi::FrameBits(video, i));
        test_avi::ClipLayout clip{video};
        clip.write_index = index;
        return test_avi::WriteAvi(clip);
    };
    const uint32_t cvid = Code("cvid");
    EXPECT_EQ(keys_of(delta_clip(true, cvid)), "K..K_.K.");
    EXPECT_EQ(keys_of(delta_clip(true, cvid), IndexUse::kKeyFlagsOnly), "K..K_.K.") << "scanned, the index's flags";
    EXPECT_EQ(keys_of(delta_clip(false, cvid)), "K???_???") << "compressed, no index: the first frame, the others' bits tell";
    EXPECT_EQ(keys_of(delta_clip(false, 0)), "KKKK_KKK") << "uncompressed, no index: every frame";
    Bytes cut = delta_clip(true, cvid);
    cut.resize(cut.size() - 3 * 16 - 4);
    EXPECT_EQ(keys_of(cut), "K..K_???") << "entries left give their flags, the rest the rule";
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
