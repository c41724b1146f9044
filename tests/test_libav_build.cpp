// The libavcodec, libswscale and libavutil that the module links: every
// decoder, parser and filter the plug-in relies on is in them, nothing
// else is (no encoder), they are the LGPL build with Windows threads, and a
// module linked with them as CLIPDEC.dll is imports only system modules.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include "support/module_tables.h"
#include "support/plugin_host.h"

namespace {

// Pairs an id with the short name libavcodec registers its decoder under. The test compares that
// name exactly, so it has to be the library's spelling and not the usual name of the format.
struct DecoderCase {
    AVCodecID id;
    const char* name;
};

// Some names do not follow from their ids: AV_CODEC_ID_MSMPEG4V3 is "msmpeg4", AV_CODEC_ID_CSCD is
// "camstudio" and AV_CODEC_ID_TSCC is "camtasia". When adding an entry, take the name from the
// decoder's registration in libavcodec.
const DecoderCase kDecoders[] = {
    {AV_CODEC_ID_MJPEG, "mjpeg"},
    {AV_CODEC_ID_MPEG4, "mpeg4"},
    {AV_CODEC_ID_MSMPEG4V1, "msmpeg4v1"},
    {AV_CODEC_ID_MSMPEG4V2, "msmpeg4v2"},
    {AV_CODEC_ID_MSMPEG4V3, "msmpeg4"},
    {AV_CODEC_ID_H264, "h264"},
    {AV_CODEC_ID_H263, "h263"},
    {AV_CODEC_ID_H263I, "h263i"},
    {AV_CODEC_ID_H263P, "h263p"},
    {AV_CODEC_ID_DVVIDEO, "dvvideo"},
    {AV_CODEC_ID_HUFFYUV, "huffyuv"},
    {AV_CODEC_ID_FFVHUFF, "ffvhuff"},
    {AV_CODEC_ID_FFV1, "ffv1"},
    {AV_CODEC_ID_UTVIDEO, "utvideo"},
    {AV_CODEC_ID_MAGICYUV, "magicyuv"},
    {AV_CODEC_ID_LAGARITH, "lagarith"},
    {AV_CODEC_ID_ZMBV, "zmbv"},
    {AV_CODEC_ID_ZLIB, "zlib"},
    {AV_CODEC_ID_MSZH, "mszh"},
    {AV_CODEC_ID_CSCD, "camstudio"},
    {AV_CODEC_ID_FRAPS, "fraps"},
    {AV_CODEC_ID_PNG, "png"},
    {AV_CODEC_ID_TSCC, "camtasia"},
    {AV_CODEC_ID_TSCC2, "tscc2"},
    {AV_CODEC_ID_VMNC, "vmnc"},
    {AV_CODEC_ID_VP3, "vp3"},
    {AV_CODEC_ID_VP8, "vp8"},
    {AV_CODEC_ID_INDEO3, "indeo3"},
    {AV_CODEC_ID_INDEO4, "indeo4"},
    {AV_CODEC_ID_INDEO5, "indeo5"},
    {AV_CODEC_ID_CFHD, "cfhd"},
    {AV_CODEC_ID_WMV1, "wmv1"},
    {AV_CODEC_ID_WMV2, "wmv2"},
    {AV_CODEC_ID_MPEG1VIDEO, "mpeg1video"},
    {AV_CODEC_ID_MPEG2VIDEO, "mpeg2video"},
    {AV_CODEC_ID_RAWVIDEO, "rawvideo"},
    {AV_CODEC_ID_CINEPAK, "cinepak"},
    {AV_CODEC_ID_MSVIDEO1, "msvideo1"},
    {AV_CODEC_ID_MSRLE, "msrle"},
};

// Frees the context on every way out of a test, including the early return a failed ASSERT makes.
// avcodec_free_context accepts a pointer to null, so an owner that was never filled is fine. Do
// not copy one, as both copies would free the same context.
struct CodecContextOwner {
    AVCodecContext* context = nullptr;
    ~CodecContextOwner() { avcodec_free_context(&context); }
};

// Keeps the module loaded until the test ends. Function pointers taken from it are valid only
// while this object lives. The null check covers a failed load, where the ASSERT returns and the
// destructor still runs.
struct LibraryOwner {
    HMODULE module;
    ~LibraryOwner()
    {
        if (module)
            FreeLibrary(module);
    }
};

}  // namespace

TEST(LibavBuild, HasEveryVideoDecoderTheFormatsNeed)
{
    for (const DecoderCase& c : kDecoders) {
        SCOPED_TRACE(c.name);
        // The lookup goes by id and yields the first match registered, so the name check below
        // also notices when a different decoder answers for the same id.
        const AVCodec* codec = avcodec_find_decoder(c.id);
        ASSERT_NE(codec, nullptr);
        EXPECT_STREQ(codec->name, c.name);
        EXPECT_EQ(codec->type, AVMEDIA_TYPE_VIDEO);
        EXPECT_TRUE(av_codec_is_decoder(codec));
    }
}

TEST(LibavBuild, HasNoEncoder)
{
    // av_codec_iterate keeps its position in this pointer. It must start as null to begin at the
    // first codec, and the loop ends when the call returns null.
    void* iteration = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iteration))
        EXPECT_FALSE(av_codec_is_encoder(codec)) << codec->name;
}

TEST(LibavBuild, HasTheParsersAndThePackedFrameFilter)
{
    for (AVCodecID id : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO,
                         AV_CODEC_ID_MJPEG}) {
        SCOPED_TRACE(avcodec_get_name(id));
        // av_parser_close accepts null, so a missing parser can be recorded with EXPECT and the
        // loop still goes on to the remaining ids.
        AVCodecParserContext* parser = av_parser_init(id);
        EXPECT_NE(parser, nullptr);
        av_parser_close(parser);
    }
    EXPECT_NE(av_bsf_get_by_name("mpeg4_unpack_bframes"), nullptr);
}

TEST(LibavBuild, IsTheLgplBuildOfTheHeadersItWasCompiledWith)
{
    // Each of the three libraries carries its own licence string, so one built with other options
    // would show up even if the other two match.
    for (const char* licence : {avcodec_license(), swscale_license(), avutil_license()})
        EXPECT_STREQ(licence, "LGPL version 2.1 or later");
    // The functions report the version of the linked library, the macros that of the headers this
    // test was compiled with. A difference means structures such as AVCodecContext may be laid out
    // differently on the two sides.
    EXPECT_EQ(avcodec_version(), unsigned(LIBAVCODEC_VERSION_INT));
    EXPECT_EQ(swscale_version(), unsigned(LIBSWSCALE_VERSION_INT));
    EXPECT_EQ(avutil_version(), unsigned(LIBAVUTIL_VERSION_INT));
    // This string holds the switches given to configure, so a switch that was not used is simply
    // not found in it.
    std::string configuration = avcodec_configuration();
    for (const char* absent : {"--enable-gpl", "--enable-nonfree", "--enable-version3"})
        EXPECT_EQ(configuration.find(absent), std::string::npos) << absent;
}

// Without a thread implementation libavcodec opens every decoder on one
// thread and says so in active_thread_type.
TEST(LibavBuild, DecodesOnSeveralThreads)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_NE(codec, nullptr);
    CodecContextOwner owner;
    owner.context = avcodec_alloc_context3(codec);
    ASSERT_NE(owner.context, nullptr);
    // Both thread fields have to be set before avcodec_open2, which reads them to set up its
    // threads. The count is given outright because 0 would let the library choose by the number of
    // processors, and the check for 4 below would then depend on the machine.
    owner.context->thread_count = 4;
    owner.context->thread_type = FF_THREAD_FRAME;
    ASSERT_EQ(avcodec_open2(owner.context, codec, nullptr), 0);
    EXPECT_EQ(owner.context->active_thread_type, FF_THREAD_FRAME);
    EXPECT_EQ(owner.context->thread_count, 4);
}

TEST(LibavBuild, LinkedIntoAModuleItImportsOnlySystemModules)
{
    // Loading also resolves the module's own imports, so a DLL that cannot be found already fails
    // here, before the import table is read.
    LibraryOwner library{LoadLibraryA((ExeDirectory() + "libav_module.dll").c_str())};
    ASSERT_NE(library.module, nullptr) << GetLastError();
    std::vector<std::string> imports = ImportedModules(library.module);
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(WindowsSystemModules().count(name)) << "unexpected import " << name;

    // A 16x16 frame, red above, blue below (BT.601 limited range), decoded on
    // two threads and converted to BGR, rows top first.
    using Decode = int(WINAPI*)(const uint8_t*, int, int, uint8_t*, int, int);
    // The cast goes through void* because GCC warns about a direct cast from FARPROC to a function
    // type with other parameters.
    auto decode = reinterpret_cast<Decode>(
        reinterpret_cast<void*>(GetProcAddress(library.module, "DecodeYuv420ToBgr")));
    ASSERT_NE(decode, nullptr);
    const int side = 16, chroma = side / 2;
    // The last three members are in the order of the output bytes. For red, 1.164 * (81 - 16) +
    // 1.596 * (240 - 128) is about 254, which is within the tolerance of 255 used below.
    struct Colour {
        uint8_t y, u, v, b, g, r;
    } colours[2] = {{81, 90, 240, 0, 0, 255}, {41, 240, 110, 255, 0, 0}};
    // In 4:2:0 each chroma plane has half the width and half the height: 16 * 16 luma bytes and
    // two planes of 8 * 8 make 384 bytes, stored as Y, then U, then V.
    std::vector<uint8_t> yuv(side * side + 2 * chroma * chroma);
    for (int half = 0; half < 2; ++half) {
        const Colour& c = colours[half];
        // Each half fills 128 luma bytes and 32 bytes in each chroma plane. For the lower half
        // (half = 1) the fills start at 128 for Y, 256 + 32 = 288 for U and 256 + 64 + 32 = 352
        // for V.
        std::fill_n(yuv.begin() + half * side * side / 2, side * side / 2, c.y);
        std::fill_n(yuv.begin() + side * side + half * chroma * chroma / 2, chroma * chroma / 2, c.u);
        std::fill_n(yuv.begin() + side * side + chroma * chroma + half * chroma * chroma / 2, chroma * chroma / 2,
                    c.v);
    }
    std::vector<uint8_t> bgr(side * side * 3);
    ASSERT_EQ(decode(yuv.data(), side, side, bgr.data(), side * 3, 2), 0);
    // Rows away from the edge between the halves, where the chroma is blended.
    for (int row : {0, 5, 10, 15}) {
        // Rows 0 and 5 give index 0, the upper colour, and rows 10 and 15 give index 1, the lower
        // one.
        const Colour& c = colours[row / (side / 2)];
        for (int x = 0; x < side; ++x) {
            SCOPED_TRACE(testing::Message() << "row " << row << " pixel " << x);
            const uint8_t* pixel = &bgr[(row * side + x) * 3];
            // The tolerance leaves room for rounding in the conversion, while swapped channels or
            // swapped halves would be off by far more.
            EXPECT_NEAR(pixel[0], c.b, 6);
            EXPECT_NEAR(pixel[1], c.g, 6);
            EXPECT_NEAR(pixel[2], c.r, 6);
        }
    }
}
