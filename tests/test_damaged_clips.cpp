// Damaged and odd clips through the exports: each opens from memory and by
// name and shows the frames that stand whole in it, or, with nothing to
// show, is refused; the host lives on either way. Names as users' folders
// hold them reach the platform's reader as the plug-in's own short one.

#include <algorithm>
#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/damaged_shapes.h"
#include "support/page_host.h"

using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

using DamagedClips = PageTest;

}  // namespace

TEST_F(DamagedClips, EachShapeShowsTheFramesThatStandWholeInIt)
{
    SetMode(1, 0, 10, 20);
    UseOwnTemporaryFolder();
    for (const damaged::Shape& shape : damaged::Shapes()) {
        std::vector<uint8_t> bytes = shape.make();
        for (bool in_memory : {true, false}) {
            SCOPED_TRACE(std::string(shape.name) + (in_memory ? " (memory)" : " (name)"));
            void* handle = nullptr;
            int copies = CountTempCopies();
            double started = NowMs();
            LONG opened = OpenBytes(bytes, in_memory, &handle);
            EXPECT_LT(NowMs() - started, kLongestCallMs);
            if (shape.frames.empty()) {
                EXPECT_EQ(opened, -6);
                EXPECT_EQ(CountTempCopies(), copies) << "no temporary copy is left behind";
                continue;
            }
            ASSERT_EQ(opened, 0);
            ImageInfo info = {};
            ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
            ASSERT_EQ(info.page_count, LONG(shape.frames.size()));
            for (LONG page = 0; page < info.page_count; ++page) {
                if (shape.frames[size_t(page)] == damaged::kNoPage)
                    EXPECT_EQ(Decode(handle, page).result, -1) << "page " << page;
                else
                    EXPECT_EQ(FrameIndexOf(Decode(handle, page)), shape.frames[size_t(page)]) << "page " << page;
            }
        }
    }
    void* sound = OpenClip(ClipLayout{VideoStream(32, 8, 24, 6)});
    EXPECT_EQ(FrameIndexOf(Decode(sound, 3)), 3u) << "the host goes on";
}

// The platform's reader formats the file's name into a 64-character stream
// name; it never sees the user's.
TEST_F(DamagedClips, LongNamesWithSpacesCommasAndBracketsShowTheSamePages)
{
    SetMode(1, 0, 10, 20);
    std::vector<uint8_t> bytes = test_avi::WriteAvi(ClipLayout{test_avi::AudioStream(4), VideoStream(32, 8, 24, 30)});
    std::string folder = ScratchDirectory();
    const std::string names[] = {
        "short.avi",
        "2019-08-14 Family holiday in Brittany, day 3 (beach) - clip.avi",
        "2019-08-14 Family holiday in Brittany, day 3 (beach), with grandparents [the long version] "
        "- clip (copy 2).avi",
    };
    std::vector<std::vector<uint32_t>> shown;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        images_.emplace_back(new HostImage);
        HostImage& image = *images_.back();
        image.bytes = bytes;
        image.path = folder + name;
        ASSERT_TRUE(WriteWholeFile(image.path, image.bytes));
        void* handle = nullptr;
        ASSERT_EQ(Open(image, false, &handle), 0);
        open_.push_back(handle);
        ImageInfo info = {};
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        std::vector<uint32_t> frames;
        for (LONG page = 0; page < info.page_count; ++page)
            frames.push_back(FrameIndexOf(Decode(handle, page)));
        shown.push_back(frames);
    }
    EXPECT_EQ(shown[0].size(), 20u);
    EXPECT_EQ(shown[0].front(), 0u);
    EXPECT_EQ(shown[0].back(), 19u);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
}

// An unchanged file whose index gives two frames sizes that are not their
// chunks': the pages of those frames find it out, the clip is walked again
// by its chunks, and every page shows its own frame.
TEST_F(DamagedClips, IndexThatIsNotTheChunksIsSetAsideForTheChunksThemselves)
{
    SetMode(1, 0, 10, 20);
    VideoStream video(32, 8, 24, 12);
    video.key_interval = 4;
    std::vector<uint8_t> bytes = test_avi::WriteAvi(ClipLayout{video});
    size_t idx1 = std::search(bytes.begin(), bytes.end(), std::begin("idx1"), std::end("idx1") - 1) - bytes.begin();
    ASSERT_LT(idx1, bytes.size());
    for (size_t entry : {5, 9}) {
        size_t size_field = idx1 + 8 + 16 * entry + 12;
        bytes[size_field] = uint8_t(bytes[size_field] - 2);
    }
    for (bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "memory" : "name");
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        for (LONG page : {5, 9, 0, 11})
            EXPECT_EQ(FrameIndexOf(Decode(handle, page)), uint32_t(page)) << "page " << page;
    }
}
