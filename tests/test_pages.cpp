// Pages as the host sees them: page information, the frame behind each page
// and the packed bitmap in the host's global block.

#include <string>
#include <vector>

#include "host/handle_count.h"
#include "support/avi_writer.h"
#include "support/page_host.h"
#include "support/psnr.h"
#include "support/reference_frame.h"
#include "support/riff_compose.h"

using test_avi::AudioStream;
using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

using Pages = PageTest;

}  // namespace

// A still clip accepts page 0 only, an animation accepts -1 and pages below the smaller of its
// frame count and 20, and with both flags clear anything goes. A refused page returns -9 without
// writing to the record.
TEST_F(Pages, RangeByModeLeavesRefusedRecordsUntouched)
{
    struct Case {
        DWORD animate, frame;
        int frames;
        std::vector<LONG> accepted, refused;
    } cases[] = {
        {0, 1, 30, {0}, {1, -1, 2}},
        {1, 0, 12, {0, 11, -1}, {12, 13}},
        {1, 0, 100, {0, 19, -1}, {20}},
        {0, 0, 30, {0, 1, 500, -7}, {}},
    };
    for (const Case& c : cases) {
        // The mode has to be set before the clip opens, because an open image works from a
        // snapshot of the settings.
        SetMode(c.animate, c.frame);
        void* handle = OpenClip(ClipLayout{VideoStream(8, 8, 24, c.frames)});
        for (LONG page : c.accepted) {
            PageInfo info = {};
            EXPECT_EQ(api_.GetPageInfo(handle, page, &info), 0) << c.animate << c.frame << " page " << page;
        }
        for (LONG page : c.refused) {
            PageInfo info;
            // A fill pattern that no 8 x 8 clip yields, so a single field written before the
            // refusal would show.
            memset(&info, 0x3C, sizeof info);
            EXPECT_EQ(api_.GetPageInfo(handle, page, &info), -9) << c.animate << c.frame << " page " << page;
            EXPECT_EQ(info.width, 0x3C3C3C3C) << "refused record untouched";
            EXPECT_EQ(info.delay_ms, 0x3C3C3C3C);
        }
    }
}

// Up to 8 bits a page has colour model 4 with one sample, at 16 and 24 bits model 1 with three. At
// 32 bits neither field is written, so the caller's values remain. bits_per_sample is 8 at each
// depth, even for 1-bit clips.
TEST_F(Pages, RecordFollowsDepthAndMode)
{
    // Marks fields the call leaves alone. A still page, or one with both flags clear, has no
    // delay, so delay_ms has to keep this value and not become zero.
    const uint32_t untouched = 0x77777777;
    struct Case {
        int bit_count;
        DWORD animate, frame, speed;
        uint32_t color_model, samples;
        uint32_t delay;
    } cases[] = {
        {1, 0, 1, 5, 4, 1, untouched},  {4, 1, 0, 3, 4, 1, 333},  {8, 1, 0, 7, 4, 1, 142},
        {16, 1, 0, 30, 1, 3, 33},       {24, 0, 1, 5, 1, 3, untouched},
        {32, 1, 0, 5, untouched, untouched, 200},
        {24, 0, 0, 5, 1, 3, untouched},  // both flags clear: no delay
        {24, 1, 0, 0, 1, 3, 1000},       // no speed: one frame per second
    };
    for (const Case& c : cases) {
        SetMode(c.animate, c.frame, 10, 20, c.speed);
        void* handle = OpenClip(ClipLayout{VideoStream(20, 6, c.bit_count, 30)});
        PageInfo info;
        uint32_t* fields = reinterpret_cast<uint32_t*>(&info);
        // Fills the record as six 32-bit words before the call. Starting from zeros would hide the
        // difference between a field set to 0 and one never written.
        for (int i = 0; i < 6; ++i)
            fields[i] = untouched;
        ASSERT_EQ(api_.GetPageInfo(handle, 0, &info), 0);
        EXPECT_EQ(info.width, 20);
        EXPECT_EQ(info.height, 6);
        EXPECT_EQ(info.bits_per_sample, 8u);
        EXPECT_EQ(info.color_model, c.color_model) << c.bit_count << " bits";
        EXPECT_EQ(info.samples_per_pixel, c.samples) << c.bit_count << " bits";
        EXPECT_EQ(uint32_t(info.delay_ms), c.delay) << "speed " << c.speed << " animate " << c.animate;
    }
}

// Changed settings do not reach an open image at once. GetPageInfo and Decode keep using the
// snapshot until GetImageInfo takes a new one, so the page count the host was told and the pages
// it then asks for follow the same rules.
TEST_F(Pages, SettingsReachAnOpenImageAfterItsNextImageInfo)
{
    SetMode(0, 1);
    void* handle = OpenClip(ClipLayout{VideoStream(8, 8, 24, 100)});
    PageInfo info = {};
    EXPECT_EQ(api_.GetPageInfo(handle, 1, &info), -9);
    SetMode(1, 0);
    EXPECT_EQ(api_.GetPageInfo(handle, 1, &info), -9) << "the snapshot is still the old one";
    EXPECT_EQ(FrameIndexOf(Decode(handle, 0)), 10u) << "still the frame at 10 %";
    ImageInfo image_info = {};
    // This call is the refresh. Page 1 is valid afterwards and shows frame 2 + 1 * 5 = 7 of 100,
    // where the still mode had refused it.
    ASSERT_EQ(api_.GetImageInfo(handle, &image_info), 0);
    EXPECT_EQ(api_.GetPageInfo(handle, 1, &info), 0);
    EXPECT_EQ(FrameIndexOf(Decode(handle, 1)), 7u);
}

// The page rules checked end to end: each picture carries its frame number, which FrameIndexOf
// reads back from the decoded bitmap. 100 frames over 30 pages give step 3 and start 1, so the
// last page is 1 + 29 * 3 = 88.
TEST_F(Pages, EachPageShowsItsFrame)
{
    struct Case {
        DWORD animate, frame, frame_pos, animate_pos;
        int frames;
        std::vector<uint32_t> expected;  // frame of pages 0, 1, 2, ...
    } cases[] = {
        {1, 0, 10, 20, 100, {2, 7, 12, 17, 22, 27, 32, 37, 42, 47, 52, 57, 62, 67, 72, 77, 82, 87, 92, 97}},
        {1, 0, 10, 20, 99, {2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62, 66, 70, 74, 78}},
        {1, 0, 10, 20, 39, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {1, 0, 10, 20, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {1, 0, 10, 30, 100, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43,
                             46, 49, 52, 55, 58, 61, 64, 67, 70, 73, 76, 79, 82, 85, 88}},
        {0, 1, 10, 20, 100, {10}},
        {0, 1, 99, 20, 100, {99}},
        {0, 1, 50, 20, 7, {3}},
        {0, 1, 10, 20, 7, {0}},
    };
    for (const Case& c : cases) {
        SetMode(c.animate, c.frame, c.frame_pos, c.animate_pos);
        void* handle = OpenClip(ClipLayout{VideoStream(32, 4, 24, c.frames)});
        ImageInfo info = {};
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        // The count is asserted before the loop, so a clip with too many or too few pages fails
        // here and not as a list of wrong frames.
        ASSERT_EQ(info.page_count, LONG(c.expected.size()));
        for (size_t page = 0; page < c.expected.size(); ++page) {
            DecodedPage decoded = Decode(handle, LONG(page));
            ASSERT_EQ(decoded.result, 0) << c.frames << " frames, page " << page;
            EXPECT_EQ(FrameIndexOf(decoded), c.expected[page]) << c.frames << " frames, page " << page;
        }
    }
}

// Decoding is more lenient than GetPageInfo, which answers -9 for pages other than 0 in this mode.
// The page number is ignored and 40 percent of 50 frames is frame 20.
TEST_F(Pages, FrameModeDecodesTheSameFrameForAnyPage)
{
    SetMode(0, 1, 40);
    void* handle = OpenClip(ClipLayout{VideoStream(32, 4, 24, 50)});
    for (LONG page : {0, 3, -2, 1000})
        EXPECT_EQ(FrameIndexOf(Decode(handle, page)), 20u) << "page " << page;
}

// The position is not clamped to the clip, so a page beyond the end fails with -1. The output
// block must then be null, as the host would otherwise own something to free.
TEST_F(Pages, PagePastTheClipGivesNoBitmap)
{
    SetMode(1, 0);
    void* handle = OpenClip(ClipLayout{VideoStream(32, 4, 24, 100)});
    DecodedPage decoded = Decode(handle, 25);  // frame 127 of 100
    EXPECT_EQ(decoded.result, -1);
    EXPECT_EQ(decoded.block, nullptr);
    EXPECT_EQ(decoded.field_8, 0u);
    EXPECT_EQ(Decode(handle, 19).result, 0) << "the image goes on working";
}

// The block is a 40-byte header, the colour table and the bits, with nothing between them. At 8
// bits with 200 colours, 36 x 5 pixels make 40 + 800 + 180 = 1020 bytes; with the full table it is
// 1244.
TEST_F(Pages, BlockLayoutByDepth)
{
    struct Case {
        int bit_count;
        uint32_t clr_used;
        uint32_t table_bytes;
    } cases[] = {{1, 0, 8}, {4, 0, 64}, {8, 0, 1024}, {8, 200, 800}, {16, 0, 0}, {24, 0, 0}, {32, 0, 0}};
    for (const Case& c : cases) {
        SetMode(0, 1, 0);
        VideoStream video(36, 5, c.bit_count, 3);
        // Two settings must agree: the number of colours the writer stores, and the biClrUsed it
        // puts in the header. A later test sets them apart on purpose.
        video.clr_used = c.clr_used;
        video.format.clr_used = c.clr_used;  // 0: the frame uses the full table of its depth
        void* handle = OpenClip(ClipLayout{video});
        DecodedPage decoded = Decode(handle, 0);
        ASSERT_EQ(decoded.result, 0) << c.bit_count;
        std::vector<uint8_t> bits = test_avi::FrameBits(video, 0);
        ASSERT_EQ(decoded.bytes.size(), 40 + c.table_bytes + bits.size()) << c.bit_count << " bits";
        const BITMAPINFOHEADER& h = decoded.header();
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 36);
        EXPECT_EQ(h.biHeight, 5);
        EXPECT_EQ(h.biBitCount, c.bit_count);
        // biClrUsed is the getter's own value, which the platform may fill in.
        uint8_t reference[40];
        ASSERT_TRUE(ReadGetterHeader(images_.back()->path, 0, reference));
        EXPECT_EQ(h.biClrUsed, reinterpret_cast<const BITMAPINFOHEADER*>(reference)->biClrUsed);
        // Zero is a valid size for BI_RGB, so a reader has to work it out from width, height and
        // depth. Size, resolution and important colours are zero in the block whatever the frame's
        // header holds.
        EXPECT_EQ(h.biSizeImage, 0u);
        EXPECT_EQ(h.biXPelsPerMeter, 0);
        EXPECT_EQ(h.biYPelsPerMeter, 0);
        EXPECT_EQ(h.biClrImportant, 0u);
        std::vector<uint8_t> palette = test_avi::Palette(video);
        ASSERT_EQ(palette.size(), c.table_bytes);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), decoded.bytes.begin() + 40)) << c.bit_count;
        EXPECT_TRUE(std::equal(bits.begin(), bits.end(), decoded.bytes.begin() + 40 + c.table_bytes))
            << c.bit_count << " bits differ";
    }
}

// The file states its true size, 16 * 4 = 64 bytes, so the zero found in the block must come from
// clearing the field and not from a zero in the file.
TEST_F(Pages, ResolutionFieldsAreClearedWhateverTheFrameSays)
{
    VideoStream video(16, 4, 8, 3);
    video.format.size_image = test_avi::RowStride(16, 8) * 4;
    SetMode(0, 1, 0);
    void* handle = OpenClip(ClipLayout{video});
    DecodedPage decoded = Decode(handle, 0);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.header().biXPelsPerMeter, 0);
    EXPECT_EQ(decoded.header().biClrImportant, 0u);
    EXPECT_EQ(decoded.header().biSizeImage, 0u);
}

// The video is stream 1 here, so taking the first stream of the file would find audio. 50 percent
// of 10 frames is frame 5.
TEST_F(Pages, SecondStreamIsDecodedAfterAudio)
{
    SetMode(0, 1, 50);
    void* handle = OpenClip(ClipLayout{AudioStream(), VideoStream(32, 4, 24, 10)});
    DecodedPage decoded = Decode(handle, 0);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(FrameIndexOf(decoded), 5u);
}

// A clip opened from memory is decoded from one temporary copy, shared by its decodes and removed
// when the image closes. Wiping the host's buffer and deleting its file first leaves that copy as
// the only source.
TEST_F(Pages, MemoryImageDecodesFromItsTemporaryCopy)
{
    SetMode(0, 1, 50);
    VideoStream video(32, 4, 24, 10);
    void* handle = OpenClip(ClipLayout{video}, true);
    HostImage& image = *images_.back();
    // The host's buffer and file are no longer what was opened.
    std::fill(image.bytes.begin(), image.bytes.end(), 0);
    DeleteFileA(image.path.c_str());
    // With the third argument true the block stays with the test, which must free it. Both blocks
    // are alive together, since freeing the first early could let the second get the same address.
    DecodedPage first = Decode(handle, 0, true);
    DecodedPage second = Decode(handle, 0, true);
    GlobalFree(first.block);
    GlobalFree(second.block);
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(second.result, 0);
    EXPECT_NE(first.block, second.block) << "each decode hands over a block of its own";
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(FrameIndexOf(first), 5u);
    EXPECT_EQ(CountTempCopies(), 1);
    // The copy must be gone right after the close. A stream or file still held by a decode would
    // keep it from being deleted.
    api_.CloseImage(handle);
    open_.clear();
    EXPECT_EQ(CountTempCopies(), 0) << "nothing of the decodes kept the copy open";
}

// A handle leaked by each decode would add 120 over the loop, far above the two allowed at the
// end. Failing pages are included because they leave the decoder by another path.
TEST_F(Pages, RepeatedDecodesHoldNoHandles)
{
    SetMode(1, 0);
    void* handle = OpenClip(ClipLayout{VideoStream(32, 4, 24, 40)}, true);
    // One decode comes before the baseline so that handles opened once on first use are not
    // counted as leaks.
    Decode(handle, 0);
    DWORD before = CountOpenHandles();
    // The count sees handles come and go, here ten events.
    HANDLE events[10];
    for (HANDLE& event : events)
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(CountOpenHandles(), before + 10);
    for (HANDLE event : events)
        CloseHandle(event);
    // The count must return to the baseline before the loop, or the final comparison would start
    // from a wrong figure.
    ASSERT_EQ(CountOpenHandles(), before);

    for (int i = 0; i < 60; ++i) {
        // 40 frames give 20 pages with step 2, so i % 20 stays valid, while page 500 asks for
        // frame 1 + 500 * 2 = 1001 and fails.
        Decode(handle, i % 20);
        Decode(handle, 500);  // a failing page too
    }
    EXPECT_LE(CountOpenHandles(), before + 2);
}

// Wine's getter hands a longer strf header through as it is (biSize 44, 52),
// and fills in a zero biSizeImage itself; a zero that reaches the plug-in is
// covered by the layout rules' own test.
TEST_F(Pages, OddButValidHeadersStillGiveTheWholePicture)
{
    struct Case {
        const char* name;
        int bit_count;
        uint32_t header_extra;
        bool zero_size_image;
    } cases[] = {
        {"24-bit, biSizeImage 0 in the file", 24, 0, true},
        {"8-bit, biSizeImage 0 in the file", 8, 0, true},
        {"24-bit, 44-byte header", 24, 4, false},
        {"8-bit, 52-byte header", 8, 12, false},
    };
    for (const Case& c : cases) {
        SetMode(0, 1, 0);
        VideoStream video(20, 6, c.bit_count, 2);
        video.header_extra = c.header_extra;
        // Only the field in the header is zeroed. The chunks keep their full bits, so the picture
        // can still be compared byte for byte.
        if (c.zero_size_image)
            video.format.size_image = 0;
        void* handle = OpenClip(ClipLayout{video});
        DecodedPage decoded = Decode(handle, 0);
        ASSERT_EQ(decoded.result, 0) << c.name;
        std::vector<uint8_t> palette = test_avi::Palette(video);
        std::vector<uint8_t> bits = test_avi::FrameBits(video, 0);
        ASSERT_EQ(decoded.bytes.size(), 40 + palette.size() + bits.size()) << c.name;
        EXPECT_EQ(decoded.header().biSize, 40u) << c.name;
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), decoded.bytes.begin() + 40)) << c.name;
        EXPECT_TRUE(std::equal(bits.begin(), bits.end(), decoded.bytes.begin() + 40 + palette.size())) << c.name;
    }
}

// For an uncompressed stream the getter hands over the file's own header and
// colour table, then a buffer of the stream's suggested size (1 KB when that
// is 0). It sets biSizeImage to the bytes it read, except when a chunk is
// empty: the file's value then stands. Headers that promise more than the
// getter holds would hand the host bytes that are not the frame's: where
// frame 0 does, the clip is refused at the open; where a later frame does,
// that page fails without a bitmap. The host goes on.
TEST_F(Pages, FramesWhoseBitsAreNotThereGiveNoBitmap)
{
    struct Case {
        const char* name;
        VideoStream video;
    };
    // Builds a clip with chunks that are all empty and a suggested buffer size of 0, while the
    // header claims size_image bytes. That claim is then the only size on offer, and nothing in
    // the file backs it.
    auto empty_chunks = [](int width, int height, uint32_t size_image) {
        VideoStream video(width, height, 24, 3);
        video.chunks.assign(size_t(video.frames), {});
        video.stream.suggested_buffer_size = 0;
        video.format.size_image = size_image;
        return video;
    };
    std::vector<Case> cases;
    // Here the claim is honest for the picture, 5760 * 1080 = 6220800 bytes, so comparing
    // biSizeImage with the dimensions would not catch it. Only the empty chunk does.
    cases.push_back({"1920x1080, empty chunks", empty_chunks(1920, 1080, test_avi::RowStride(1920, 24) * 1080)});
    cases.push_back({"empty chunks, biSizeImage 0x08000000", empty_chunks(16, 16, 0x08000000)});
    cases.push_back({"empty chunks, biSizeImage 4096 bytes beyond the picture",
                     empty_chunks(16, 16, test_avi::RowStride(16, 24) * 16 + 4096)});
    // The header's picture needs 12000 * 4000 = 48000000 bytes, and each chunk has 100.
    VideoStream huge_header(16, 16, 24, 3);
    huge_header.chunks.assign(3, std::vector<uint8_t>(100, 0x55));
    huge_header.format.width = 4000;
    huge_header.format.height = 4000;
    cases.push_back({"4000x4000 header over 100-byte chunks", huge_header});
    VideoStream long_header(16, 16, 24, 3);
    long_header.format.bi_size = 2088;
    cases.push_back({"biSize 2088 in a 40-byte strf", long_header});
    // The stream holds 16 colours, 64 bytes, but the header claims 256, or 1024 bytes. Copying the
    // claimed table would read past the real one.
    VideoStream short_table(16, 16, 8, 3);
    short_table.clr_used = 16;
    short_table.format.clr_used = 256;
    cases.push_back({"256 colours over a table of 16", short_table});

    SetMode(1, 0);
    for (const Case& c : cases) {
        // Clips from a file and from memory must be refused alike, with -6 and no handle left
        // behind.
        for (bool in_memory : {false, true}) {
            void* handle = nullptr;
            EXPECT_EQ(OpenBytes(test_avi::WriteAvi(ClipLayout{c.video}), in_memory, &handle), -6) << c.name;
            EXPECT_EQ(handle, nullptr) << c.name;
        }
    }

    // One short chunk among whole ones, frame 0's among them: the clip
    // opens, that page alone gives -1.
    for (int short_frame : {0, 2}) {
        // Chunks are given one by one so that a single one can be cut. A whole frame is 96 * 4 =
        // 384 bytes, and the short one keeps its first 100.
        VideoStream one_short(32, 4, 24, 4);
        for (int i = 0; i < one_short.frames; ++i)
            one_short.chunks.push_back(test_avi::FrameBits(one_short, i));
        one_short.chunks[size_t(short_frame)].resize(100);
        void* handle = OpenClip(ClipLayout{one_short});
        ASSERT_NE(handle, nullptr) << "frame " << short_frame << " short";
        // With four frames, fewer than the 20 animation pages, page and frame number are the same,
        // so page can be compared with short_frame directly.
        for (LONG page = 0; page < 4; ++page) {
            DecodedPage decoded = Decode(handle, page);
            if (page == short_frame) {
                EXPECT_EQ(decoded.result, -1);
                EXPECT_EQ(decoded.block, nullptr);
            } else {
                EXPECT_EQ(FrameIndexOf(decoded), uint32_t(page));
            }
        }
    }
}

namespace {

// 5-5-5 pixels (rows of 16-bit words) as 5-6-5, green widened as decoders
// widen it, so that its top five bits are the 5-5-5 green.
std::vector<uint8_t> Rgb555To565(std::vector<uint8_t> bits)
{
    for (size_t i = 0; i + 1 < bits.size(); i += 2) {
        unsigned v = bits[i] | bits[i + 1] << 8;
        // The sixth green bit repeats the top one: green 16 becomes 16 * 2 + 1 = 33. Shifting 33
        // right by one gives 16 again, so turning the result back into 5-5-5 loses nothing.
        unsigned green = (v >> 5 & 0x1F) << 1 | (v >> 9 & 1);
        unsigned w = (v >> 10 & 0x1F) << 11 | green << 5 | (v & 0x1F);
        bits[i] = uint8_t(w);
        bits[i + 1] = uint8_t(w >> 8);
    }
    return bits;
}

}  // namespace

// Frames whose bits are the picture, however their format marks them:
// biBitCount 15 (5-5-5 as older writers marked it), BI_BITFIELDS with the
// masks of 5-5-5 or 5-6-5 (after a 40-byte header, as capture drivers write
// them, or inside a longer one) and of 8-8-8 at 32 bits. Each page is its
// frame's picture at 16 (5-5-5) or 32 bits, never a codec's making; masks no
// BI_RGB layout describes, or none at all, refuse the clip.
TEST_F(Pages, BitfieldsAndFifteenBitFramesShowTheirPicture)
{
    struct Case {
        const char* name;
        int bit_count;             // of the bits as written
        uint16_t marked_bits;      // biBitCount in strf
        uint32_t compression;
        std::vector<uint32_t> masks;
        bool masks_in_header;      // biSize 52 rather than 40 and the masks after it
        bool rgb565;
        bool shown;
    } cases[] = {
        {"15 bits", 16, 15, 0, {}, false, false, true},
        {"BI_BITFIELDS 5-5-5", 16, 16, 3, {0x7C00, 0x03E0, 0x001F}, false, false, true},
        {"BI_BITFIELDS 5-6-5", 16, 16, 3, {0xF800, 0x07E0, 0x001F}, false, true, true},
        {"BI_BITFIELDS 5-6-5 in a 52-byte header", 16, 16, 3, {0xF800, 0x07E0, 0x001F}, true, true, true},
        {"BI_BITFIELDS 8-8-8 at 32 bits", 32, 32, 3, {0xFF0000, 0x00FF00, 0x0000FF}, false, false, true},
        {"BI_BITFIELDS 4-4-4", 16, 16, 3, {0x0F00, 0x00F0, 0x000F}, false, false, false},
        {"BI_BITFIELDS 8-8-8 at 16 bits", 16, 16, 3, {0xFF0000, 0x00FF00, 0x0000FF}, false, false, false},
        {"BI_BITFIELDS at 24 bits", 24, 24, 3, {0xFF0000, 0x00FF00, 0x0000FF}, false, false, false},
        {"BI_BITFIELDS without masks", 16, 16, 3, {}, false, false, false},
    };
    for (const Case& c : cases) {
        for (bool bottom_up : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (bottom_up ? "" : ", rows top first"));
            // 33 pixels at 16 bits take 66 bytes in a row of 68, so the comparison covers the two
            // padding bytes of each row too.
            VideoStream video(33, 10, c.bit_count, 4);
            video.bottom_up = bottom_up;
            video.compression = c.compression;
            video.format.bit_count = c.marked_bits;
            if (!c.masks.empty()) {
                // Makes room for three 4-byte masks behind the 40 header bytes. Resetting bi_size
                // to 40 turns the same 12 bytes from part of the header into data that follows it.
                video.header_extra = 12;
                if (!c.masks_in_header)
                    video.format.bi_size = 40;
            }
            for (int i = 0; i < video.frames; ++i) {
                std::vector<uint8_t> bits = test_avi::FrameBits(video, i);
                // Only the written chunk is converted. The expected bits later come from FrameBits
                // again, so they remain 5-5-5.
                video.chunks.push_back(c.rgb565 ? Rgb555To565(bits) : bits);
            }
            std::vector<uint8_t> bytes = test_avi::WriteAvi(ClipLayout{video});
            size_t strf = riff_compose::Find(bytes, "strf");
            ASSERT_NE(strf, std::string::npos);
            // The masks begin after the chunk's 8-byte tag and size and the 40 fixed header bytes.
            // That place is the same for both header lengths, so one offset serves all rows.
            for (size_t m = 0; m < c.masks.size(); ++m)
                riff_compose::Put32(bytes, strf + 8 + 40 + 4 * m, c.masks[m]);
            // An animate_pos of 1000 exceeds the frame count, so each frame has a page of its own
            // and page equals frame.
            SetMode(1, 0, 10, 1000);
            for (bool in_memory : {false, true}) {
                void* handle = nullptr;
                ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), c.shown ? 0 : -6);
                if (!c.shown)
                    continue;
                for (LONG page = 0; page < video.frames; ++page) {
                    DecodedPage decoded = Decode(handle, page);
                    ASSERT_EQ(decoded.result, 0) << "page " << page;
                    EXPECT_EQ(decoded.header().biCompression, DWORD(BI_RGB));
                    EXPECT_EQ(decoded.header().biBitCount, c.bit_count);
                    // Rows stored top first are marked by a negative height. Losing the sign would
                    // turn the picture upside down although its bytes still matched.
                    EXPECT_EQ(decoded.header().biHeight, bottom_up ? 10 : -10);
                    std::vector<uint8_t> bits = test_avi::FrameBits(video, page);
                    ASSERT_EQ(decoded.bytes.size(), 40 + bits.size()) << "page " << page;
                    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), decoded.bits())) << "page " << page;
                }
            }
        }
    }
}

// The same layouts as files lay them out (tests/fixtures/raw16_avi.py: the
// 5-6-5 masks after a 40-byte header; biBitCount 15), against ffmpeg's own
// decoding of them.
TEST_F(Pages, SixteenBitClipsShowWhatFfmpegDecodes)
{
    // One 64 x 48 picture at 3 bytes a pixel, 9216 in all. Its 192-byte rows need no padding, so
    // the reference file is simply 12 such pictures end to end, 110592 bytes.
    constexpr size_t kFrameBytes = 64 * 48 * 3;
    constexpr LONG kFrames = 12;
    // A similarity floor rather than equality, since decoders may widen 5 or 6 bits to 8 with
    // different rounding.
    constexpr double kMinPsnr = 30.0;
    for (const char* name : {"bitfields565", "rgb15"}) {
        std::vector<uint8_t> bytes, reference;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + name + ".avi", &bytes)) << name;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + name + ".all.bgr", &reference)) << name;
        ASSERT_EQ(reference.size(), kFrameBytes * kFrames) << name;
        SetMode(1, 0, 10, 1000);
        for (bool in_memory : {false, true}) {
            void* handle = nullptr;
            ASSERT_EQ(OpenBytes(bytes, in_memory, &handle), 0) << name;
            for (LONG page = 0; page < kFrames; ++page) {
                // Cuts out the reference for this page: page 2 covers bytes 18432 up to 27648. The
                // size assertion above keeps both ends inside the vector.
                std::vector<uint8_t> expected(reference.begin() + long(kFrameBytes) * page,
                                              reference.begin() + long(kFrameBytes) * (page + 1));
                EXPECT_GE(Psnr(Decode(handle, page).Bgr(), expected), kMinPsnr) << name << " page " << page;
            }
        }
    }
}
