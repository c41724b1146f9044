// OpenDML clips that ffmpeg writes past 1 GiB (RIFF 'AVIX' parts, 'indx'
// and 'ix##' indexes), of 1, 2 and 4 GB, uncompressed and Microsoft Video 1,
// with and without sound: opened by name as the viewer does (a file of 4 GB
// or more with its record's size clamped to 32 bits), their 20 pages span
// the whole clip, past the first RIFF the platform's reader alone would
// read, and are ffmpeg's pictures. The clips are sparse: most of each frame
// is holes (tests/fixtures/make-big-fixtures.sh).

#include <windows.h>

#include <string>
#include <vector>

#include "support/fixture_facts.h"
#include "support/page_host.h"

namespace {

using OpenDml = PageTest;
using Bytes = std::vector<uint8_t>;

// Video 1 pages are RGB555: compared on the five bits a channel both
// decoders agree on, whatever each makes of them in eight.
bool SamePicture(const Bytes& page, const Bytes& reference, bool five_bits)
{
    if (page.size() != reference.size() || page.empty())
        return false;
    for (size_t i = 0; i < page.size(); ++i)
        if (five_bits ? (page[i] >> 3) != (reference[i] >> 3) : page[i] != reference[i])
            return false;
    return true;
}

}  // namespace

TEST_F(OpenDml, PagesSpanTheWholeClipAsFfmpegDecodesIt)
{
    struct Case {
        const char* name;
        bool video1;
    } cases[] = {
        {"odml_raw24_1g", false},      {"odml_raw24_2g", false},      {"odml_raw24_4g", false},
        {"odml_raw24_pcm_1g", false},  {"odml_raw24_pcm_2g", false},  {"odml_raw24_pcm_4g", false},
        {"odml_msvideo1_pcm_1g", true}, {"odml_msvideo1_pcm_2g", true}, {"odml_msvideo1_pcm_4g", true},
    };
    SetMode(1, 0, 10, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureFacts facts;
        ASSERT_TRUE(ReadFixtureFacts(FixtureDirectory(), c.name, &facts));
        ASSERT_EQ(facts.pages.size(), 20u);
        std::string path = FixtureDirectory() + c.name + ".avi";
        ASSERT_GT(FileSize(path), 1ull << 30);
        void* handle = OpenBigFileByName(path);
        ASSERT_NE(handle, nullptr);
        ImageInfo info = {};
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        EXPECT_EQ(info.page_count, 20);
        EXPECT_EQ(info.width, facts.width);
        EXPECT_EQ(info.height < 0 ? -info.height : info.height, facts.height);
        for (LONG page = 0; page < 20; ++page) {
            double started = NowMs();
            DecodedPage decoded = Decode(handle, page);
            EXPECT_LT(NowMs() - started, kLongestCallMs) << "page " << page;
            EXPECT_TRUE(SamePicture(decoded.Bgr(), facts.Reference(facts.pages[size_t(page)]), c.video1))
                << "page " << page << ", frame " << facts.pages[size_t(page)] << " of " << facts.frames;
        }
    }
}
