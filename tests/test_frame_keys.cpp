// The key test on frame bytes: ffmpeg's Cinepak and Video 1 frames against
// the key flags of ffmpeg's own index, ffmpeg's Cinepak frames mislabelled
// intra, the tests' RLE8 and 8-bit Video 1 encoders, frames cut short,
// hand-made edge cases of each bitstream, and the decode start a page finds
// with it.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "riff/clip_structure.h"
#include "riff/file_byte_source.h"
#include "riff/frame_keys.h"
#include "support/avi_writer.h"
#include "support/cinepak_frames.h"
#include "support/msvideo1_8bit.h"
#include "support/plugin_host.h"
#include "support/rle8.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool StandsAlone(const FrameFormat& format, const Bytes& frame)
{
    MemoryByteSource source(frame.data(), frame.size());
    return FrameStandsAlone(format, source, 0, uint32_t(frame.size()));
}

FrameFormat Format(FrameCoding coding, uint32_t width, uint32_t height) { return FrameFormat{coding, width, height}; }

// A BITMAPINFOHEADER of the given size, depth and compression.
Bytes BitmapHeader(int32_t width, int32_t height, uint16_t bit_count, uint32_t compression)
{
    Bytes h(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    h[12] = 1;
    h[14] = uint8_t(bit_count);
    put32(16, compression);
    return h;
}

// Every chunk of a walked clip's video stream, with what its index says.
struct IndexedFrames {
    FrameFormat format;
    std::vector<Bytes> frames;
    std::vector<bool> keys;
};

bool ReadIndexedFrames(const std::string& name, IndexedFrames* out)
{
    Bytes bytes;
    if (!ReadWholeFile(FixtureDirectory() + name + ".avi", &bytes))
        return false;
    MemoryByteSource source(bytes.data(), bytes.size());
    ClipStructure clip;
    if (!ReadClipStructure(source, &clip) || clip.source != SampleSource::kIndex1)
        return false;
    const ClipStream& video = clip.streams[0];
    out->format = FrameFormatOf(video.format.begin(), video.format.Count());
    for (const Sample& s : video.samples) {
        out->frames.emplace_back(bytes.begin() + long(s.offset), bytes.begin() + long(s.offset + s.size));
        out->keys.push_back(s.key == kSampleKey);
    }
    return true;
}

// An 8-bit picture (rows bottom first, padded) that differs from frame to
// frame in one small block only, so that delta frames skip the rest.
Bytes Picture(int width, int height, int frame)
{
    size_t stride = (size_t(width) + 3) / 4 * 4;
    Bytes bits(stride * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bits[stride * size_t(y) + size_t(x)] = uint8_t((x / 3 + y / 5) % 7 + 1);
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            bits[stride * size_t(y) + size_t((frame * 4 + x) % width)] = uint8_t(20 + frame);
    return bits;
}

}  // namespace

// What a stream's format says of its frames: FourCCs in either case,
// Video 1 and RLE by depth too.
TEST(FrameKeys, FormatsNameTheirCoding)
{
    struct Case {
        const char* name;
        uint16_t bit_count;
        uint32_t compression;
        FrameCoding coding;
    } cases[] = {
        {"BI_RGB", 24, 0, FrameCoding::kUncompressed},
        {"BI_BITFIELDS", 16, 3, FrameCoding::kUncompressed},
        {"cvid", 24, test_avi::FourCC("cvid"), FrameCoding::kCinepak},
        {"CVID", 24, test_avi::FourCC("CVID"), FrameCoding::kCinepak},
        {"CRAM 8", 8, test_avi::FourCC("CRAM"), FrameCoding::kVideo1Palette},
        {"msvc 16", 16, test_avi::FourCC("msvc"), FrameCoding::kVideo1Rgb},
        {"WHAM 16", 16, test_avi::FourCC("WHAM"), FrameCoding::kVideo1Rgb},
        {"MSVC 24", 24, test_avi::FourCC("MSVC"), FrameCoding::kUnknown},
        {"BI_RLE8", 8, 1, FrameCoding::kRle8},
        {"BI_RLE4", 4, 2, FrameCoding::kRle4},
        {"BI_RLE8 at 4 bits", 4, 1, FrameCoding::kUnknown},
        {"MJPG", 24, test_avi::FourCC("MJPG"), FrameCoding::kIntraOnly},
        {"tscc", 24, test_avi::FourCC("tscc"), FrameCoding::kUnknown},
    };
    for (const Case& c : cases) {
        Bytes header = BitmapHeader(64, -48, c.bit_count, c.compression);
        FrameFormat format = FrameFormatOf(header.data(), uint32_t(header.size()));
        EXPECT_EQ(int(format.coding), int(c.coding)) << c.name;
        EXPECT_EQ(format.width, 64u) << c.name;
        EXPECT_EQ(format.height, 48u) << c.name << ": rows, whatever the sign";
    }
    Bytes short_header = BitmapHeader(64, 48, 24, test_avi::FourCC("cvid"));
    EXPECT_EQ(int(FrameFormatOf(short_header.data(), 39).coding), int(FrameCoding::kUnknown));
}

// ffmpeg's encoders flag their own key frames in idx1: Cinepak's intra
// frames, Video 1's frames without a skip. The test agrees with every flag,
// at a key interval of 12, 26, every frame and one key frame in 200.
TEST(FrameKeys, FfmpegFramesStandAloneWhereTheirIndexSaysKey)
{
    struct Case {
        const char* name;
        size_t keys;
    } cases[] = {{"cinepak_g12", 4}, {"cinepak", 12}, {"cinepak_one_key", 1},
                 {"msvideo1_keys", 3}, {"msvideo1", 12}, {"msvideo1_one_key", 1}};
    for (const Case& c : cases) {
        IndexedFrames clip;
        ASSERT_TRUE(ReadIndexedFrames(c.name, &clip)) << c.name;
        size_t keys = 0;
        for (size_t n = 0; n < clip.frames.size(); ++n) {
            EXPECT_EQ(StandsAlone(clip.format, clip.frames[n]), clip.keys[n]) << c.name << " frame " << n;
            keys += clip.keys[n];
        }
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// The tests' own RLE8 and 8-bit Video 1 encoders: key frames stand alone,
// delta frames (skips, deltas and ends of line) do not, at widths that are
// and are not multiples of 4.
TEST(FrameKeys, OwnEncodersKeyAndDeltaFrames)
{
    for (int width : {32, 45}) {
        const int height = 20;
        Bytes first = Picture(width, height, 0), second = Picture(width, height, 1);
        FrameFormat rle = Format(FrameCoding::kRle8, uint32_t(width), height);
        EXPECT_TRUE(StandsAlone(rle, test_avi::EncodeRle8(second, nullptr, width, height))) << width;
        EXPECT_FALSE(StandsAlone(rle, test_avi::EncodeRle8(second, &first, width, height))) << width;
    }
    const int width = 32, height = 20;
    Bytes first = Picture(width, height, 0), second = Picture(width, height, 1);
    FrameFormat video1 = Format(FrameCoding::kVideo1Palette, width, height);
    std::vector<uint8_t> shown;
    EXPECT_TRUE(StandsAlone(video1, test_avi::EncodeVideo1Pal8(first, nullptr, width, height, &shown)));
    EXPECT_FALSE(StandsAlone(video1, test_avi::EncodeVideo1Pal8(second, &shown, width, height)));
}

// A key frame cut short draws part of the picture: within the frame
// header, within a strip header, halfway, one byte short.
TEST(FrameKeys, KeyFramesCutShortDoNotStandAlone)
{
    std::vector<std::pair<FrameFormat, Bytes>> keys;
    for (const char* name : {"cinepak_g12", "msvideo1_keys"}) {
        IndexedFrames clip;
        ASSERT_TRUE(ReadIndexedFrames(name, &clip)) << name;
        keys.emplace_back(clip.format, clip.frames[0]);
    }
    Bytes picture = Picture(32, 20, 0);
    keys.emplace_back(Format(FrameCoding::kRle8, 32, 20), test_avi::EncodeRle8(picture, nullptr, 32, 20));
    keys.emplace_back(Format(FrameCoding::kVideo1Palette, 32, 20),
                      test_avi::EncodeVideo1Pal8(picture, nullptr, 32, 20));
    for (const auto& key : keys) {
        const Bytes& frame = key.second;
        ASSERT_TRUE(StandsAlone(key.first, frame)) << int(key.first.coding);
        for (size_t length : {size_t(0), size_t(1), size_t(9), size_t(21), frame.size() / 2, frame.size() - 1}) {
            if (key.first.coding == FrameCoding::kVideo1Rgb && length == frame.size() - 1)
                continue;  // ffmpeg's Video 1 frames end in a code that follows the last block
            Bytes cut(frame.begin(), frame.begin() + long(length));
            EXPECT_FALSE(StandsAlone(key.first, cut)) << int(key.first.coding) << " cut to " << length;
        }
    }
}

// Hand-made frames of each bitstream: what makes one stand alone or not.
TEST(FrameKeys, BitstreamEdgeCases)
{
    // Video 1, 8 x 4 pixels: two blocks. At 8 bits a code of 0x80..0x83 or
    // 0x88..0x8F fills a block, one below 0x80 has 2 colours, 0x90 and up
    // 8; at 16 bits one below 0x80 has 2 colours, or 8 when the first
    // colour's top bit is set, and the others fill.
    FrameFormat pal = Format(FrameCoding::kVideo1Palette, 8, 4);
    FrameFormat rgb = Format(FrameCoding::kVideo1Rgb, 8, 4);
    struct Video1Case {
        const char* name;
        FrameFormat format;
        Bytes frame;
        bool key;
    } video1_cases[] = {
        {"8 bits: fill, fill", pal, {5, 0x80, 6, 0x8F}, true},
        {"8 bits: two colours, eight colours", pal, {0xFF, 0x7F, 1, 2, 0xFF, 0x90, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"8 bits: fill, skip", pal, {5, 0x80, 1, 0x84}, false},
        {"8 bits: skip of both", pal, {2, 0x84}, false},
        {"8 bits: eight colours cut short", pal, {5, 0x80, 0xFF, 0x90, 1, 2, 3}, false},
        {"8 bits: one block", pal, {5, 0x80}, false},
        {"16 bits: fill, two colours", rgb, {0x00, 0x88, 0xFF, 0x00, 0x1F, 0x00, 0xE0, 0x03}, true},
        {"16 bits: eight colours", rgb,
         [] {
             Bytes f = {0x00, 0x88, 0xFF, 0x00, 0x1F, 0x80, 0xE0, 0x03};
             f.insert(f.end(), 12, 0x11);
             return f;
         }(),
         true},
        {"16 bits: eight colours cut short", rgb, {0x00, 0x88, 0xFF, 0x00, 0x1F, 0x80, 0xE0, 0x03, 1, 2}, false},
        {"16 bits: a skip", rgb, {0x00, 0x88, 0x01, 0x87}, false},
    };
    for (const Video1Case& c : video1_cases)
        EXPECT_EQ(StandsAlone(c.format, c.frame), c.key) << "Video 1: " << c.name;
    EXPECT_FALSE(StandsAlone(Format(FrameCoding::kVideo1Palette, 3, 3), {5, 0x80})) << "no whole block";

    // RLE, 4 x 2 pixels.
    FrameFormat rle8 = Format(FrameCoding::kRle8, 4, 2);
    FrameFormat rle4 = Format(FrameCoding::kRle4, 4, 2);
    struct RleCase {
        const char* name;
        FrameFormat format;
        Bytes frame;
        bool key;
    } rle_cases[] = {
        {"runs, end of line, end of picture", rle8, {4, 1, 0, 0, 2, 3, 2, 4, 0, 1}, true},
        {"both rows ended by end of line", rle8, {4, 1, 0, 0, 4, 2, 0, 0}, true},
        {"pixels written out, padded", rle8, {0, 3, 7, 8, 9, 0, 1, 1, 0, 0, 4, 2, 0, 1}, true},
        {"a delta", rle8, {4, 1, 0, 0, 0, 2, 1, 0, 3, 1, 0, 1}, false},
        {"a row ended early", rle8, {3, 1, 0, 0, 4, 2, 0, 1}, false},
        {"the picture ended early", rle8, {4, 1, 0, 1}, false},
        {"a row overrun", rle8, {5, 1, 0, 0, 4, 2, 0, 1}, false},
        {"no end", rle8, {4, 1, 0, 0, 4, 2}, false},
        {"RLE4: runs", rle4, {4, 0x12, 0, 0, 4, 0x34, 0, 1}, true},
        {"RLE4: three pixels written out, a pixel run", rle4, {0, 3, 0x12, 0x30, 1, 5, 0, 0, 4, 0x34, 0, 1}, true},
        {"RLE4: pixels written out cut short", rle4, {0, 4, 0x12}, false},
    };
    for (const RleCase& c : rle_cases)
        EXPECT_EQ(StandsAlone(c.format, c.frame), c.key) << "RLE: " << c.name;

    EXPECT_TRUE(StandsAlone(Format(FrameCoding::kUncompressed, 4, 2), {})) << "uncompressed frames always";
    EXPECT_FALSE(StandsAlone(Format(FrameCoding::kUnknown, 4, 2), {4, 1, 0, 0, 4, 2, 0, 1}));
}

namespace {

using test_cinepak::Chunk;
using test_cinepak::FullCodebook;
using test_cinepak::PartialCodebook;
using test_cinepak::Strip;

// A Cinepak strip of `rows` rows of a 16-pixel-wide picture (4 blocks a row)
// following the one before, with these chunks.
Strip CinepakStrip(uint16_t rows, std::vector<Chunk> chunks, uint8_t id = test_cinepak::kIntraStrip)
{
    Strip s;
    s.id = id;
    s.bottom = rows;
    s.right = 16;
    s.chunks = std::move(chunks);
    return s;
}

// Full codebooks of `entries` entries each, and V1 codes for `blocks` blocks
// naming entries below `entries`.
std::vector<Chunk> WholeStrip(uint32_t blocks, uint32_t entries = 4)
{
    Bytes codes;
    for (uint32_t b = 0; b < blocks; ++b)
        codes.push_back(uint8_t(b % entries));
    return {FullCodebook(test_cinepak::kV4Full, entries), FullCodebook(test_cinepak::kV1Full, entries),
            test_cinepak::V1Vectors(codes)};
}

// Flagged vectors over `blocks` blocks, V4 and V1 in turn, naming entries
// up to `entry`.
Chunk MixedVectors(uint32_t blocks, uint8_t entry)
{
    std::vector<Bytes> codes;
    for (uint32_t b = 0; b < blocks; ++b)
        codes.push_back(b % 2 ? Bytes{entry} : Bytes{0, 1, 2, entry});
    return test_cinepak::Vectors(codes);
}

}  // namespace

// Hand-made Cinepak frames of a 16x8 picture, two block rows of four: what
// makes one draw its whole picture from its own bytes, read as both the
// platform's decoder and ffmpeg's read it.
TEST(FrameKeys, CinepakFramesStandAloneOnlyOnTheirOwnBytes)
{
    using namespace test_cinepak;
    FrameFormat cvid = Format(FrameCoding::kCinepak, 16, 8);
    auto frame = [](std::vector<Strip> strips, uint8_t flags = 0) { return Frame(flags, 16, 8, strips); };
    auto edited = [](Bytes f, size_t at, uint8_t value) {
        f[at] = value;
        return f;
    };
    Bytes whole = frame({CinepakStrip(8, WholeStrip(8))});
    // Offsets in `whole`: the strip header at 10, its chunks at 22
    // (V4 codebook), 50 (V1 codebook), 78 (vectors).
    struct Case {
        const char* name;
        Bytes frame;
        bool key;
    } cases[] = {
        {"one strip: both codebooks, V1 codes for every block", whole, true},
        {"two strips, each loading its codebooks", frame({CinepakStrip(4, WholeStrip(4)), CinepakStrip(4, WholeStrip(4))}),
         true},
        {"the second strip's codebooks carried from the first",
         frame({CinepakStrip(4, WholeStrip(4)), CinepakStrip(4, {WholeStrip(4)[2]})}), true},
        {"no codebooks carried where the flags keep each strip's own",
         frame({CinepakStrip(4, WholeStrip(4)), CinepakStrip(4, {WholeStrip(4)[2]})}, 1), false},
        {"flagged V4 and V1 vectors",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4), MixedVectors(8, 3)})}), true},
        {"4-byte codebook entries",
         frame({CinepakStrip(8, {FullCodebook(kV4Full8, 4), FullCodebook(kV1Full8, 4), MixedVectors(8, 3)})}), true},
        {"a partial update after a full load, naming entries it sets",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4), PartialCodebook(kV1Partial, {4, 40}),
                                 V1Vectors({0, 1, 4, 40, 2, 3, 4, 40})})}),
         true},
        {"a partial update of a codebook the frame has not loaded",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), PartialCodebook(kV1Partial, {0, 1, 2, 3}),
                                 V1Vectors({0, 1, 2, 3, 0, 1, 2, 3})})}),
         false},
        {"codes naming an entry the codebook's load did not reach",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4), V1Vectors({0, 1, 2, 3, 4, 0, 1, 2})})}),
         false},
        {"V4 codes naming an entry the codebook's load did not reach",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 3), FullCodebook(kV1Full, 4), MixedVectors(8, 3)})}), false},
        {"vectors with skips", frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4),
                                                      VectorsWithSkips(std::vector<Bytes>(8, Bytes{1}))})}),
         false},
        {"fewer codes than blocks",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4), V1Vectors({0, 1, 2, 3, 0, 1, 2})})}),
         false},
        {"flagged vectors short of their last block",
         frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4), MixedVectors(7, 3)})}), false},
        {"no V4 codebook", frame({CinepakStrip(8, {FullCodebook(kV1Full, 4), V1Vectors(Bytes(8, 0))})}), false},
        {"no vectors", frame({CinepakStrip(8, {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4)})}), false},
        {"a chunk after the vectors, which only the platform's decoder reads",
         frame({CinepakStrip(8, {WholeStrip(8)[0], WholeStrip(8)[1], WholeStrip(8)[2], FullCodebook(kV1Full, 2, 9)})}),
         false},
        {"an inter strip", frame({CinepakStrip(4, WholeStrip(4)), CinepakStrip(4, WholeStrip(4), kInterStrip)}), false},
        {"the rows of half the picture", frame({CinepakStrip(4, WholeStrip(4))}), false},
        {"a strip of rows that are no whole blocks before another",
         frame({CinepakStrip(6, WholeStrip(8)), CinepakStrip(2, WholeStrip(4))}), false},
        {"a strip placed by absolute rows, which the platform's decoder reads as a height",
         [&] {
             Strip second = CinepakStrip(8, WholeStrip(4));
             second.top = 4;
             return frame({CinepakStrip(4, WholeStrip(4)), second});
         }(),
         false},
        {"a strip narrower than the picture",
         [&] {
             Strip narrow = CinepakStrip(8, WholeStrip(4));
             narrow.right = 8;
             return frame({narrow});
         }(),
         false},
        {"no strip", frame({}), false},
        {"a frame length that is not the chunk's", edited(whole, 3, uint8_t(whole[3] + 2)), false},
        {"a strip size that ffmpeg reads as 24 bits and the platform's decoder as 16", edited(whole, 11, 1), false},
        {"a chunk size that ffmpeg reads as 24 bits and the platform's decoder as 16", edited(whole, 79, 1), false},
        {"a codebook of whole entries and a part of one",
         frame({CinepakStrip(8, {Chunk{kV4Full, Bytes(25, 1)}, FullCodebook(kV1Full, 4), V1Vectors(Bytes(8, 0))})}),
         false},
        {"a strip shorter than its header", edited(whole, 13, 11), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StandsAlone(cvid, c.frame), c.key) << c.name;
    // The platform's decoder draws nothing of a frame of 32 strips or more.
    for (uint16_t strips : {31, 32}) {
        uint16_t rows = uint16_t(4 * strips);
        Bytes tall = Frame(0, 16, rows, std::vector<Strip>(strips, CinepakStrip(4, WholeStrip(4))));
        EXPECT_EQ(StandsAlone(Format(FrameCoding::kCinepak, 16, rows), tall), strips == 31) << strips << " strips";
    }
    for (size_t length : {size_t(9), size_t(21), whole.size() - 1}) {
        Bytes cut(whole.begin(), whole.begin() + long(length));
        EXPECT_FALSE(StandsAlone(cvid, cut)) << "cut to " << length;
    }
}

// ffmpeg's Cinepak frames rewritten (support/cinepak_frames.h) so that
// delta frames, and key frame 24, are labelled intra but lean on the frames
// before them (ffmpeg decodes them as their sources): only the key frames
// left whole stand alone.
TEST(FrameKeys, CinepakFramesLabelledIntraThatLeanOnTheFramesBefore)
{
    struct Case {
        const char* name;
        std::vector<size_t> keys;
    } cases[] = {{"cinepak_intra_deltas", {0, 12, 36}}, {"cinepak_intra_tenth", {0}}};
    for (const Case& c : cases) {
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + c.name + ".avi", &bytes)) << c.name;
        MemoryByteSource source(bytes.data(), bytes.size());
        ClipStructure clip;
        ASSERT_TRUE(ReadClipStructure(source, &clip)) << c.name;
        const ClipStream& video = clip.streams[0];
        FrameFormat format = FrameFormatOf(video.format.begin(), video.format.Count());
        size_t intra_labelled = 0;
        for (uint32_t n = 0; n < video.samples.Count(); ++n) {
            const Sample& s = video.samples[n];
            bool key = std::find(c.keys.begin(), c.keys.end(), n) != c.keys.end();
            EXPECT_EQ(FrameStandsAlone(format, source, s.offset, s.size), key) << c.name << " frame " << n;
            intra_labelled += bytes[s.offset + 10] == test_cinepak::kIntraStrip;
        }
        EXPECT_GT(intra_labelled, 2 * c.keys.size()) << c.name << ": frames labelled intra";
    }
}

namespace {

// An RLE8 video stream over `bytes`: its chunks are key frames (whole pictures)
// where `bits` says 'K' and delta frames elsewhere, '_' an empty chunk;
// each sample takes the state of `states` ('K' key, '.' delta, '?' unknown).
struct RleStream {
    Bytes bytes;
    ClipStream stream;

    RleStream(const char* bits, const char* states)
    {
        const int width = 16, height = 8;
        Bytes format = BitmapHeader(width, height, 8, 1);
        stream.format.Resize(uint32_t(format.size()));
        std::copy(format.begin(), format.end(), stream.format.begin());
        const char vids[] = "vids";
        std::copy(vids, vids + 4, stream.header);
        Bytes previous = Picture(width, height, 0);
        for (size_t i = 0; bits[i]; ++i) {
            Bytes picture = Picture(width, height, int(i) + 1);
            Bytes frame = bits[i] == '_' ? Bytes()
                                         : test_avi::EncodeRle8(picture, bits[i] == 'K' ? nullptr : &previous,
                                                                width, height);
            uint8_t state = states[i] == 'K' ? kSampleKey : states[i] == '?' ? kSampleKeyUnknown : kSampleDelta;
            stream.samples.Append(Sample{bytes.size(), uint32_t(frame.size()), 0, state, 0});
            bytes.insert(bytes.end(), frame.begin(), frame.end());
            previous = picture;
        }
    }

    std::string States() const
    {
        std::string s;
        for (const Sample& sample : stream.samples)
            s += sample.key == kSampleKey ? 'K' : sample.key == kSampleKeyUnknown ? '?' : '.';
        return s;
    }
};

}  // namespace

// Where a page decodes from, with the index's flags settled as the walk
// settles them: the index's key frames where it gives others than the
// first, the frames' own bits where it gives none or only the first, and
// what the bits told kept in the samples.
TEST(FrameKeys, DecodeStartFindsTheNearestKeyFrame)
{
    struct Case {
        const char* name;
        const char* bits;
        const char* states;
        uint32_t frame;
        uint32_t start;
        const char* states_after;
    } cases[] = {
        {"no index", "K..K..K._.", "K?????????", 8, 6, "K?????K.??"},
        {"no index, the key frame right there", "K..K..K._.", "K?????????", 6, 6, "K?????K???"},
        {"no index, only the first frame stands alone", "K.........", "K?????????", 9, 0, "K........."},
        {"an empty chunk is passed over", "K..K..K_..", "K?????????", 7, 6, "K?????K???"},
        {"an index gives its own key frames", "K..K.K....", "K..K......", 8, 3, "K..K......"},
        {"an index that flags the first frame only", "K..K.K....", "K.........", 8, 5, "K????K...?"},
        {"an index whose next key frame follows the page", "K..K.K..K.", "K.......K.", 6, 0, "K.......K."},
        {"an index cut short", "K..K..K...", "K..???????", 8, 6, "K?????K..?"},
    };
    for (const Case& c : cases) {
        RleStream rle(c.bits, c.states);
        MemoryByteSource file(rle.bytes.data(), rle.bytes.size());
        uint32_t start = 0xFFFFFFFF;
        SettleKeyFlags(rle.stream);
        ASSERT_TRUE(DecodeStart(file, rle.stream, c.frame, &start)) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(rle.States(), c.states_after) << c.name;
    }
    RleStream empty("__K", "???");
    MemoryByteSource file(empty.bytes.data(), empty.bytes.size());
    uint32_t start;
    EXPECT_FALSE(DecodeStart(file, empty.stream, 1, &start)) << "no chunk with data at or before frame 1";
    EXPECT_FALSE(DecodeStart(file, empty.stream, 3, &start)) << "no frame 3";
}

// A download of 5 000 Cinepak frames cut where its index began: every page
// decodes from the key frame of its own key interval of 12, frame 4950 (the
// still at 99 %) from frame 4944.
TEST(FrameKeys, ACutDownloadDecodesFromTheKeyFrameOfItsInterval)
{
    FileByteSource file;
    ASSERT_TRUE(file.Open((FixtureDirectory() + "cinepak_g12_cut_at_index.avi").c_str()));
    ClipStructure clip;
    ASSERT_TRUE(ReadClipStructure(file, &clip));
    ASSERT_EQ(clip.source, SampleSource::kScan);
    ClipStream& video = clip.streams[0];
    ASSERT_TRUE(video.IsVideo());
    ASSERT_EQ(video.samples.Count(), 5000u);
    for (uint32_t frame : {4950u, 11u, 12u, 2500u, 4999u}) {
        uint32_t start = 0;
        ASSERT_TRUE(DecodeStart(file, video, frame, &start)) << frame;
        EXPECT_EQ(start, frame / 12 * 12) << frame;
    }
}
