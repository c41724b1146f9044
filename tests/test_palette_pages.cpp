// Clips with palette changes, through the exports: every page shows the
// colours in effect at its frame, as ffmpeg decodes it, whatever the number
// of changes, wherever they fall between key frames, and where they set
// entries past a short colour table.

#include <string>
#include <vector>

#include "support/page_host.h"
#include "support/palette_clip.h"
#include "support/psnr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pages in animation mode with this many frames a clip: one a frame.
constexpr DWORD kEveryFrame = 100000;
constexpr size_t kFrameBytes = 160 * 120 * 3;
constexpr double kMinPsnr = 25.0;

struct PaletteFixture {
    const char* name;
    LONG frames;                 // the frames that stand whole
    test_avi::PaletteClip clip;  // as written, for the pictures without the changes
};

}  // namespace

using PalettePages = PageTest;

TEST_F(PalettePages, EveryPageShowsTheColoursOfItsFrame)
{
    test_avi::PaletteClip cut;
    test_avi::PaletteClip many;
    many.frames = 150;
    many.whole_frames = 0;
    many.changes = test_avi::PaletteClipManyChanges();
    const PaletteFixture fixtures[] = {
        {"video1_palette", 116, cut},        // a download cut short: no idx1, the changes found by the scan
        {"video1_palette_many", 150, many},  // whole, its idx1 listing 30 changes
    };
    for (const PaletteFixture& f : fixtures) {
        Bytes bytes, reference;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + f.name + ".avi", &bytes)) << f.name;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + f.name + ".all.bgr", &reference)) << f.name;
        ASSERT_GE(reference.size(), kFrameBytes * size_t(f.frames)) << f.name;
        for (bool in_memory : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (in_memory ? " (memory)" : " (name)"));
            SetMode(1, 0, 10, kEveryFrame);
            void* handle = nullptr;
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
            ImageInfo info = {};
            ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
            ASSERT_EQ(info.page_count, f.frames);
            int changed_pages = 0;
            for (LONG page = 0; page < f.frames; ++page) {
                Bytes ffmpeg(reference.begin() + long(kFrameBytes) * page,
                             reference.begin() + long(kFrameBytes) * (page + 1));
                Bytes shown = Decode(handle, page).Bgr();
                EXPECT_GE(Psnr(shown, ffmpeg), kMinPsnr) << "page " << page;
                // Where strf's own colours would fail the page, the
                // changes made the difference.
                if (Psnr(test_avi::PaletteClipBgrUnchanged(f.clip, int(page)), ffmpeg) < kMinPsnr)
                    ++changed_pages;
            }
            if (f.clip.changes.size() > 4) {
                EXPECT_GT(changed_pages, 100) << "the change of most entries shows on most pages";
            }
        }
    }
}

// 8-bit RLE and 4-bit uncompressed clips with short colour tables (32 and
// 4 entries) and palette changes past them (support/palette_clip.h): the
// host's block carries as many colours as the changes up to its frame have
// set, and every page is ffmpeg's frame, the best match among the clip's.
TEST_F(PalettePages, ChangesPastAShortColourTableKeepTheirColours)
{
    constexpr size_t kShortFrameBytes = 64 * 32 * 3;
    constexpr LONG kFrames = 30;
    constexpr double kMinShortPsnr = 30.0;
    struct Fixture {
        const char* name;
        WORD bit_count;
        // The table's entries from frame 0, 10 and 20 on.
        DWORD colours[3];
    } fixtures[] = {{"palette_short8", 8, {32, 64, 256}}, {"palette_short4", 4, {4, 12, 16}}};
    for (const Fixture& f : fixtures) {
        Bytes bytes, reference;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + f.name + ".avi", &bytes)) << f.name;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + f.name + ".all.bgr", &reference)) << f.name;
        ASSERT_EQ(reference.size(), kShortFrameBytes * size_t(kFrames)) << f.name;
        for (bool in_memory : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (in_memory ? " (memory)" : " (name)"));
            SetMode(1, 0, 10, kEveryFrame);
            void* handle = nullptr;
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
            for (LONG page = 0; page < kFrames; ++page) {
                DecodedPage decoded = Decode(handle, page);
                ASSERT_EQ(decoded.result, 0) << "page " << page;
                EXPECT_EQ(decoded.header().biBitCount, f.bit_count) << "page " << page;
                EXPECT_EQ(decoded.header().biClrUsed, f.colours[page / 10]) << "page " << page;
                Bytes shown = decoded.Bgr();
                Bytes ffmpeg(reference.begin() + long(kShortFrameBytes) * page,
                             reference.begin() + long(kShortFrameBytes) * (page + 1));
                EXPECT_GE(Psnr(shown, ffmpeg), kMinShortPsnr) << "page " << page;
                EXPECT_EQ(BestMatchingFrame(shown, reference, kShortFrameBytes), size_t(page)) << "page " << page;
            }
        }
    }
}
