// Clips whose size or chunk count the platform's reader cannot take as they
// stand: an AVI 1.0 file whose frames run past 2 GiB, and a file of 300 000
// chunks without an index. Each opens in a moment and shows its frames; no
// call holds the host for long.

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/page_host.h"
#include "support/sparse_avi.h"

using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

using BigClips = PageTest;

constexpr uint32_t kTrustChunkType = 0x800;

}  // namespace

// 800 frames of 1280x720 at 24 bits: 2.2 GB in one RIFF with idx1. Only the
// frames the pages show hold bits; the rest are holes in a sparse file.
TEST_F(BigClips, AviPastTwoGibOpensAtOnceAndShowsFramesPastTheMark)
{
    VideoStream video(1280, 720, 24, 800);
    std::set<int> shown;
    for (int page = 0; page < 20; ++page)
        shown.insert(40 * page + 20);
    std::string path = ScratchDirectory() + "past 2 GiB.avi";
    uint64_t bytes = 0;
    ASSERT_TRUE(WriteSparseAvi(path, video, shown, &bytes));
    ASSERT_GT(bytes, 0x80000000ull);

    SetMode(1, 0, 10, 20);
    void* handle = OpenBigFileByName(path);
    ASSERT_NE(handle, nullptr);
    ImageInfo info = {};
    ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
    EXPECT_EQ(info.page_count, 20);
    EXPECT_EQ(info.width, 1280);
    for (LONG page = 0; page < 20; ++page) {
        double started = NowMs();
        DecodedPage decoded = Decode(handle, page);
        EXPECT_LT(NowMs() - started, kLongestCallMs) << "page " << page;
        uint32_t frame = uint32_t(40 * page + 20);
        EXPECT_EQ(FrameIndexOf(decoded), frame) << "page " << page << (frame >= 777 ? ", past 2 GiB" : "");
    }
    api_.CloseImage(handle);
    open_.clear();
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// Frame 0 and 299 999 empty chunks, no idx1, chunk types trusted: every page
// repeats frame 0, decoded from frame 0 alone.
TEST_F(BigClips, EmptyChunkRunsShowTheirFrameAtOnce)
{
    VideoStream video(32, 8, 24, 300000);
    video.chunks.resize(size_t(video.frames));
    video.chunks[0] = test_avi::FrameBits(video, 0);
    ClipLayout clip{video};
    clip.write_index = false;
    clip.main.flags = kTrustChunkType;
    std::vector<uint8_t> bytes = test_avi::WriteAvi(clip);
    for (bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory ? "memory" : "name");
        for (DWORD animate : {1u, 0u}) {
            SetMode(animate, 1, 99, 20);
            void* handle = nullptr;
            double started = NowMs();
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
            EXPECT_LT(NowMs() - started, kLongestCallMs);
            ImageInfo info = {};
            ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
            for (LONG page = 0; page < info.page_count; ++page) {
                started = NowMs();
                EXPECT_EQ(FrameIndexOf(Decode(handle, page)), 0u) << "page " << page;
                EXPECT_LT(NowMs() - started, kLongestCallMs) << "page " << page;
            }
        }
    }
}
