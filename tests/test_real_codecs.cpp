// Clips written by ffmpeg for the system's real codecs: the plug-in's page
// must show the picture that ffmpeg itself decodes from the same frame.

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/page_host.h"
#include "support/psnr.h"

namespace {

// Opens small clips through the plug-in's exports, takes one still page from each and compares it
// with the picture stored beside the clip. DecodeFixture fetches the page and Reference loads the
// expected pixels, both as BGR rows, so the tests can compare them directly. Compressed clips are
// judged by PSNR, the uncompressed one by equality.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr LONG kFramePercent = 25;  // frame 3 of 12


// An ASSERT that fails in DecodeFixture ends only that helper; the calling test goes on and fails
// at its own comparison with the page.
class RealCodecs : public PluginTest {
protected:
    // Decodes frame 3 of a fixture, by name or from memory, as BGR rows.
    void DecodeFixture(const std::string& name, bool in_memory, std::vector<uint8_t>* bgr, WORD* bit_count)
    {
        SetRegistryDword("Animate", 0);
        SetRegistryDword("Frame", 1);
        // 25 percent of 12 frames is frame 3, the one Reference loads.
        SetRegistryDword("frame_pos", kFramePercent);
        HostImage image;
        image.path = FixtureDirectory() + name + ".avi";
        ASSERT_TRUE(ReadWholeFile(image.path, &image.bytes)) << image.path;
        void* handle = nullptr;
        ASSERT_EQ(Open(image, in_memory, &handle), 0) << name;
        DecodeRequest request = {};
        DecodeResult result = {};
        ASSERT_EQ(api_.PageDecode(handle, &request, &result), 0) << name;
        DecodedPage page;
        page.result = 0;
        const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
        // The pixels are copied while the block is locked, since the test frees it just below.
        page.bytes.assign(data, data + GlobalSize(result.bitmap));
        GlobalUnlock(result.bitmap);
        GlobalFree(result.bitmap);
        api_.CloseImage(handle);
        *bit_count = page.header().biBitCount;
        ASSERT_EQ(page.header().biWidth, kWidth) << name;
        // A negative height marks a DIB stored top row first, so only the magnitude is compared.
        ASSERT_EQ(abs(page.header().biHeight), kHeight) << name;
        *bgr = page.Bgr();
        ASSERT_FALSE(bgr->empty()) << name << ": unexpected page layout, " << *bit_count << " bits";
    }

    std::vector<uint8_t> Reference(const std::string& name)
    {
        std::vector<uint8_t> bytes;
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(ReadWholeFile(FixtureDirectory() + name + ".frame3.bgr", &bytes)) << name;
        EXPECT_EQ(bytes.size(), size_t(kWidth * kHeight * 3));
        return bytes;
    }
};

}  // namespace

TEST_F(RealCodecs, CompressedClipsShowFfmpegsPicture)
{
    struct Case {
        const char* name;
        // With a peak of 255, 45 dB is a mean squared error of about 2 and 33 dB one of about 33,
        // so a page from the wrong frame fails.
        double min_psnr;  // a neighbouring frame scores about 33 dB
    } cases[] = {{"cinepak", 45.0}, {"msvideo1", 45.0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> reference = Reference(c.name);
        for (bool in_memory : {false, true}) {
            std::vector<uint8_t> page;
            WORD bit_count = 0;
            DecodeFixture(c.name, in_memory, &page, &bit_count);
            ASSERT_EQ(page.size(), reference.size());
            EXPECT_GE(Psnr(page, reference), c.min_psnr) << c.name << " at " << bit_count << " bits";
        }
    }
}

TEST_F(RealCodecs, UncompressedClipIsExact)
{
    std::vector<uint8_t> reference = Reference("raw_bgr24");
    std::vector<uint8_t> page;
    WORD bit_count = 0;
    DecodeFixture("raw_bgr24", true, &page, &bit_count);
    EXPECT_EQ(bit_count, 24);
    // No lossy codec is involved, so a single differing byte is an error.
    EXPECT_EQ(page, reference);
}
