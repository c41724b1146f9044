// The FourCC table of the plug-in's own codings and the key test on the
// frames' bits of the codings that reorder or predict: tables of the first
// bytes of real frames (ffmpeg's encoders, libxvid, libx264, libvpx), cut
// where the reader stops, and every chunk of the fixture clips against the
// key flags of ffmpeg's own index.

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "riff/clip_structure.h"
#include "riff/frame_keys.h"
#include "riff/h264_frames.h"
#include "riff/mpeg4_frames.h"
#include "riff/video_codecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* text)
{
    Bytes bytes;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        unsigned value;
        sscanf(p, "%2x", &value);
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

uint32_t Tag(const char* code)
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

bool StandsAlone(FrameFormat format, const Bytes& frame)
{
    MemoryByteSource source(frame.data(), frame.size());
    return FrameStandsAlone(format, source, 0, uint32_t(frame.size()));
}

FrameFormat Coding(FrameCoding coding)
{
    FrameFormat format{coding, 320, 240};
    return format;
}

// The chunk in Annex B form rewritten with 4-byte NAL lengths (avcC).
Bytes LengthPrefixed(const Bytes& annex_b)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annex_b.size(); ++i)
        if (annex_b[i] == 0 && annex_b[i + 1] == 0 && annex_b[i + 2] == 1)
            starts.push_back(i + 3);
    Bytes out;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annex_b.size();
        while (end > starts[k] && annex_b[end - 1] == 0 && k + 1 < starts.size())
            --end;
        uint32_t length = uint32_t(end - starts[k]);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(length >> shift));
        out.insert(out.end(), annex_b.begin() + long(starts[k]), annex_b.begin() + long(end));
    }
    return out;
}

// libx264's second IDR access unit of own_h264_bf.avi (SPS, PPS, IDR
// slice), cut after the slice header's first bytes.
const char kH264Idr[] =
    "000000016764000dacd94141fb011000000300100000030320f14299600000000168eae3cb22c000000165888200043ffef7";

}  // namespace

// As ffmpeg's ff_codec_get_id: the tag as it is, then without regard to
// case; biCompression names the stream's coding.
TEST(OwnCodecs, FourCCsNameTheirCoding)
{
    struct Case {
        const char* tag;
        VideoCodec codec;
    } cases[] = {
        {"XVID", VideoCodec::kMpeg4}, {"xvid", VideoCodec::kMpeg4}, {"DIVX", VideoCodec::kMpeg4},
        {"divx", VideoCodec::kMpeg4}, {"DX50", VideoCodec::kMpeg4}, {"FMP4", VideoCodec::kMpeg4},
        {"fmp4", VideoCodec::kMpeg4}, {"mp4v", VideoCodec::kMpeg4}, {"DIV3", VideoCodec::kMsMpeg4v3},
        {"MP43", VideoCodec::kMsMpeg4v3}, {"div3", VideoCodec::kMsMpeg4v3}, {"MP42", VideoCodec::kMsMpeg4v2},
        {"MPG4", VideoCodec::kMsMpeg4v1}, {"H264", VideoCodec::kH264}, {"avc1", VideoCodec::kH264},
        {"X264", VideoCodec::kH264}, {"H263", VideoCodec::kH263}, {"MJPG", VideoCodec::kMjpeg},
        {"mjpg", VideoCodec::kMjpeg}, {"AVI1", VideoCodec::kMjpeg}, {"dvsd", VideoCodec::kDv},
        {"DVSD", VideoCodec::kDv}, {"HFYU", VideoCodec::kHuffyuv}, {"FFVH", VideoCodec::kFfvhuff},
        {"FFV1", VideoCodec::kFfv1}, {"ULRG", VideoCodec::kUtVideo}, {"MAGY", VideoCodec::kMagicYuv},
        {"LAGS", VideoCodec::kLagarith}, {"ZMBV", VideoCodec::kZmbv}, {"ZLIB", VideoCodec::kLclZlib},
        {"MSZH", VideoCodec::kLclMszh}, {"CSCD", VideoCodec::kCamStudio}, {"FPS1", VideoCodec::kFraps},
        {"MPNG", VideoCodec::kPng}, {"png1", VideoCodec::kPng}, {"tscc", VideoCodec::kTscc},
        {"TSCC", VideoCodec::kTscc}, {"TSC2", VideoCodec::kTscc2}, {"VMnc", VideoCodec::kVmnc},
        {"VP31", VideoCodec::kVp3}, {"VP80", VideoCodec::kVp8}, {"IV32", VideoCodec::kIndeo3},
        {"IV41", VideoCodec::kIndeo4}, {"IV50", VideoCodec::kIndeo5}, {"CFHD", VideoCodec::kCineform},
        {"WMV1", VideoCodec::kWmv1}, {"WMV2", VideoCodec::kWmv2}, {"mpg2", VideoCodec::kMpeg2},
        {"mpg1", VideoCodec::kMpeg1}, {"I420", VideoCodec::kRawVideo}, {"YV12", VideoCodec::kRawVideo},
        {"yv12", VideoCodec::kRawVideo}, {"YUY2", VideoCodec::kRawVideo}, {"UYVY", VideoCodec::kRawVideo},
        {"Y800", VideoCodec::kRawVideo}, {"cvid", VideoCodec::kCinepak}, {"CRAM", VideoCodec::kVideo1},
        {"mrle", VideoCodec::kRle},
        // ffmpeg takes 'MJLS' for JPEG-LS, which the plug-in does not decode.
        {"MJLS", VideoCodec::kNone}, {"WMV3", VideoCodec::kNone}, {"abcd", VideoCodec::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(VideoCodecOfTag(Tag(c.tag))), int(c.codec)) << c.tag;
    EXPECT_EQ(int(VideoCodecOfTag(0)), int(VideoCodec::kNone)) << "BI_RGB";
    EXPECT_EQ(int(VideoCodecOfTag(3)), int(VideoCodec::kNone)) << "BI_BITFIELDS";
    EXPECT_EQ(int(VideoCodecOfTag(1)), int(VideoCodec::kRle)) << "BI_RLE8";
    EXPECT_EQ(int(VideoCodecOfTag(0x10000002)), int(VideoCodec::kMpeg2));
    EXPECT_TRUE(IsIntraOnly(VideoCodec::kMjpeg));
    EXPECT_TRUE(IsIntraOnly(VideoCodec::kRawVideo));
    EXPECT_FALSE(IsIntraOnly(VideoCodec::kMpeg4));
    EXPECT_FALSE(IsIntraOnly(VideoCodec::kFfv1)) << "its frames can keep the coder's state";
    EXPECT_STREQ(VideoCodecName(VideoCodec::kH264), "h264");
}

// The first bytes of real frames: whether they start a decode.
TEST(OwnKeys, FramesOfTheirOwnBitsStandAlone)
{
    FrameFormat mpeg4 = Coding(FrameCoding::kMpeg4);
    FrameFormat mpeg4_vol = mpeg4;
    mpeg4_vol.vop_time_bits = 5;  // the VOL of 25 frames a second the clips carry
    struct Case {
        const char* name;
        FrameFormat format;
        const char* hex;
        bool key;
    } cases[] = {
        // ffmpeg's mpeg4 I chunk: VOS, VO, VOL, user data, GOV, then the I-VOP.
        {"mpeg4 I after its VOL", mpeg4,
         "000001b0f1000001b5a913000001000000012008d48d0800cd0a041e14103f000001b24c61766335392e33372e313030"
         "000001b3001007000001b6166051823d",
         true},
        {"mpeg4 I cut inside its VOP header", mpeg4,
         "000001b0f1000001b5a913000001000000012008d48d0800cd0a041e14103f000001b24c61766335392e33372e313030"
         "000001b3001007000001b6",
         false},
        {"mpeg4 B", mpeg4_vol, "000001b6956064fffe9d3fbf00004283", false},
        {"mpeg4 P", mpeg4_vol, "000001b651e083df7dfdf7fbefbfbdbf", false},
        // XviD's placeholder after a packed chunk: a not-coded I-VOP.
        {"xvid placeholder, VOL known", mpeg4_vol, "000001b6164f", false},
        {"xvid placeholder, no VOL", mpeg4, "000001b6164f", false},
        // libxvid's I chunk (packed with a B-VOP after it): VOL, DivX and
        // XviD user data, then the I-VOP.
        {"xvid I", mpeg4,
         "000001b0f5000001b509000001000000012008bc04068400670c281078518f000001b244697658353033623133393370"
         "000001b25876694430303639000001b61660b18299b7f1b6",
         true},
        {"h264 IDR", Coding(FrameCoding::kH264), kH264Idr, true},
        {"h264 P", Coding(FrameCoding::kH264), "00000001419a246c437ffea78405920b", false},
        {"h264 B, nal_ref_idc 0", Coding(FrameCoding::kH264), "00000001019e617442bf00030847d941", false},
        {"h264 parameter sets only", Coding(FrameCoding::kH264),
         "000000016764000dacd94141fb011000000300100000030320f14299600000000168eae3cb22c0", false},
        {"vp8 key", Coding(FrameCoding::kVp8), "105b009d012a4001f000", true},
        {"vp8 inter", Coding(FrameCoding::kVp8), "111600051010001ded69", false},
        {"vp8 key cut", Coding(FrameCoding::kVp8), "105b009d01", false},
        {"zmbv key", Coding(FrameCoding::kZmbv), "0100010108101078daec", true},
        {"zmbv delta", Coding(FrameCoding::kZmbv), "00ec9d4f4b1b41188737", false},
        {"mpeg2 I", Coding(FrameCoding::kMpegVideo),
         "000001b31400f023ffffe018000001b5148a00010000000001b80008004000000100000ffff8000001b58ffff3418000",
         true},
        {"mpeg2 P", Coding(FrameCoding::kMpegVideo), "0000010000d7fffb80000001b5822ff3", false},
        {"mpeg2 B", Coding(FrameCoding::kMpegVideo), "00000100005ffffbb8000001b5811113", false},
        {"mjpeg, any frame", Coding(FrameCoding::kIntraOnly), "ffd8ffe0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StandsAlone(c.format, Hex(c.hex)), c.key) << c.name;

    // The same IDR access unit with NAL lengths, as an avcC stream holds it.
    FrameFormat avcc = Coding(FrameCoding::kH264);
    avcc.nal_length_bytes = 4;
    EXPECT_TRUE(StandsAlone(avcc, LengthPrefixed(Hex(kH264Idr))));
    EXPECT_FALSE(StandsAlone(avcc, LengthPrefixed(Hex("00000001419a246c437ffea78405920b"))));
    EXPECT_FALSE(StandsAlone(avcc, Hex(kH264Idr))) << "start codes read as lengths";
}

// The MPEG-4 peek: two VOPs of a packed chunk, the VOL's time increment,
// DivX's packed marker.
TEST(OwnKeys, Mpeg4ChunksTellTheirVops)
{
    // libxvid's chunk 12 of own_libxvid_packed.avi: its headers, the I-VOP,
    // and at byte 6166 the B-VOP packed after it (cut after its header).
    Bytes xvid_i = Hex(
        "000001b0f5000001b509000001000000012008bc04068400670c281078518f000001b244697658353033623133393370"
        "000001b25876694430303639000001b61660b18299b7f1b6");
    Bytes packed_b = Hex("000001b69560e4e9d3a7d3a7");
    Bytes packed = xvid_i;
    packed.resize(6166, 0x5A);
    packed.insert(packed.end(), packed_b.begin(), packed_b.end());
    Mpeg4Headers headers;
    Mpeg4Vops vops = ReadMpeg4Vops(packed.data(), uint32_t(packed.size()), &headers, true);
    EXPECT_EQ(headers.time_increment_bits, 5);
    EXPECT_TRUE(headers.packed) << "user data DivX503b1393p";
    ASSERT_EQ(vops.count, 2u);
    EXPECT_EQ(int(vops.types[0]), int(PictureType::kIntra));
    EXPECT_EQ(int(vops.types[1]), int(PictureType::kBidirectional));
    EXPECT_EQ(vops.codings[1], 2);
    EXPECT_TRUE(vops.starts_sequence);
    vops = ReadMpeg4Vops(packed.data(), uint32_t(packed.size()), &headers, false);
    EXPECT_EQ(vops.count, 1u) << "the first VOP only";
    Bytes placeholder = Hex("000001b6164f");
    vops = ReadMpeg4Vops(placeholder.data(), uint32_t(placeholder.size()), &headers, true);
    ASSERT_EQ(vops.count, 1u);
    EXPECT_EQ(int(vops.types[0]), int(PictureType::kNotCoded));
    EXPECT_FALSE(vops.starts_sequence);
}

// The H.264 peek: picture order counts of libx264's B-pyramid in
// decoding order, from the parameter sets of the IDR picture.
TEST(OwnKeys, H264PicturesTellTheirOrder)
{
    H264Headers headers;
    H264Picture picture;
    Bytes idr = Hex(kH264Idr);
    ASSERT_TRUE(ReadH264Picture(idr.data(), uint32_t(idr.size()), &headers, &picture));
    EXPECT_EQ(int(picture.type), int(PictureType::kIntra));
    EXPECT_TRUE(picture.reference);
    H264OrderCounter counter;
    int64_t count = -1;
    ASSERT_TRUE(counter.Next(picture, &count));
    EXPECT_EQ(count, 0);
    struct Case {
        const char* hex;
        PictureType type;
        bool reference;
        int64_t count;
    } cases[] = {
        {"00000001419a246c437ffea78405920b", PictureType::kPredicted, true, 8},
        {"00000001019e617442bf00030847d941", PictureType::kBidirectional, false, 2},
    };
    for (const Case& c : cases) {
        Bytes chunk = Hex(c.hex);
        ASSERT_TRUE(ReadH264Picture(chunk.data(), uint32_t(chunk.size()), &headers, &picture)) << c.hex;
        EXPECT_EQ(int(picture.type), int(c.type)) << c.hex;
        EXPECT_EQ(picture.reference, c.reference) << c.hex;
        ASSERT_TRUE(counter.Next(picture, &count)) << c.hex;
        EXPECT_EQ(count, c.count) << c.hex;
    }
    EXPECT_EQ(H264BytesBeforeSlice(idr.data(), uint32_t(idr.size()), 0), 39u) << "SPS and PPS in front";
}

// Every chunk of ffmpeg's clips: the key test agrees with the key flags of
// ffmpeg's own index, but for XviD's placeholders (not-coded VOPs that
// libxvid flags as key frames) and ffmpeg's FFV1, whose frames ffmpeg flags
// all but which the key test does not read.
TEST(OwnKeys, FixtureChunksAgreeWithFfmpegsIndex)
{
    const char* folder = getenv("CLIPDEC_FIXTURES");
    for (const char* name : {"mpeg4_bf_xvid", "mpeg4_dx50_bf", "libxvid_packed", "h264_bf", "h264_nobf",
                             "mpeg2_bf", "vp8", "zmbv", "mjpeg", "raw_yv12"}) {
        std::string path = std::string(folder ? folder : "fixtures") + "/own_" + name + ".avi";
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        Bytes clip;
        uint8_t block[65536];
        size_t got;
        while ((got = fread(block, 1, sizeof block, file)) > 0)
            clip.insert(clip.end(), block, block + got);
        fclose(file);
        MemoryByteSource source(clip.data(), clip.size());
        ClipStructure structure;
        ASSERT_TRUE(ReadClipStructure(source, &structure)) << name;
        const ClipStream& video = structure.streams[0];
        FrameFormat format = FrameFormatOf(video.format.begin(), video.format.Count());
        EXPECT_NE(int(format.coding), int(FrameCoding::kUnknown)) << name;
        uint32_t keys = 0;
        for (uint32_t c = 0; c < video.samples.Count(); ++c) {
            const Sample& sample = video.samples[c];
            if (sample.size == 0)
                continue;
            bool placeholder = sample.size <= 8;
            bool stands = FrameStandsAlone(format, source, sample.offset, sample.size);
            keys += stands;
            if (placeholder)
                EXPECT_FALSE(stands) << name << " chunk " << c;
            else
                EXPECT_EQ(stands, sample.key == kSampleKey) << name << " chunk " << c;
        }
        EXPECT_GT(keys, 1u) << name;
    }
}
