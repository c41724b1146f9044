// Clips with key frames every so often and delta frames between, as real
// clips are: every page, in animation and in still-frame mode, must show
// the frame it stands for, decoded from the key frame before it.

#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/page_host.h"
#include "support/psnr.h"
#include "support/rle8.h"

using test_avi::ClipLayout;
using test_avi::FrameBits;
using test_avi::VideoStream;

namespace {

using KeyFrames = PageTest;
using Bytes = std::vector<uint8_t>;

// Pages in animation mode with this many frames a clip show frame p at page p.
constexpr DWORD kEveryFrame = 1000;
const DWORD kStillPercents[] = {0, 10, 43, 50, 99};


// The frame a still page at `percent` stands for in a clip of `frames`.
LONG StillFrame(DWORD percent, LONG frames) { return LONG(percent * DWORD(frames) / 100); }

// An 8-bit clip of `frames` frames whose pictures differ only in their top
// row (which carries the frame's index) and a small block that moves, so
// that delta frames skip most of the picture. Key frames every
// `key_interval` frames are coded whole; the chunks listed in `empty` are
// empty, repeats of the frame before.
struct RleClip {
    VideoStream layout;
    std::vector<Bytes> pictures;  // the picture each frame shows, as stored
    Bytes palette;

    RleClip(int frames, int key_interval, std::vector<int> empty = {}) : layout(45, 20, 8, frames)
    {
        layout.clr_used = 64;
        layout.compression = 1;  // BI_RLE8
        palette = test_avi::Palette(layout);
        uint32_t stride = test_avi::RowStride(layout.width, 8);
        Bytes base = FrameBits(layout, 0);
        Bytes previous;
        for (int i = 0; i < frames; ++i) {
            bool repeat = std::find(empty.begin(), empty.end(), i) != empty.end();
            if (repeat) {
                pictures.push_back(pictures.back());
                layout.chunks.push_back({});
                continue;
            }
            Bytes picture = base;
            Bytes own = FrameBits(layout, i);
            size_t top = stride * size_t(layout.height - 1);
            std::copy(own.begin() + long(top), own.end(), picture.begin() + long(top));
            for (int y = 5; y < 9; ++y)
                for (int x = 0; x < 6; ++x)
                    picture[stride * size_t(y) + size_t((i * 3 + x) % layout.width)] = uint8_t(1 + i % 62);
            bool key = i % key_interval == 0;
            layout.chunks.push_back(test_avi::EncodeRle8(picture, key ? nullptr : &previous, layout.width,
                                                          layout.height));
            pictures.push_back(picture);
            previous = picture;
        }
        layout.key_interval = key_interval;
    }

    Bytes Expected(LONG frame) const
    {
        return PaletteBitsToBgr(pictures[size_t(frame)].data(), palette.data(), layout.width, layout.height);
    }
};

// The clip as a download that stopped where its idx1 began: the RIFF
// form's chunks up to idx1.
Bytes CutAtIndex(const Bytes& clip)
{
    size_t at = 12;
    while (at + 8 <= clip.size()) {
        uint32_t size = uint32_t(clip[at + 4]) | uint32_t(clip[at + 5]) << 8 | uint32_t(clip[at + 6]) << 16 |
                        uint32_t(clip[at + 7]) << 24;
        if (std::equal(clip.begin() + long(at), clip.begin() + long(at) + 4, "idx1"))
            return Bytes(clip.begin(), clip.begin() + long(at));
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no idx1";
    return clip;
}

}  // namespace

// ffmpeg's own clips: Video 1 at its key interval of 26, Cinepak at 12, both
// with a single key frame in 200; as written and cut where their index
// began, when the key frames are found in the frames' own bits. Decoding a
// delta frame alone scores 4 to 19 dB. The same Cinepak clips rewritten so
// that delta frames (all of them, refining the codebooks with partial
// updates, or one in ten) are labelled intra, with an idx1 that flags frame
// 0 alone: every page is still ffmpeg's frame, the best match among them.
TEST_F(KeyFrames, LossyClipsShowEveryFrameAsFfmpegDecodesIt)
{
    struct Case {
        const char* name;
        LONG frames;
        bool cut;  // where its index began
    } cases[] = {{"msvideo1_keys", 60, false},    {"msvideo1_keys", 60, true},   {"cinepak_g12", 40, false},
                 {"cinepak_g12", 40, true},       {"msvideo1_one_key", 200, false}, {"msvideo1_one_key", 200, true},
                 {"cinepak_one_key", 200, false}, {"cinepak_one_key", 200, true},
                 {"cinepak_intra_deltas", 40, false}, {"cinepak_intra_deltas", 40, true},
                 {"cinepak_intra_tenth", 200, false}, {"cinepak_intra_tenth", 200, true}};
    constexpr double kMinPsnr = 40.0;
    constexpr size_t kFrameBytes = 64 * 48 * 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.cut ? ", cut where its index began" : ""));
        Bytes bytes, reference;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + c.name + ".avi", &bytes)) << c.name;
        if (c.cut)
            bytes = CutAtIndex(bytes);
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + c.name + ".all.bgr", &reference)) << c.name;
        ASSERT_EQ(reference.size(), kFrameBytes * size_t(c.frames));
        auto expected = [&](LONG f) {
            return Bytes(reference.begin() + long(kFrameBytes) * f, reference.begin() + long(kFrameBytes) * (f + 1));
        };
        for (bool in_memory : {false, true}) {
            SetMode(1, 0, 10, kEveryFrame);
            void* handle = nullptr;
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0) << c.name;
            for (LONG page = 0; page < c.frames; ++page) {
                Bytes shown = Decode(handle, page).Bgr();
                EXPECT_GE(Psnr(shown, expected(page)), kMinPsnr) << c.name << " page " << page;
                // The clip's frame nearest the page shows the page's own
                // picture (the test pattern comes round again).
                LONG best = LONG(BestMatchingFrame(shown, reference, kFrameBytes));
                EXPECT_GE(Psnr(expected(best), expected(page)), kMinPsnr) << c.name << " page " << page;
            }
            for (DWORD percent : kStillPercents) {
                SetMode(0, 1, percent);
                ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
                EXPECT_GE(Psnr(Decode(handle, 0).Bgr(), expected(StillFrame(percent, c.frames))), kMinPsnr)
                    << c.name << " at " << percent << " %";
            }
        }
    }
}

// RLE8 with delta frames (skip codes, end of line, end of picture), a palette
// of 64 colours and an odd width, from the tests' own encoder; its pages
// must match the pictures byte for byte, with the key frames found in the
// index, in the platform's scan of a clip without one, and where the index
// marks only frame 0.
TEST_F(KeyFrames, RleClipsShowEveryFrameExactly)
{
    struct Case {
        const char* name;
        int key_interval_in_index;  // 0 writes no index
    } cases[] = {{"keys in the index", 7}, {"no index", 0}, {"only frame 0 marked", 1000}};
    constexpr int kFrames = 20;
    for (const Case& c : cases) {
        RleClip rle(kFrames, 7, {10, 11, 16});
        ClipLayout clip{rle.layout};
        if (c.key_interval_in_index == 0)
            clip.write_index = false;
        else
            std::get<VideoStream>(clip.streams[0]).key_interval = c.key_interval_in_index;
        Bytes bytes = test_avi::WriteAvi(clip);
        for (bool in_memory : {false, true}) {
            SetMode(1, 0, 10, kEveryFrame);
            void* handle = nullptr;
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0) << c.name;
            for (LONG page = 0; page < kFrames; ++page) {
                DecodedPage decoded = Decode(handle, page);
                EXPECT_EQ(decoded.Bgr(), rle.Expected(page)) << c.name << " page " << page;
                // The codec ends its lines early: the rows' padding reaches
                // the host cleared, not as the memory held before.
                constexpr int kPixelBytes = 45, kStride = 48;
                const uint8_t* row = decoded.result == 0 ? decoded.bits() : nullptr;
                for (int y = 0; row && y < rle.layout.height; ++y, row += kStride)
                    EXPECT_EQ(std::vector<uint8_t>(row + kPixelBytes, row + kStride),
                              std::vector<uint8_t>(kStride - kPixelBytes, 0))
                        << c.name << " page " << page << " row " << y;
            }
            for (DWORD percent : kStillPercents) {
                SetMode(0, 1, percent);
                ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0);
                EXPECT_EQ(Decode(handle, 0).Bgr(), rle.Expected(StillFrame(percent, kFrames)))
                    << c.name << " at " << percent << " %";
            }
        }
    }
}

// Empty chunks repeat the frame before them, also where the index flags the
// empty chunk itself as a key frame, as it does every uncompressed one.
TEST_F(KeyFrames, EmptyChunksRepeatTheFrameBefore)
{
    VideoStream video(33, 6, 24, 12);
    std::vector<int> shown;
    for (int i = 0; i < video.frames; ++i) {
        bool empty = i == 3 || i == 4 || i == 9;
        video.chunks.push_back(empty ? Bytes() : FrameBits(video, i));
        shown.push_back(empty ? shown.back() : i);
    }
    SetMode(1, 0, 10, kEveryFrame);
    void* handle = OpenClip(ClipLayout{video});
    for (LONG page = 0; page < video.frames; ++page)
        EXPECT_EQ(FrameIndexOf(Decode(handle, page)), uint32_t(shown[size_t(page)])) << "page " << page;
}
