// The plug-in's own decoders (decoders/), driven as avi/ drives them: a
// run planned for a page, then decoded. Every page of every fixture of
// tests/fixtures/make-own-fixtures.sh against ffmpeg's own decoding of the
// clip; runs that skip what nothing references; the deadline; damaged and
// absurd inputs. Portable: built into a test under Wine and natively.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoders/own_decoder.h"
#include "riff/clip_structure.h"
#include "riff/little_endian.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& name)
{
    const char* folder = getenv("CLIPDEC_FIXTURES");
    return std::string(folder ? folder : "fixtures") + "/" + name;
}

bool ReadFile(const std::string& path, Bytes* out)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    out->clear();
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        out->insert(out->end(), block, block + got);
    fclose(file);
    return true;
}

// A fixture clip walked, with ffmpeg's frames of it.
struct Fixture {
    Bytes clip;
    Bytes frames;
    int width = 0, height = 0, count = 0;
    ClipStructure structure;

    bool Load(const std::string& name)
    {
        Bytes size_text;
        if (!ReadFile(FixturePath("own_" + name + ".avi"), &clip) ||
            !ReadFile(FixturePath("own_" + name + ".bgr"), &frames) ||
            !ReadFile(FixturePath("own_" + name + ".size"), &size_text))
            return false;
        size_text.push_back(0);
        if (sscanf(reinterpret_cast<const char*>(size_text.data()), "%d %d %d", &width, &height, &count) != 3)
            return false;
        MemoryByteSource source(clip.data(), clip.size());
        return ReadClipStructure(source, &structure) && structure.streams[0].IsVideo();
    }

    ClipStream& Video() { return structure.streams[0]; }

    // ffmpeg's frame `k`, rows top first.
    const uint8_t* Frame(int k) const { return frames.data() + size_t(k) * size_t(width) * height * 3; }

    // The frame ffmpeg shows for slot n: slots are chunks, and an empty
    // chunk (a frame XviD's encoder held back, a dropped frame) is a slot
    // of its own that ffmpeg gives no frame for.
    int ExpectedFrame(uint32_t n) const
    {
        const ClipStream& video = structure.streams[0];
        int64_t frame = n;
        for (uint32_t c = 0; c <= n; ++c)
            frame -= video.samples[c].size == 0;
        return int(frame < 0 ? 0 : frame >= count ? count - 1 : frame);
    }
};

// PSNR of a bottom-up 24-bit DIB's bits against a top-first frame.
double Psnr(const uint8_t* dib_bits, const uint8_t* frame, int width, int height)
{
    size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    double squares = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = dib_bits + stride * size_t(height - 1 - y);
        const uint8_t* reference = frame + size_t(y) * width * 3;
        for (int x = 0; x < width * 3; ++x) {
            double d = double(row[x]) - reference[x];
            squares += d * d;
        }
    }
    double mse = squares / (double(width) * height * 3);
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

// Plans and decodes page `n`; the DIB in `dib` (freed by the caller).
OwnResult DecodePage(ByteSource& source, ClipStream& video, uint32_t n, OwnDib* dib, OwnRunPlan* plan = nullptr)
{
    OwnRunPlan own_plan;
    OwnRunPlan& used = plan ? *plan : own_plan;
    if (PlanOwnRun(source, video, n, &used) != PlanResult::kOk)
        return OwnResult::kNoFrame;
    return DecodeOwnRun(source, video, used, OwnDecodeOptions(), dib);
}

struct DibFree {
    OwnDib* dib;
    ~DibFree() { free(dib->bytes); }
};

uint32_t FedCount(const OwnRunPlan& plan)
{
    uint32_t fed = 0;
    for (uint8_t f : plan.fed)
        fed += f;
    return fed;
}

const char* const kFixtures[] = {
    "mpeg4_bf_xvid", "mpeg4_divx", "mpeg4_dx50_bf", "mpeg4_fmp4", "mpeg4_fmp4_lower", "libxvid_packed",
    "libxvid_nobf", "msmpeg4v3", "msmpeg4v2", "wmv1", "wmv2", "h264_bf", "h264_nobf", "h263", "mpeg2_bf",
    "mpeg1", "mjpeg", "dv", "huffyuv", "ffvhuff", "ffv1", "utvideo", "magicyuv", "zmbv", "zlib", "png",
    "vp8", "raw_yuy2", "raw_uyvy", "raw_i420", "raw_y800", "raw_yv12", "raw_iyuv", "mpeg4_bf_cut",
    "libxvid_packed_cut", "h264_bf_cut", "mjpeg_cut", "vp8_cut",
};

}  // namespace

// Every page of every fixture is ffmpeg's frame for its slot (35 dB or
// more) and, of all the clip's frames, the one it matches best.
TEST(OwnDecoder, EveryPageIsFfmpegsFrame)
{
    for (const char* name : kFixtures) {
        Fixture fixture;
        ASSERT_TRUE(fixture.Load(name)) << name;
        ClipStream& video = fixture.Video();
        EXPECT_TRUE(OwnDecoderTakes(video)) << name;
        MemoryByteSource source(fixture.clip.data(), fixture.clip.size());
        for (uint32_t n = 0; n < video.samples.Count(); ++n) {
            OwnDib dib;
            DibFree release{&dib};
            ASSERT_EQ(int(DecodePage(source, video, n, &dib)), int(OwnResult::kOk)) << name << " page " << n;
            ASSERT_EQ(dib.size, 40 + uint32_t((fixture.width * 3 + 3) / 4 * 4) * uint32_t(fixture.height));
            EXPECT_EQ(Le32(dib.bytes), 40u);
            EXPECT_EQ(int32_t(Le32(dib.bytes + 4)), fixture.width);
            EXPECT_EQ(int32_t(Le32(dib.bytes + 8)), fixture.height) << "bottom-up";
            EXPECT_EQ(Le16(dib.bytes + 14), 24);
            EXPECT_EQ(Le32(dib.bytes + 16), 0u);
            int expected = fixture.ExpectedFrame(n);
            double own = Psnr(dib.bytes + 40, fixture.Frame(expected), fixture.width, fixture.height);
            EXPECT_GE(own, 35.0) << name << " page " << n << " against ffmpeg's frame " << expected;
            for (int k = 0; k < fixture.count; ++k) {
                if (k == expected)
                    continue;
                double other = Psnr(dib.bytes + 40, fixture.Frame(k), fixture.width, fixture.height);
                EXPECT_TRUE(other < own || (isinf(other) && isinf(own)))
                    << name << " page " << n << " matches ffmpeg's frame " << k << " (" << other << " dB) better than "
                    << expected << " (" << own << " dB)";
            }
        }
    }
}

// The user sees which decoder serves the stream, with libavcodec's version.
TEST(OwnDecoder, NamesTheDecoderWithItsVersion)
{
    struct Case {
        const char* fixture;
        const char* decoder;
    } cases[] = {{"h264_bf", " h264"}, {"mpeg4_divx", " mpeg4"}, {"mjpeg", " mjpeg"}, {"raw_yv12", " rawvideo"}};
    for (const Case& c : cases) {
        Fixture fixture;
        ASSERT_TRUE(fixture.Load(c.fixture)) << c.fixture;
        char name[64];
        ASSERT_TRUE(OwnDecoderName(fixture.Video(), name, sizeof name)) << c.fixture;
        EXPECT_EQ(strncmp(name, "libavcodec ", 11), 0) << name;
        EXPECT_NE(strstr(name, c.decoder), nullptr) << name;
        char tiny[8];
        EXPECT_TRUE(OwnDecoderName(fixture.Video(), tiny, sizeof tiny));
        EXPECT_EQ(strlen(tiny), sizeof tiny - 1) << "cut to fit";
    }
}

// A page decodes from the key frame before it, and pictures nothing
// references that are shown before it are not fed; a packed stream feeds
// them all (the packet after a B-VOP would lose the VOP held back in it).
TEST(OwnDecoder, RunsSkipWhatNothingReferences)
{
    struct Case {
        const char* fixture;
        uint32_t page;
        bool skips;
    } cases[] = {
        {"mpeg4_bf_xvid", 21, true}, {"h264_bf", 22, true}, {"mpeg2_bf", 22, true},
        {"libxvid_packed", 22, false}, {"mpeg4_divx", 19, false},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        ASSERT_TRUE(fixture.Load(c.fixture)) << c.fixture;
        MemoryByteSource source(fixture.clip.data(), fixture.clip.size());
        OwnRunPlan plan;
        ASSERT_EQ(int(PlanOwnRun(source, fixture.Video(), c.page, &plan)), int(PlanResult::kOk)) << c.fixture;
        EXPECT_GT(plan.first, 0u) << c.fixture << ": from a key frame past the first";
        EXPECT_LE(plan.first, c.page) << c.fixture;
        uint32_t with_data = 0;
        for (uint32_t s = plan.first; s <= plan.last; ++s)
            with_data += fixture.Video().samples[s].size > 0;
        if (c.skips)
            EXPECT_LT(FedCount(plan), with_data) << c.fixture;
        else
            EXPECT_EQ(FedCount(plan), with_data) << c.fixture;
    }
}

// An MPEG-4 page among the B-VOPs shown before an open group's I-VOP is
// decoded from the key frame before that one.
TEST(OwnDecoder, OpenGroupsDecodeFromTheKeyFrameBefore)
{
    Fixture fixture;
    ASSERT_TRUE(fixture.Load("mpeg4_bf_xvid"));
    MemoryByteSource source(fixture.clip.data(), fixture.clip.size());
    // Key frames at 0, 10, 22, 34; the I-VOP of chunk 10 is shown at slot
    // 12, after the B-VOPs of chunks 11 and 12.
    struct Case {
        uint32_t page, first;
    } cases[] = {{10, 0}, {11, 0}, {12, 10}, {21, 10}, {23, 10}, {24, 22}};
    for (const Case& c : cases) {
        OwnRunPlan plan;
        ASSERT_EQ(int(PlanOwnRun(source, fixture.Video(), c.page, &plan)), int(PlanResult::kOk)) << c.page;
        EXPECT_EQ(plan.first, c.first) << "page " << c.page;
    }
}

// A deadline already passed ends the decode cleanly, with nothing kept.
TEST(OwnDecoder, GivesUpAtTheDeadline)
{
    Fixture fixture;
    ASSERT_TRUE(fixture.Load("h264_bf"));
    MemoryByteSource source(fixture.clip.data(), fixture.clip.size());
    OwnRunPlan plan;
    ASSERT_EQ(int(PlanOwnRun(source, fixture.Video(), 30, &plan)), int(PlanResult::kOk));
    struct Clock {
        uint64_t now;
        int reads;
        static uint64_t Read(void* context)
        {
            Clock* clock = static_cast<Clock*>(context);
            ++clock->reads;
            return clock->now;
        }
    };
    for (uint64_t now : {uint64_t(1000), uint64_t(5000)}) {
        Clock clock{now, 0};
        OwnDecodeOptions options;
        options.deadline = OwnDeadline{&Clock::Read, &clock, 1000};
        OwnDib dib;
        EXPECT_EQ(int(DecodeOwnRun(source, fixture.Video(), plan, options, &dib)), int(OwnResult::kDeadline));
        EXPECT_EQ(dib.bytes, nullptr);
        EXPECT_EQ(clock.reads, 1) << "read before the first packet";
    }
    Clock clock{999, 0};
    OwnDecodeOptions options;
    options.deadline = OwnDeadline{&Clock::Read, &clock, 1000};
    OwnDib dib;
    DibFree release{&dib};
    EXPECT_EQ(int(DecodeOwnRun(source, fixture.Video(), plan, options, &dib)), int(OwnResult::kOk));
    EXPECT_GT(clock.reads, 1);
}

// Damaged frames of MJPEG, MPEG-4 and H.264 (bits flipped, bytes zeroed,
// chunks cut short by a shorter size in the index's place) decode to a
// result or fail cleanly, never past their buffers (the native build runs
// under ASan).
TEST(OwnDecoder, DamagedFramesReturnCleanly)
{
    for (const char* name : {"mjpeg", "mpeg4_bf_xvid", "libxvid_packed", "h264_bf", "vp8", "ffv1", "zmbv"}) {
        Fixture fixture;
        ASSERT_TRUE(fixture.Load(name)) << name;
        ClipStream& video = fixture.Video();
        for (int damage = 0; damage < 6; ++damage) {
            Bytes clip = fixture.clip;
            uint32_t seed = 12345u + uint32_t(damage) * 7919u;
            for (Sample& sample : video.samples) {
                if (sample.size == 0)
                    continue;
                uint8_t* data = clip.data() + sample.offset;
                seed = seed * 1103515245u + 12345u;
                switch (damage % 3) {
                case 0:  // bits flipped through the frame
                    for (uint32_t i = 0; i < 24; ++i)
                        data[(seed >> 8) * (i + 1) % sample.size] ^= uint8_t(1u << (i % 8));
                    break;
                case 1:  // the second half zeroed
                    memset(data + sample.size / 2, 0, sample.size - sample.size / 2);
                    break;
                default:  // the headers in front damaged
                    for (uint32_t i = 0; i < 16 && i < sample.size; ++i)
                        data[i] ^= uint8_t(seed >> (i % 24));
                    break;
                }
            }
            MemoryByteSource source(clip.data(), clip.size());
            for (uint32_t n = 0; n < video.samples.Count(); n += 3) {
                OwnDib dib;
                DibFree release{&dib};
                OwnResult result = DecodePage(source, video, n, &dib);
                if (result == OwnResult::kOk)
                    EXPECT_EQ(dib.size, 40 + uint32_t((fixture.width * 3 + 3) / 4 * 4) * uint32_t(fixture.height));
                else
                    EXPECT_EQ(dib.bytes, nullptr) << name;
            }
        }
    }
}

// Formats that must never reach libavcodec, and what the plan refuses.
TEST(OwnDecoder, RefusesAbsurdFormats)
{
    Fixture fixture;
    ASSERT_TRUE(fixture.Load("mjpeg"));
    ClipStream& video = fixture.Video();
    Bytes original(video.format.begin(), video.format.end());
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {"biSize past the format", 0, 4096},
        {"biSize below a header", 0, 12},
        {"width 0", 4, 0},
        {"width negative", 4, 0xFFFFFF00u},
        {"height 0", 8, 0},
        {"beyond the 1 GB frame bound", 4, 20000},
        {"no coding of ours", 16, 0x12345678u},
        {"BI_RGB", 16, 0},
    };
    for (const Case& c : cases) {
        Bytes format = original;
        if (strcmp(c.name, "beyond the 1 GB frame bound") == 0)
            Put32(format.data() + 8, 20000);
        Put32(format.data() + c.offset, c.value);
        video.format.Clear();
        for (uint8_t b : format)
            ASSERT_TRUE(video.format.Append(b));
        EXPECT_FALSE(OwnDecoderTakes(video)) << c.name;
        MemoryByteSource source(fixture.clip.data(), fixture.clip.size());
        OwnRunPlan plan;
        EXPECT_EQ(int(PlanOwnRun(source, video, 0, &plan)), int(PlanResult::kUnsupported)) << c.name;
    }
    video.format.Clear();
    for (uint8_t b : original)
        ASSERT_TRUE(video.format.Append(b));
    MemoryByteSource source(fixture.clip.data(), fixture.clip.size());
    OwnRunPlan plan;
    EXPECT_EQ(int(PlanOwnRun(source, video, video.samples.Count(), &plan)), int(PlanResult::kNoFrame));
    // A chunk the file no longer holds whole is unreadable, not decoded.
    ASSERT_EQ(int(PlanOwnRun(source, video, 5, &plan)), int(PlanResult::kOk));
    MemoryByteSource cut(fixture.clip.data(), video.samples[5].offset + 10);
    OwnDib dib;
    EXPECT_EQ(int(DecodeOwnRun(cut, video, plan, OwnDecodeOptions(), &dib)), int(OwnResult::kUnreadable));
    EXPECT_EQ(dib.bytes, nullptr);
}
