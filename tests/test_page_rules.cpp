// The page rules and the bitmap layout, by table.

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "pages/bitmap_layout.h"
#include "pages/page_model.h"
#include "pages/stream_format.h"
#include "riff/signature.h"

namespace {

// Rules with animate set and frame clear. The initializer is positional (animate, frame,
// frame_pos, animate_pos, speed, frame_count), so it must follow the member order of PageRules.
// frame_pos is fixed at 10, and no animation result below depends on it.
PageRules Animation(LONG animate_pos, LONG frame_count, LONG speed = 5)
{
    return PageRules{1, 0, 10, animate_pos, speed, frame_count};
}

// The counterpart with frame set and animate clear. animate_pos 20 and speed 5 are only filled in,
// since a still page takes its position from frame_pos, a percentage of the length.
PageRules Still(LONG frame_pos, LONG frame_count) { return PageRules{0, 1, frame_pos, 20, 5, frame_count}; }

}  // namespace

// An animation divides the length by animate_pos for its step and starts half a step in: 100
// frames over 20 pages give step 5 and start 2, so page 2 is 2 + 2 * 5 = 12. A clip shorter than
// animate_pos maps page to frame one to one. A still page is frame_pos percent of the length,
// rounded down: 50 * 7 / 100 = 3.
TEST(PageToFrame, WorkedExamples)
{
    struct Case {
        PageRules rules;
        DWORD length;
        std::vector<LONG> positions;  // pages 0, 1, 2, ... and the last page
        LONG last_page;
        LONG last_position;
    } cases[] = {
        {Animation(20, 100), 100, {2, 7, 12}, 19, 97},
        {Animation(30, 100), 100, {1, 4, 7}, 29, 88},
        {Animation(20, 99), 99, {2, 6, 10}, 19, 78},
        {Animation(20, 39), 39, {0, 1, 2}, 19, 19},
        {Animation(20, 20), 20, {0, 1, 2}, 19, 19},
        {Animation(20, 12), 12, {0, 1, 2}, 11, 11},
        {Still(10, 100), 100, {10}, 0, 10},
        {Still(99, 100), 100, {99}, 0, 99},
        {Still(50, 7), 7, {3}, 0, 3},
        {Still(10, 7), 7, {0}, 0, 0},
    };
    for (const Case& c : cases) {
        for (size_t p = 0; p < c.positions.size(); ++p)
            EXPECT_EQ(PageToFrame(c.rules, LONG(p), c.length), c.positions[p])
                << "length " << c.length << " animate_pos " << c.rules.animate_pos << " page " << p;
        // The last page shows an error in the step most clearly, as it is multiplied by the page
        // number. With 99 frames the step drops from 5 to 4, so page 19 lands on 2 + 19 * 4 = 78
        // and the clip's tail gets no page.
        EXPECT_EQ(PageToFrame(c.rules, c.last_page, c.length), c.last_position) << "length " << c.length;
    }
}

// These values pin the integer types. 50 * 0x7FFFFFFF wraps to 4294967246, and unsigned division
// by 100 gives 42949672, where a signed or 64-bit calculation would give another frame.
TEST(PageToFrame, ArithmeticStaysIn32Bits)
{
    // The percentage product wraps modulo 2^32 and divides unsigned.
    EXPECT_EQ(PageToFrame(Still(50, 0x7FFFFFFF), 0, 0x7FFFFFFF), LONG((50u * 0x7FFFFFFFu) / 100u));
    // A negative percentage goes through the same unsigned path: -1 * 100 wraps to 4294967196,
    // which gives 42949671 and not -1.
    EXPECT_EQ(PageToFrame(Still(-1, 100), 0, 100), LONG((0xFFFFFFFFu * 100u) / 100u));
    // Beyond the clip: the position is not clamped here.
    EXPECT_EQ(PageToFrame(Animation(20, 100), 25, 100), 127);
    // The length being read may differ from the probed one.
    EXPECT_EQ(PageToFrame(Animation(20, 100), 1, 40), 3);
}

// An animate_pos of zero or less cannot serve as a divisor, so the result is frame 0 whatever the
// page, negative pages included.
TEST(PageToFrame, DegenerateSettingsDivideByNothing)
{
    EXPECT_EQ(PageToFrame(Animation(0, 100), 0, 100), 0);
    EXPECT_EQ(PageToFrame(Animation(0, 100), -1, 100), 0);
    EXPECT_EQ(PageToFrame(Animation(-5, 100), 3, 100), 0);
    // Both flags clear: the still frame at frame_pos.
    PageRules unset = {0, 0, 50, 20, 5, 100};
    // Page 7 plays no part here: 50 percent of 100 is frame 50, just as with the frame flag set.
    EXPECT_EQ(PageToFrame(unset, 7, 100), 50);
}

// The accepted pages depend on the flags. A still has page 0 alone. An animation has an upper
// bound, the smaller of animate_pos and frame_count, and lets -1 through. With both flags clear
// even page 12345 passes, and with both set the animation bound applies.
TEST(PageRange, ByMode)
{
    // The rows sit on both sides of each bound: 12 frames under animate_pos 20 end at page 11, 100
    // frames end at page 19. With animate_pos 0 the bound is 0, so page 0 is refused while -1
    // still passes.
    struct Case {
        PageRules rules;
        LONG page;
        bool accepted;
    } cases[] = {
        {Still(10, 100), 0, true},       {Still(10, 100), 1, false},       {Still(10, 100), -1, false},
        {Animation(20, 12), 11, true},   {Animation(20, 12), 12, false},   {Animation(20, 12), -1, true},
        {Animation(20, 100), 19, true},  {Animation(20, 100), 20, false},  {Animation(20, 100), -1, true},
        {Animation(0, 100), 0, false},   {Animation(0, 100), -1, true},
        {PageRules{0, 0, 10, 20, 5, 100}, 12345, true},
        {PageRules{1, 1, 10, 20, 5, 100}, 19, true},
        {PageRules{1, 1, 10, 20, 5, 100}, 20, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageInRange(c.rules, c.page), c.accepted)
            << "animate " << c.rules.animate << " frame " << c.rules.frame << " page " << c.page;
}

// The delay is 1000 / speed in whole milliseconds, so speed 7 gives 142 and not 143. A speed of
// zero or less counts as 1 and gives 1000.
TEST(PageDelay, TruncatesAndNeverDividesByZero)
{
    struct Case {
        LONG speed;
        LONG delay;
    } cases[] = {{5, 200}, {3, 333}, {7, 142}, {30, 33}, {1, 1000}, {99, 10}, {0, 1000}, {-4, 1000}};
    for (const Case& c : cases) {
        LONG delay = -1;
        ASSERT_TRUE(PageDelayMs(Animation(20, 100, c.speed), &delay));
        EXPECT_EQ(delay, c.delay) << "speed " << c.speed;
    }
    // Without animation there is no delay: the function returns false and must leave the caller's
    // variable alone, which the preset 77 proves.
    LONG delay = 77;
    EXPECT_FALSE(PageDelayMs(Still(10, 100), &delay));
    EXPECT_EQ(delay, 77);
}

// An animation has the smaller of animate_pos and frame_count as its count, so 12 frames give 12
// pages and 100 frames give 20. A still has one page however long the clip is.
TEST(PageCount, ByMode)
{
    LONG count = -1;
    ASSERT_TRUE(PageCount(Animation(20, 12), &count));
    EXPECT_EQ(count, 12);
    ASSERT_TRUE(PageCount(Animation(20, 100), &count));
    EXPECT_EQ(count, 20);
    ASSERT_TRUE(PageCount(Still(10, 5), &count));
    EXPECT_EQ(count, 1);
    // With both flags clear there is no count to report, so the call fails and the preset 55 must
    // survive.
    count = 55;
    EXPECT_FALSE(PageCount(PageRules{0, 0, 10, 20, 5, 100}, &count));
    EXPECT_EQ(count, 55);
}

namespace {

// A header for the layout tables. Everything not set stays zero, biCompression included, which is
// BI_RGB. The default 10 x 4 picture has padded rows at 24 bits: 30 bytes of pixels become 32, so
// the whole picture is 128 bytes.
BITMAPINFOHEADER Header(WORD bits, DWORD clr_used, DWORD size_image, LONG width = 10, LONG height = 4)
{
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biClrUsed = clr_used;
    h.biSizeImage = size_image;
    return h;
}

// Takes the header by value, so a table row can alter a copy in place. Only the biSize claim
// changes; the struct itself stays 40 bytes long.
BITMAPINFOHEADER WithSize(BITMAPINFOHEADER h, DWORD bi_size)
{
    h.biSize = bi_size;
    return h;
}

BITMAPINFOHEADER WithCompression(BITMAPINFOHEADER h, DWORD compression)
{
    h.biCompression = compression;
    return h;
}

}  // namespace

// With biClrUsed 0 a depth of up to 8 bits has its full table, 2 to the power of the depth, and
// deeper formats have none. A non-zero biSizeImage is taken as given: the 24-bit row counts 120
// bytes although padded rows would need 128. Only a zero is replaced by the measured size.
TEST(BitmapLayout, ColourCountAndBlockSizes)
{
    struct Case {
        BITMAPINFOHEADER header;
        DWORD colours;
        DWORD output_bytes;
    } cases[] = {
        {Header(1, 0, 16), 2, 40 + 8 + 16},
        {Header(4, 0, 20), 16, 40 + 64 + 20},
        {Header(8, 0, 48), 256, 40 + 1024 + 48},
        {Header(8, 200, 48), 200, 40 + 800 + 48},
        {Header(16, 0, 80), 0, 40 + 80},
        {Header(24, 0, 120), 0, 40 + 120},
        {Header(32, 0, 160), 0, 40 + 160},
        {Header(24, 0, 0), 0, 40 + 32 * 4},       // bits measured from the size: rows of 32 bytes
        {Header(24, 0, 0, 10, -4), 0, 40 + 32 * 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColourCount(c.header), c.colours) << c.header.biBitCount << " bits";
        FrameLayout layout;
        ASSERT_TRUE(MeasureFrame(c.header, &layout)) << c.header.biBitCount << " bits";
        EXPECT_EQ(layout.output_bytes, c.output_bytes) << c.header.biBitCount << " bits";
        // Each colour table entry takes four bytes, so 200 colours occupy 800.
        EXPECT_EQ(layout.colour_bytes, c.colours * 4);
        // Input and output sizes agree here because these headers are all 40 bytes long. The test
        // with the 52-byte header covers the case where they part.
        EXPECT_EQ(layout.frame_bytes, c.output_bytes);
    }
}

// Rows are rounded up to four bytes and multiplied by the absolute height: 9 pixels at 4 bits are
// 36 bits, so 8 bytes a row and 16 for two rows. Zero stands for no valid size, either because the
// depth is not a DIB depth or because the product exceeds 32 bits.
TEST(BitmapLayout, UncompressedImageBytesOnlyForDibDepths)
{
    // 0x3FFFFFFF pixels at 32 bits make a row of 0xFFFFFFFC bytes, the last one that fits; a
    // second row does not. The huge 48-bit entry has a product that wraps 64 bits to just 27104,
    // so a check made only after multiplying would take it for a small picture.
    struct Case {
        LONG width, height;
        WORD bit_count;
        DWORD bytes;
    } cases[] = {
        {10, 4, 24, 128},
        {10, -4, 24, 128},
        {-10, 4, 24, 128},
        {7, 3, 1, 12},
        {9, 2, 4, 16},
        {3, 3, 16, 24},
        {5, 2, 32, 40},
        {0x3FFFFFFF, 1, 32, 0xFFFFFFFCu},
        {0x3FFFFFFF, 2, 32, 0},
        {2147456893, 1431673602, 48, 0},
        {LONG(0x80000000u), LONG(0x80000000u), 32, 0},
        {4, 4, 48, 0},
        {4, 4, 0, 0},
        {4, 4, 12, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UncompressedImageBytes(c.width, c.height, c.bit_count), c.bytes)
            << c.width << " x " << c.height << " at " << c.bit_count << " bits";
}

// Only the bytes past each row's pixels are cleared, and only in whole
// rows the bits hold.
TEST(BitmapLayout, RowPaddingIsClearedAndPixelsKept)
{
    // Pixel bytes are rounded up, so 9 pixels at 4 bits keep 5 bytes and the spare half byte stays
    // as it was. With 60 bytes only the first 48-byte row is whole, and the partial second row is
    // not touched. Zero width and 12 bits clear nothing.
    struct Case {
        LONG width, height;
        WORD bit_count;
        DWORD bits_bytes;
        DWORD stride, pixel_bytes, cleared_rows;  // the rows whose padding is cleared
    } cases[] = {
        {45, 2, 8, 96, 48, 45, 2},
        {45, -2, 8, 96, 48, 45, 2},
        {45, 2, 8, 60, 48, 45, 1},
        {3, 2, 24, 24, 12, 9, 2},
        {4, 2, 8, 8, 4, 4, 2},
        {9, 1, 4, 8, 8, 5, 1},
        {7, 1, 1, 4, 4, 1, 1},
        {0, 2, 8, 8, 4, 4, 0},
        {45, 2, 12, 96, 48, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bit_count << " bits, "
                                        << c.bits_bytes << " bytes");
        std::vector<BYTE> bits(c.bits_bytes, 0xAB);
        ClearRowPadding(bits.data(), c.bits_bytes, c.width, c.height, c.bit_count);
        for (DWORD i = 0; i < c.bits_bytes; ++i) {
            // i / stride is the row and i % stride the place within it. For 45 pixels at 8 bits,
            // bytes 45 to 47 and 93 to 95 must be zero and the rest still 0xAB.
            bool cleared = i / c.stride < c.cleared_rows && i % c.stride >= c.pixel_bytes;
            EXPECT_EQ(bits[i], cleared ? 0 : 0xAB) << "byte " << i;
        }
    }
}

// The frame's colour table begins after biSize bytes, so frame_bytes counts 52 + 16 + 40 = 108.
// The output always has a 40-byte header, which makes it 96. Confusing the two would shift the
// table by 12 bytes.
TEST(BitmapLayout, LongerHeadersKeepTheirOwnSize)
{
    BITMAPINFOHEADER h = Header(8, 4, 40);
    h.biSize = 52;
    FrameLayout layout;
    ASSERT_TRUE(MeasureFrame(h, &layout));
    EXPECT_EQ(layout.header_bytes, 52u);
    EXPECT_EQ(layout.frame_bytes, 52u + 16 + 40);
    EXPECT_EQ(layout.output_bytes, 40u + 16 + 40);
}

// Several rows only look small after a 32-bit wrap: 0x40000000 colours times 4 is 0, and
// 0xFFFFFFF0 bytes of bits plus a 40-byte header is 24. Others exceed the colours their depth can
// index, or name a depth no DIB has, even where biSizeImage is filled in.
TEST(BitmapLayout, HeadersNoFrameCanHaveAreRefused)
{
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
    } cases[] = {
        {"257 colours at 8 bits", Header(8, 257, 48)},
        {"3 colours at 1 bit", Header(1, 3, 16)},
        {"0x40000000 colours", Header(24, 0x40000000, 120)},
        {"0xFFFFFFFF colours", Header(8, 0xFFFFFFFF, 48)},
        {"bits near 4 GiB", Header(24, 0, 0xFFFFFFF0)},
        {"bits past the bound", Header(24, 0, kMaxFrameBytes)},
        {"size that does not fit 32 bits", Header(32, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF)},
        {"size that wraps 64 bits at 48 bits", Header(48, 0, 0, 2147456893, 1431673602)},
        {"row of 2^33 bytes", Header(32, 0, 0, LONG(0x80000000u), LONG(0x80000000u))},
        {"48 bits", Header(48, 0, 0)},
        {"0 bits", Header(0, 0, 120)},
        {"2 bits", Header(2, 0, 12)},
        {"64 bits", Header(64, 0, 320)},
    };
    for (const Case& c : cases) {
        FrameLayout layout;
        EXPECT_FALSE(MeasureFrame(c.header, &layout)) << c.name;
    }
    BITMAPINFOHEADER small = Header(24, 0, 120);
    // A biSize below 40 cannot hold the fields just read, and one near 4 GiB would wrap once a
    // table or bits are added.
    small.biSize = 0;
    FrameLayout layout;
    EXPECT_FALSE(MeasureFrame(small, &layout));
    small.biSize = 0xFFFFFFFF;
    EXPECT_FALSE(MeasureFrame(small, &layout));
}

// The colours reported are those really present: 8 bits ask for 256, but 64 bytes after the header
// hold 16. A biSize larger than the format falls back to a 40-byte header, and a format below 40
// bytes yields zeros.
TEST(StreamFormat, FactsAreWhatTheFormatHolds)
{
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
        DWORD format_bytes;
        DWORD header_bytes, colours;
    } cases[] = {
        {"24 bits, no table", Header(24, 0, 0), 40, 40, 0},
        {"8 bits, full table", Header(8, 0, 0), 40 + 1024, 40, 256},
        {"8 bits, 200 colours", Header(8, 200, 0), 40 + 800, 40, 200},
        {"8 bits, table cut short", Header(8, 0, 0), 40 + 64, 40, 16},
        {"8 bits, no table at all", Header(8, 0, 0), 40, 40, 0},
        {"longer header", WithSize(Header(8, 4, 0), 52), 52 + 16, 52, 4},
        {"biSize beyond the format", WithSize(Header(24, 0, 0), 2088), 40, 40, 0},
        {"shorter than a header", Header(24, 0, 0), 39, 0, 0},
    };
    for (const Case& c : cases) {
        // The buffer has at least 40 bytes so the header copy fits even for the 39-byte row. The
        // function is told the shorter length and has to go by that.
        std::vector<uint8_t> format(c.format_bytes > 40 ? c.format_bytes : 40, 0);
        memcpy(format.data(), &c.header, sizeof c.header);
        StreamFormat facts = DescribeStreamFormat(format.data(), c.format_bytes);
        EXPECT_EQ(facts.header_bytes, c.header_bytes) << c.name;
        EXPECT_EQ(facts.colours, c.colours) << c.name;
    }
}

// A frame may not need a longer header or more colours than its stream's format holds. Fewer are
// fine, such as 200 of 256. Facts of all zeros, as a too short format gives, fit no frame.
TEST(StreamFormat, UncompressedFramesMustFitTheirStreamsFormat)
{
    const StreamFormat plain = {40, 0, 0, 0};
    const StreamFormat palette = {40, 256, 0, 0};
    struct Case {
        const char* name;
        BITMAPINFOHEADER frame;
        StreamFormat format;
        bool fits;
    } cases[] = {
        {"24 bits", Header(24, 0, 128), plain, true},
        {"24 bits, size left to be measured", Header(24, 0, 0), plain, true},
        {"8 bits, full table", Header(8, 0, 48), palette, true},
        {"8 bits, 200 of 256 colours", Header(8, 200, 48), palette, true},
        {"8 bits, full table over 16 held", Header(8, 0, 48), StreamFormat{40, 16, 0, 0}, false},
        {"24 bits, one colour more than held", Header(24, 1, 128), plain, false},
        {"header longer than the format's", WithSize(Header(24, 0, 128), 2088), plain, false},
        {"bitfields, exact size", WithCompression(Header(16, 0, 80), BI_BITFIELDS), plain, true},
        {"no format facts", Header(24, 0, 128), StreamFormat{0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameFitsStreamFormat(c.frame, c.format), c.fits) << c.name;
}

// Pass-through bits are the chunk's: 10x4 at 24 bits is 128 bytes.
TEST(StreamFormat, PassThroughFramesMustBeWholeInTheirChunk)
{
    // The measured picture, the header's claim and the chunk are compared. A longer chunk is fine
    // while the claim is 128, but a claim of 132 is refused even when the chunk has 132 bytes. The
    // 48-bit row's 240 bytes match its padded rows exactly, so it is refused for its depth alone.
    struct Case {
        const char* name;
        BITMAPINFOHEADER frame;
        DWORD chunk_bytes;
        bool whole;
    } cases[] = {
        {"exact", Header(24, 0, 128), 128, true},
        {"size left to be measured", Header(24, 0, 0), 128, true},
        {"chunk longer than the picture", Header(24, 0, 128), 4096, true},
        {"fewer bits than the picture", Header(24, 0, 100), 100, false},
        {"4000x4000 header over a 100-byte chunk", Header(24, 0, 100, 4000, 4000), 100, false},
        {"chunk shorter than the header claims", Header(24, 0, 128), 127, false},
        {"empty chunk", Header(24, 0, 128), 0, false},
        {"bits beyond the picture", Header(24, 0, 132), 132, false},
        {"biSizeImage 0x08000000", Header(24, 0, 0x08000000), 0x08000000, false},
        {"no DIB depth", Header(48, 0, 240), 240, false},
        {"top-down", Header(24, 0, 128, 10, -4), 128, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassThroughFrameIsWhole(c.frame, c.chunk_bytes), c.whole) << c.name;
}

// What may reach a codec: the format bytes are the header, then as many
// colour entries as the row gives.
TEST(StreamFormat, OnlySaneVideoFormatsReachACodec)
{
    const DWORD cvid = MAKEFOURCC('c', 'v', 'i', 'd');
    // Width must be positive, while height may be negative but not zero. A depth of up to 8 bits
    // needs its colours present and no more than it can index, so 17 at 4 bits fail although 17
    // are held. For these 24-bit headers the size limit lies at 16384 x 16384, one row more being
    // refused.
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
        DWORD colour_entries;
        bool sane;
    } cases[] = {
        {"24 bits", Header(24, 0, 0), 0, true},
        {"Cinepak", WithCompression(Header(24, 0, 0), cvid), 0, true},
        {"8 bits with its table", Header(8, 0, 0), 256, true},
        {"8 bits, 64 colours held", Header(8, 64, 0), 64, true},
        {"4 bits with its table", Header(4, 0, 0), 16, true},
        {"top-down", Header(24, 0, 0, 10, -4), 0, true},
        {"biSize 44 over 4 bytes of extra data", WithSize(Header(24, 0, 0), 44), 1, true},
        {"width -1", WithCompression(Header(24, 0, 0, -1, 4), cvid), 0, false},
        {"width 0", Header(24, 0, 0, 0, 4), 0, false},
        {"height 0", Header(24, 0, 0, 10, 0), 0, false},
        {"biSize below 40", WithSize(Header(24, 0, 0), 39), 0, false},
        {"biSize beyond the format", WithSize(WithCompression(Header(24, 0, 0), cvid), 0x28 + 0x01000000), 0, false},
        {"8 bits without a table", WithCompression(Header(8, 0, 0), BI_RLE8), 0, false},
        {"8 bits, 256 colours over 16 held", Header(8, 256, 0), 16, false},
        {"4 bits, 17 colours", Header(4, 17, 0), 17, false},
        {"65536 x 65536", Header(24, 0, 0, 65536, 65536), 0, false},
        {"16384 x 16384", Header(24, 0, 0, 16384, 16384), 0, true},
        {"16384 x 16385", Header(24, 0, 0, 16384, 16385), 0, false},
    };
    for (const Case& c : cases) {
        // Each entry adds four bytes, which also makes the biSize 44 row work: one entry supplies
        // the 4 bytes its longer header claims.
        std::vector<uint8_t> format(40 + 4 * c.colour_entries, 0);
        memcpy(format.data(), &c.header, sizeof c.header);
        EXPECT_EQ(IsSaneVideoFormat(format.data(), DWORD(format.size())), c.sane) << c.name;
    }
    // The header is valid in itself, so it is the stated length that decides here.
    BITMAPINFOHEADER header = Header(24, 0, 0);
    EXPECT_FALSE(IsSaneVideoFormat(&header, 20)) << "a 20-byte strf";
    EXPECT_FALSE(IsSaneVideoFormat(&header, 32)) << "a 32-byte strf";
}

// The check needs 12 bytes: RIFF, a size that is not looked at, and the form type. Both tags are
// case sensitive, and a null pointer with length 0 is simply not an AVI.
TEST(Signature, RiffAviOnly)
{
    const uint8_t avi[] = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' '};
    const uint8_t wave[] = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'};
    const uint8_t lower[] = {'r', 'i', 'f', 'f', 1, 2, 3, 4, 'A', 'V', 'I', ' '};
    EXPECT_TRUE(IsAviSignature(avi, sizeof avi));
    EXPECT_FALSE(IsAviSignature(avi, sizeof avi - 1));
    EXPECT_FALSE(IsAviSignature(wave, sizeof wave));
    EXPECT_FALSE(IsAviSignature(lower, sizeof lower));
    EXPECT_FALSE(IsAviSignature(nullptr, 0));
    // The request is capped by what is available: of 32 wanted bytes a 12-byte source gives 12.
    EXPECT_EQ(LoaderRequest(32, 12), 12u);
    EXPECT_EQ(LoaderRequest(32, 1000), 32u);
}
