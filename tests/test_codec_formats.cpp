// What reaches a codec and the host: a video format that is no sane
// BITMAPINFOHEADER is refused at the open before any codec sees it (Wine's
// Cinepak corrupts the heap on some, and the host then dies later, on
// another thread); a stream whose pages would all fail is refused at the
// open rather than promising pages; a page whose decode run is longer than
// a page may take gives -1 at once.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/bad_codec_install.h"
#include "support/page_host.h"
#include "support/riff_compose.h"

using riff_compose::Find;
using riff_compose::Get32;
using riff_compose::Put32;
using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

using CodecFormats = PageTest;
using Bytes = std::vector<uint8_t>;

// The file with its strf cut to its first `keep` bytes, every size that
// holds it shrunk to match.
Bytes WithFormatCutTo(Bytes b, uint32_t keep)
{
    size_t strf = Find(b, "strf");
    uint32_t old = Get32(b, strf + 4);
    uint32_t removed = ((old + 1) & ~1u) - ((keep + 1) & ~1u);
    b.erase(b.begin() + long(strf + 8 + keep), b.begin() + long(strf + 8 + keep + removed));
    Put32(b, strf + 4, keep);
    for (size_t list : {Find(b, "strl") - 8, Find(b, "hdrl") - 8, size_t(0)})
        Put32(b, list + 4, Get32(b, list + 4) - removed);
    return b;
}

Bytes FixtureWithHeaderField(const std::string& path, size_t field_offset, uint32_t value)
{
    Bytes b;
    EXPECT_TRUE(ReadWholeFile(path, &b)) << path;
    Put32(b, Find(b, "strf") + 8 + field_offset, value);
    return b;
}

}  // namespace

TEST_F(CodecFormats, FormatsNoCodecMaySeeAreRefusedAtTheOpen)
{
    const std::string cinepak = FixtureDirectory() + "cinepak.avi";
    VideoStream rle(45, 20, 8, 6);
    rle.compression = 1;  // BI_RLE8
    rle.handler = test_avi::FourCC("RLE ");
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        {"Cinepak, biWidth -1", [&] { return FixtureWithHeaderField(cinepak, 4, 0xFFFFFFFF); }},
        {"Cinepak, biWidth 0", [&] { return FixtureWithHeaderField(cinepak, 4, 0); }},
        {"Cinepak, biSize 0x01000028", [&] { return FixtureWithHeaderField(cinepak, 0, 0x01000028); }},
        {"Cinepak, biSize 0xA8", [&] { return FixtureWithHeaderField(cinepak, 0, 0xA8); }},
        {"Cinepak, height 0", [&] { return FixtureWithHeaderField(cinepak, 8, 0); }},
        {"RLE8 without its palette", [&] { return WithFormatCutTo(test_avi::WriteAvi(ClipLayout{rle}), 40); }},
        {"strf of 20 bytes", [] { return WithFormatCutTo(test_avi::WriteAvi(ClipLayout{VideoStream()}), 20); }},
        {"strf of 24 bytes", [] { return WithFormatCutTo(test_avi::WriteAvi(ClipLayout{VideoStream()}), 24); }},
        {"strf of 32 bytes", [] { return WithFormatCutTo(test_avi::WriteAvi(ClipLayout{VideoStream()}), 32); }},
    };
    SetMode(1, 0, 10, 10);
    for (const Case& c : cases) {
        Bytes bytes = c.make();
        for (bool in_memory : {false, true}) {
            void* handle = nullptr;
            EXPECT_EQ(OpenBytes(bytes, in_memory, &handle), -6) << c.name << (in_memory ? " (memory)" : " (name)");
        }
    }
    // A heap that a codec corrupted fails a while later: the host goes on
    // opening and decoding the real clip a number of times.
    Bytes real;
    ASSERT_TRUE(ReadWholeFile(cinepak, &real));
    for (int i = 0; i < 5; ++i) {
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(real, i % 2 != 0, &handle), 0);
        EXPECT_EQ(Decode(handle, 3).result, 0);
        Sleep(50);
    }
}

// A compressed clip whose only key frame is its first, as a truncated
// download without its index is, and whose codec's bits no key test knows:
// every page decodes its whole run from frame 0, however long. An
// uncompressed one decodes any page alone.
TEST_F(CodecFormats, APageDecodesItsWholeRunFromItsKeyFrame)
{
    ASSERT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), bad_codec::kCopy));
    VideoStream video(32, 8, 24, 6000);
    video.compression = video.handler = bad_codec::kCopy;
    ClipLayout clip{video};
    clip.write_index = false;
    Bytes bytes = test_avi::WriteAvi(clip);
    for (DWORD percent : {60u, 99u}) {
        SetMode(0, 1, percent);
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(bytes, false, &handle), 0);
        DecodedPage decoded = Decode(handle, 0);
        ASSERT_EQ(decoded.result, 0) << percent << " %: a run of " << percent * 60 + 1 << " decodes from frame 0";
        EXPECT_EQ(FrameIndexOf(decoded), percent * 60);
    }
    RemoveBadCodec(bad_codec::kCopy);

    // Uncompressed frames stand alone: an index that flags frame 0 only
    // does not make the same page a run of 5941.
    VideoStream raw(32, 8, 24, 6000);
    raw.key_interval = 1 << 30;
    void* uncompressed = nullptr;
    ASSERT_EQ(OpenBytes(test_avi::WriteAvi(ClipLayout{raw}), false, &uncompressed), 0);
    EXPECT_EQ(FrameIndexOf(Decode(uncompressed, 0)), 5940u);
}
