// The codecs kept loaded, built into the test and driven with the system's
// own codecs and the test codec: which codec a format reaches, how its
// decodes take the turn, what is kept, what a fault changes, and the close
// at unload.

#include <windows.h>
#include <vfw.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avi/system_codecs.h"
#include "riff/fourcc.h"
#include "support/bad_codec_install.h"
#include "support/plugin_host.h"

namespace {

// A format of `compression` at `bit_count`, with a colour table at 8 bits.
struct Format {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

Format MakeFormat(DWORD compression, WORD bit_count)
{
    Format format = {};
    format.header.biSize = sizeof format.header;
    format.header.biWidth = 32;
    format.header.biHeight = 16;
    format.header.biPlanes = 1;
    format.header.biBitCount = bit_count;
    format.header.biCompression = compression;
    format.header.biClrUsed = bit_count <= 8 ? 256 : 0;
    return format;
}

struct Located {
    CodecKey key;
    LocatedCodec codec;
};

Located LocateFor(DWORD handler, DWORD compression, WORD bit_count)
{
    Format format = MakeFormat(compression, bit_count);
    Located located = {CodecKey{CodecHandler(handler, format.header), compression, bit_count}, {}};
    LocateCodec(located.key, &format.header, &located.codec);
    return located;
}

const DWORD kCinepak = MakeFourCC('c', 'v', 'i', 'd');
const DWORD kVideo1 = MakeFourCC('C', 'R', 'A', 'M');

bool Loaded(const char* dll) { return GetModuleHandleA(dll) != nullptr; }

}  // namespace

TEST(SystemCodecs, HandlerAndIdentity)
{
    BITMAPINFOHEADER rle8 = MakeFormat(BI_RLE8, 8).header;
    BITMAPINFOHEADER cinepak = MakeFormat(kCinepak, 24).header;
    EXPECT_EQ(CodecHandler(MakeFourCC('m', 'r', 'l', 'e'), rle8), MakeFourCC('R', 'L', 'E', ' '));
    EXPECT_EQ(CodecHandler(0, rle8), MakeFourCC('R', 'L', 'E', ' '));
    EXPECT_EQ(CodecHandler(MakeFourCC('c', 'v', 'i', 'd'), cinepak), MakeFourCC('c', 'v', 'i', 'd'));
    EXPECT_EQ(CodecIdentity(kCinepak), MakeFourCC('C', 'V', 'I', 'D'));
    EXPECT_EQ(CodecIdentity(MakeFourCC('m', 's', 'v', 'c')), MakeFourCC('M', 'S', 'V', 'C'));
    EXPECT_EQ(CodecIdentity(BI_RLE8), DWORD(BI_RLE8));
}

// Wine's own codecs, found as the getter finds them (RLE8 through the
// handler 'RLE ', which no codec is installed under), and how they decode.
TEST(SystemCodecs, PlatformCodecsAreKeptAndDecodeAsTheirSourceAllows)
{
    struct Case {
        const char* name;
        DWORD handler;
        DWORD compression;
        WORD bit_count;
        TurnMode decodes;
        const char* dll;
    } cases[] = {
        {"RLE8", MakeFourCC('m', 'r', 'l', 'e'), BI_RLE8, 8, TurnMode::kShared, "msrle32.dll"},
        {"Video 1", kVideo1, kVideo1, 16, TurnMode::kShared, "msvidc32.dll"},
        {"Video 1 under no handler of its own", MakeFourCC('X', 'V', 'I', 'D'), kVideo1, 8, TurnMode::kShared,
         "msvidc32.dll"},
        {"Cinepak", kCinepak, kCinepak, 24, TurnMode::kExclusive, "iccvid.dll"},
    };
    LONG kept = 0;
    for (const Case& c : cases) {
        Located located = LocateFor(c.handler, c.compression, c.bit_count);
        EXPECT_TRUE(located.codec.searched) << c.name;
        EXPECT_EQ(located.codec.decodes, c.decodes) << c.name;
        EXPECT_NE(located.codec.kept, nullptr) << c.name;
        RecordCodec(located.key, located.codec);
        kept += located.codec.kept != nullptr;
        TurnMode found = TurnMode::kNone;
        EXPECT_TRUE(FindCodec(located.key, &found)) << c.name;
        EXPECT_EQ(found, c.decodes) << c.name;
        EXPECT_TRUE(Loaded(c.dll)) << c.name << ": its DLL stays loaded";
    }
    EXPECT_EQ(KeptCodecCount(), kept);

    // As the module is unloaded every kept instance is closed, and winmm
    // frees the codecs' DLLs with their last instances.
    CloseKeptCodecs();
    EXPECT_EQ(KeptCodecCount(), 0);
    for (const Case& c : cases)
        EXPECT_FALSE(Loaded(c.dll)) << c.name;
}

// A codec that faulted keeps no instance from then on, for any key of it.
TEST(SystemCodecs, FaultedCodecIsKeptNoMore)
{
    Located first = LocateFor(kCinepak, kCinepak, 24);
    ASSERT_NE(first.codec.kept, nullptr);
    RecordCodec(first.key, first.codec);
    Located other = LocateFor(kVideo1, kVideo1, 16);
    RecordCodec(other.key, other.codec);
    ASSERT_EQ(KeptCodecCount(), 2);

    AbandonCodec(CodecIdentity(kCinepak));
    EXPECT_EQ(KeptCodecCount(), 1) << "the Video 1 instance stays";
    TurnMode found = TurnMode::kNone;
    EXPECT_TRUE(FindCodec(first.key, &found));
    EXPECT_EQ(found, TurnMode::kExclusive);

    Located again = LocateFor(MakeFourCC('C', 'V', 'I', 'D'), kCinepak, 32);
    EXPECT_EQ(again.codec.kept, nullptr);
    EXPECT_EQ(again.codec.decodes, TurnMode::kExclusive);
}

// A codec that is none of Wine's own, here the test codec installed in this
// process only, decodes exclusively and is not kept; a format that no codec
// takes finds none.
TEST(SystemCodecs, OtherCodecsAreRunAloneAndNotKept)
{
    ASSERT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), bad_codec::kCopy));
    Located copy = LocateFor(bad_codec::kCopy, bad_codec::kCopy, 24);
    EXPECT_TRUE(copy.codec.searched);
    EXPECT_EQ(copy.codec.decodes, TurnMode::kExclusive);
    EXPECT_EQ(copy.codec.kept, nullptr);
    RemoveBadCodec(bad_codec::kCopy);

    Located none = LocateFor(MakeFourCC('N', 'O', 'N', 'E'), MakeFourCC('N', 'O', 'N', 'E'), 24);
    EXPECT_TRUE(none.codec.searched);
    EXPECT_EQ(none.codec.decodes, TurnMode::kExclusive);
    EXPECT_EQ(none.codec.kept, nullptr);
    EXPECT_EQ(KeptCodecCount(), 0);
}
