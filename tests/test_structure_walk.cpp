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

}  // namespace

// Every damaged shape: the walk finds the frames that stand whole, each
// one's bytes the file's, and the view lists exactly those, canonically.
TEST(StructureWalk, DamagedShapesGiveTheFramesThatStandWhole)
{
    for (const damaged::Shape& shape : damaged::Shapes()) {
        SCOPED_TRACE(shape.name);
        Bytes bytes = shape.make();
        Walked walked;
        Walk(bytes, &walked);
        ASSERT_EQ(walked.ok, shape.walks);
        if (!walked.ok)
            continue;
        const ClipStream& video = walked.clip.streams[0];
        int bits = video.format.Count() >= 16 ? int(video.format[14]) : 24;
        std::vector<Sample> samples(video.samples.begin(), video.samples.end());
        if (!shape.frames.empty()) {
            ASSERT_EQ(samples.size(), shape.frames.size());
            uint32_t shown = 0xFFFFFFFF;
            for (uint32_t n = 0; n < samples.size(); ++n) {
                if (samples[n].size > 0)
                    shown = FrameIndexAt(bytes, samples[n], bits);
                EXPECT_EQ(shown, shape.frames[n]) << "sample " << n;
            }
        }
        // Read through the file by name, the walk finds the same.
        std::string path = ScratchDirectory() + "shape.avi";
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        FileByteSource by_name;
        ClipStructure from_file;
        ASSERT_TRUE(by_name.Open(path.c_str()));
        ASSERT_TRUE(ReadClipStructure(by_name, &from_file));
        EXPECT_EQ(from_file.streams[0].samples.Count(), samples.size());
        EXPECT_EQ(from_file.digest, walked.clip.digest);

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

// Key flags: the index's where the file has one, flags of the entries left
// where it is cut short, the rule where there is none.
TEST(StructureWalk, KeyFlagsComeFromTheIndexOrTheRule)
{
    auto keys_of = [](const Bytes& bytes) {
        Walked walked;
        Walk(bytes, &walked);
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
    EXPECT_EQ(keys_of(delta_clip(false, cvid)), "K???_???") << "compressed, no index: the first frame, the others' bits tell";
    EXPECT_EQ(keys_of(delta_clip(false, 0)), "KKKK_KKK") << "uncompressed, no index: every frame";
    Bytes cut = delta_clip(true, cvid);
    cut.resize(cut.size() - 3 * 16 - 4);
    EXPECT_EQ(keys_of(cut), "K..K_???") << "entries left give their flags, the rest the rule";
}

namespace {

// An OpenDML clip of `riffs` RIFFs with `per_riff` frames each: every RIFF's
// movi list ends with an 'ix00' index of its chunks, and the stream's 'indx'
// lists them all. Offsets are 64-bit from the start of the file; frames in
// later RIFFs are flagged delta frames except the first of each RIFF.
Bytes OpenDmlClip(int riffs, int per_riff, bool with_index1 = true)
{
    test_avi::VideoStream video(32, 8, 24, riffs * per_riff);
    Bytes borrowed = test_avi::WriteAvi(test_avi::ClipLayout{video});
    Bytes hdrl = riff_compose::HeaderListOf(borrowed);
    // The super index goes at the end of the stream list, sized for `riffs`.
    size_t strl = riff_compose::Find(hdrl, "strl") - 8;
    uint32_t indx_bytes = 8 + 24 + 16 * uint32_t(riffs);
    hdrl.insert(hdrl.begin() + long(strl + 8 + Get32(hdrl, strl + 4)), indx_bytes, 0);
    riff_compose::Put32(hdrl, strl + 4, Get32(hdrl, strl + 4) + indx_bytes);
    riff_compose::Put32(hdrl, 4, Get32(hdrl, 4) + indx_bytes);
    size_t indx = strl + 8 + Get32(hdrl, strl + 4) - indx_bytes;
    std::memcpy(&hdrl[indx], "indx", 4);
    riff_compose::Put32(hdrl, indx + 4, indx_bytes - 8);
    hdrl[indx + 8] = 4;           // wLongsPerEntry
    hdrl[indx + 11] = 0;          // AVI_INDEX_OF_INDEXES
    riff_compose::Put32(hdrl, indx + 12, uint32_t(riffs));
    std::memcpy(&hdrl[indx + 16], "00db", 4);

    Bytes file;
    std::vector<std::pair<uint64_t, uint32_t>> ix_chunks;
    for (int r = 0; r < riffs; ++r) {
        size_t riff_start = file.size();
        Bytes riff = riff_compose::Chunk("RIFF", {});
        riff.resize(8);
        std::memcpy(&riff[0], "RIFF", 4);
        Bytes body = r == 0 ? riff_compose::Join({{'A', 'V', 'I', ' '}, hdrl}) : Bytes{'A', 'V', 'I', 'X'};
        size_t movi_at = riff_start + 8 + body.size();
        std::vector<Bytes> chunks;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // offset of data from the RIFF base, size|flag
        uint64_t at = movi_at + 12;
        for (int i = 0; i < per_riff; ++i) {
            Bytes frame = test_avi::FrameBits(video, r * per_riff + i);
            chunks.push_back(riff_compose::Chunk("00db", frame));
            entries.push_back({uint32_t(at + 8 - riff_start), uint32_t(frame.size()) | (i ? 0x80000000u : 0)});
            at += 8 + frame.size();
        }
        Bytes ix(24);
        ix[0] = 2;                  // wLongsPerEntry
        ix[3] = 1;                  // AVI_INDEX_OF_CHUNKS
        riff_compose::Put32(ix, 4, uint32_t(per_riff));
        std::memcpy(&ix[8], "00db", 4);
        riff_compose::Put32(ix, 12, uint32_t(riff_start));
        for (auto& e : entries) {
            ix.resize(ix.size() + 8);
            riff_compose::Put32(ix, ix.size() - 8, e.first);
            riff_compose::Put32(ix, ix.size() - 4, e.second);
        }
        ix_chunks.push_back({at, uint32_t(ix.size() + 8)});
        chunks.push_back(riff_compose::Chunk("ix00", ix));
        Bytes movi = riff_compose::List("movi", chunks);
        body.insert(body.end(), movi.begin(), movi.end());
        if (r == 0 && with_index1) {
            Bytes idx1 = riff_compose::Index1(riff_compose::EntriesOf(movi));
            body.insert(body.end(), idx1.begin(), idx1.end());
        }
        riff_compose::Put32(riff, 4, uint32_t(body.size()));
        file.insert(file.end(), riff.begin(), riff.end());
        file.insert(file.end(), body.begin(), body.end());
    }
    size_t entries_at = riff_compose::Find(file, "indx") + 8 + 24;
    for (size_t r = 0; r < ix_chunks.size(); ++r) {
        riff_compose::Put32(file, entries_at + 16 * r, uint32_t(ix_chunks[r].first));
        riff_compose::Put32(file, entries_at + 16 * r + 4, uint32_t(ix_chunks[r].first >> 32));
        riff_compose::Put32(file, entries_at + 16 * r + 8, ix_chunks[r].second);
        riff_compose::Put32(file, entries_at + 16 * r + 12, uint32_t(per_riff));
    }
    return file;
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
