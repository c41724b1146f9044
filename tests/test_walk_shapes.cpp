// Clips whose structure the walk once read wrong, through the exports, by
// name and from memory: a cut OpenDML capture whose first RIFF's index is
// damaged shows ffmpeg's pictures, and pages of clips whose index flags
// frame 0 alone decode from the key frame their bits hold nearest before
// them, in whatever order they are asked. (Chunks that run past their lists
// are among the damaged shapes, test_damaged_clips.cpp.)

#include <string>
#include <vector>

#include "support/counting_codec.h"
#include "support/damaged_shapes.h"
#include "support/page_host.h"
#include "support/psnr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pages in animation mode with this many frames a clip show frame p at page p.
constexpr DWORD kEveryFrame = 1000;

class WalkShapes : public PageTest {
protected:
    void TearDown() override
    {
        if (counting_)
            RemoveCountingCodec();
        PageTest::TearDown();
    }

    // The platform's RLE codec replaced by the counting one for this test.
    void CountFrames()
    {
        counting_ = InstallCountingCodec();
        ASSERT_TRUE(counting_);
    }

    // The frames page `page` of an open image decoded, as the counting
    // codec tells; -1 for a page that gives no picture of its.
    long FramesDecoded(void* handle, LONG page) { return FramesCounted(Decode(handle, page).Bgr()); }

    bool counting_ = false;
};

// The reference frame `frame` of ffmpeg's decoding, `frame_bytes` a frame.
Bytes ReferenceFrame(const Bytes& all, size_t frame_bytes, size_t frame)
{
    return Bytes(all.begin() + long(frame_bytes * frame), all.begin() + long(frame_bytes * (frame + 1)));
}

// The reference frame that `page` matches best, and how well.
size_t BestMatch(const Bytes& page, const Bytes& all, size_t frame_bytes, double* psnr)
{
    size_t best = 0;
    *psnr = -1;
    for (size_t f = 0; f < all.size() / frame_bytes; ++f) {
        double p = Psnr(page, ReferenceFrame(all, frame_bytes, f));
        if (p > *psnr) {
            *psnr = p;
            best = f;
        }
    }
    return best;
}

}  // namespace

// ffmpeg's Cinepak clip of 40 frames (key frames every 12) laid out as an
// OpenDML capture of four RIFFs of 10 frames that stopped in its last one
// (no index, sizes 0, cut inside its last frame), whose first RIFF's index
// of chunks is damaged: the first and last RIFFs are scanned, the others
// read from their indexes. Its chunks are ffmpeg's own, so ffmpeg's decoding
// of that clip is each frame's reference: every page is its frame, at
// 30 dB or more, and matches no other frame better.
TEST_F(WalkShapes, CutOpenDmlCaptureWhoseFirstIndexIsDamagedShowsFfmpegsFrames)
{
    constexpr size_t kFrameBytes = 64 * 48 * 3;
    constexpr double kMinPsnr = 30.0;
    Bytes source, reference;
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + "cinepak_g12.avi", &source));
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + "cinepak_g12.all.bgr", &reference));
    ASSERT_EQ(reference.size(), 40 * kFrameBytes);
    damaged::OpenDmlLayout layout;
    layout.riffs = 4;
    layout.per_riff = 10;
    layout.last_riff_unfinished = true;
    layout.source = source;
    Bytes bytes = damaged::WithChunkIndexField(damaged::OpenDml(layout), 0, 0x01002002, 0);
    bytes.resize(bytes.size() - 20);
    constexpr LONG kWholeFrames = 39;
    for (bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "from memory" : "by name");
        SetMode(1, 0, 10, kEveryFrame);
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        ImageInfo info = {};
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        ASSERT_EQ(info.page_count, kWholeFrames);
        for (LONG page = 0; page < kWholeFrames; ++page) {
            Bytes shown = Decode(handle, page).Bgr();
            double own = Psnr(shown, ReferenceFrame(reference, kFrameBytes, size_t(page)));
            double best_psnr;
            size_t best = BestMatch(shown, reference, kFrameBytes, &best_psnr);
            EXPECT_GE(own, kMinPsnr) << "page " << page;
            EXPECT_EQ(best, size_t(page)) << "page " << page << ": " << own << " dB against its frame, " << best_psnr
                                          << " against frame " << best;
        }
    }
}

// An RLE8 clip whose idx1 flags frame 0 alone and whose frames 4 and 8 are
// whole pictures: each page decodes from the key frame its bits hold
// nearest before it, 0 0 0 0 4 4 4 4 8 8 8 8, whether each page has an open
// of its own or the pages come in order, in reverse or out of order on one
// open image; with an empty chunk flagged a key frame after them too.
TEST_F(WalkShapes, PagesDecodeFromTheSameKeyFramesInAnyOrder)
{
    CountFrames();
    const std::vector<LONG> starts = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8};
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"idx1 flags frame 0 alone", damaged::KeysInTheBitsOnly(12, 4)},
        {"and an empty chunk after the frames", damaged::KeysInTheBitsOnly(13, 4, {12}, 12)},
    };
    for (const Case& c : cases) {
        for (bool in_memory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_memory ? ", from memory" : ", by name"));
            SetMode(1, 0, 10, kEveryFrame);
            for (LONG page = 0; page < LONG(starts.size()); ++page) {
                void* own = nullptr;
                ASSERT_EQ(OpenBytes(c.bytes, in_memory, &own), 0);
                EXPECT_EQ(FramesDecoded(own, page), page - starts[size_t(page)] + 1) << "page " << page << " alone";
            }
            std::vector<LONG> ascending, descending, scattered;
            for (LONG n = 0; n < LONG(starts.size()); ++n) {
                ascending.push_back(n);
                descending.push_back(LONG(starts.size()) - 1 - n);
                scattered.push_back(n * 5 % LONG(starts.size()));
            }
            for (const std::vector<LONG>* order : {&ascending, &descending, &scattered}) {
                void* handle = nullptr;
                ASSERT_EQ(OpenBytes(c.bytes, in_memory, &handle), 0);
                for (LONG page : *order)
                    EXPECT_EQ(FramesDecoded(handle, page), page - starts[size_t(page)] + 1)
                        << "page " << page << (order == &ascending ? " in order" : order == &descending
                                                                                       ? " in reverse"
                                                                                       : " out of order");
            }
        }
    }
}

// An animation of 12 pages, then the same 12 in reverse, over 10 000 frames
// whose idx1 flags frame 0 alone and whose bits hold a key frame every 100:
// each page decodes from the key frame nearest before it. Page p stands
// for frame step * p + step / 2, step = 10 000 / 12.
TEST_F(WalkShapes, AnimationOverTenThousandFramesDecodesEachPageFromItsNearestKeyFrame)
{
    CountFrames();
    Bytes bytes = damaged::KeysInTheBitsOnly(10000, 100);
    constexpr LONG kPages = 12, kStep = 10000 / kPages;
    for (bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "from memory" : "by name");
        SetMode(1, 0, 10, kPages);
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
        std::vector<LONG> pages;
        for (LONG page = 0; page < kPages; ++page)
            pages.push_back(page);
        for (LONG page = kPages; page-- > 0;)
            pages.push_back(page);
        for (LONG page : pages) {
            LONG frame = kStep * page + kStep / 2;
            EXPECT_EQ(FramesDecoded(handle, page), frame % 100 + 1) << "page " << page << ", frame " << frame;
        }
    }
}
