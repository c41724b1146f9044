// Downloads cut short: the header still promises the index and every
// frame, but the file ends early. The plug-in shows the frames that stand
// whole in it, spread over them, and the pictures are ffmpeg's.

#include <string>
#include <vector>

#include "support/fixture_facts.h"
#include "support/page_host.h"
#include "support/psnr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pages in animation mode with this many frames a clip: one a frame.
constexpr DWORD kEveryFrame = 100000;

struct Download {
    const char* name;
    int width, height;
    LONG whole_frames;
    double min_psnr;
};

}  // namespace

class TruncatedDownloads : public PageTest {
protected:
    // The fixture NAME.avi against NAME.all.bgr, ffmpeg's decoding of it:
    // the page count with one page a frame, the default animation's 20
    // pages and the still at 90 %.
    void CheckDownload(const Download& d);
};

void TruncatedDownloads::CheckDownload(const Download& d)
{
    Bytes bytes, reference;
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + d.name + ".avi", &bytes)) << d.name;
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + d.name + ".all.bgr", &reference)) << d.name;
    size_t frame_bytes = size_t(d.width) * size_t(d.height) * 3;
    ASSERT_GE(reference.size() / frame_bytes, size_t(d.whole_frames)) << "ffmpeg decodes every whole frame";
    auto expected = [&](LONG frame) {
        return Bytes(reference.begin() + long(frame_bytes) * frame, reference.begin() + long(frame_bytes) * (frame + 1));
    };
    for (bool in_memory : {false, true}) {
        SCOPED_TRACE(std::string(d.name) + (in_memory ? " (memory)" : " (name)"));
        SetMode(1, 0, 10, kEveryFrame);
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        ImageInfo info = {};
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        EXPECT_EQ(info.page_count, d.whole_frames) << "the frames that stand whole";

        // The default animation: 20 pages spread over those frames.
        SetMode(1, 0, 10, 20);
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        LONG step = d.whole_frames / 20;
        for (LONG page = 0; page < 20; ++page) {
            LONG frame = step * page + step / 2;
            EXPECT_GE(Psnr(Decode(handle, page).Bgr(), expected(frame)), d.min_psnr) << "page " << page;
        }
        SetMode(0, 1, 90);
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        EXPECT_GE(Psnr(Decode(handle, 0).Bgr(), expected(90 * d.whole_frames / 100)), d.min_psnr)
            << "the still at 90 %";
    }
}

// The tests' own 8-bit Video 1 encoder, key frames every 25 frames and
// palette changes at frames 30, 50 and 87, which the pages apply as ffmpeg
// does.
TEST_F(TruncatedDownloads, EightBitVideo1WithPaletteChangesShowsItsWholeFrames)
{
    CheckDownload(Download{"video1_palette", 160, 120, 116, 25.0});
}

// ffmpeg's own clips, cut or carved as downloads and recoveries leave them:
// each shows the frames that stand whole, its pages ffmpeg's pictures.
TEST_F(TruncatedDownloads, FfmpegClipsCutOrCarvedShowTheirWholeFrames)
{
    struct Case {
        const char* name;
        LONG whole_frames;
    } cases[] = {
        {"cinepak_pcm_cut78", 78},             // Cinepak and sound, 78 of 326 frames, idx1 lost
        {"msvideo1_pcm_cut116", 116},          // Video 1 and sound, 116 of 2 822 frames
        {"cinepak_pcm_idx1_short8", 48},       // carved: idx1 cut 8 bytes short
        {"cinepak_pcm_appended", 48},          // another file's bytes after the clip
        {"cinepak_pcm_wild_tail", 48},         // a chunk of 0x80000000 bytes after the RIFF
        {"cinepak_pcm_wild_tail_in_riff", 48}, // the same inside the RIFF, after idx1
    };
    constexpr double kMinPsnr = 30.0;
    for (const Case& c : cases) {
        FixtureFacts facts;
        ASSERT_TRUE(ReadFixtureFacts(FixtureDirectory(), c.name, &facts)) << c.name;
        ASSERT_EQ(facts.frames, c.whole_frames) << c.name;
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + c.name + ".avi", &bytes)) << c.name;
        for (bool in_memory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_memory ? " (memory)" : " (name)"));
            SetMode(1, 0, 10, kEveryFrame);
            void* handle = nullptr;
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
            ImageInfo info = {};
            ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
            EXPECT_EQ(info.page_count, c.whole_frames);
            SetMode(1, 0, 10, 20);
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
            for (LONG page = 0; page < 20; ++page) {
                int64_t frame = facts.pages[size_t(page)];
                EXPECT_GE(Psnr(Decode(handle, page).Bgr(), facts.Reference(frame)), kMinPsnr)
                    << "page " << page << ", frame " << frame;
            }
        }
    }
}

// 5 000 Cinepak frames (160x120, a key frame every 12, with sound) cut where
// their index began: every frame whole, no key flag but the rule's. The
// stills at 0, 50, 90 and 99 % are ffmpeg's pictures, each decoded from the
// key frame of its own interval, which the frames' bits show.
TEST_F(TruncatedDownloads, CinepakCutWhereItsIndexBeganShowsEveryStill)
{
    Bytes bytes, reference;
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + "cinepak_g12_cut_at_index.avi", &bytes));
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + "cinepak_g12_cut_at_index.stills.bgr", &reference));
    constexpr size_t kFrameBytes = 160 * 120 * 3;
    const DWORD percents[] = {0, 50, 90, 99};  // frames 0, 2500, 4500 and 4950
    ASSERT_EQ(reference.size(), kFrameBytes * 4);
    constexpr double kMinPsnr = 30.0;
    for (bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "memory" : "name");
        SetMode(1, 0, 10, kEveryFrame);
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        ImageInfo info = {};
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        EXPECT_EQ(info.page_count, 5000);
        for (size_t i = 0; i < 4; ++i) {
            SetMode(0, 1, percents[i]);
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
            Bytes expected(reference.begin() + long(kFrameBytes * i), reference.begin() + long(kFrameBytes * (i + 1)));
            EXPECT_GE(Psnr(Decode(handle, 0).Bgr(), expected), kMinPsnr) << "the still at " << percents[i] << " %";
        }
    }
}
