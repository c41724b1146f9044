// Clips written by ffmpeg for the system's real codecs: the plug-in's page
// must show the picture that ffmpeg itself decodes from the same frame.

#include <math.h>

#include <string>
#include <vector>

#include "support/plugin_host.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr LONG kFramePercent = 25;  // frame 3 of 12

// The page's pixels as rows top first, blue-green-red, no padding.
bool PageToBgr(const std::vector<uint8_t>& block, std::vector<uint8_t>* bgr)
{
    const BITMAPINFOHEADER& h = *reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
    if (h.biWidth != kWidth || (h.biHeight != kHeight && h.biHeight != -kHeight) || h.biCompression != BI_RGB)
        return false;
    DWORD colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0u);
    const uint8_t* palette = block.data() + 40;
    const uint8_t* bits = palette + 4 * colours;
    DWORD stride = (DWORD(kWidth) * h.biBitCount + 31) / 32 * 4;
    if (block.size() < 40 + 4 * colours + stride * kHeight)
        return false;
    bgr->assign(kWidth * kHeight * 3, 0);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = bits + stride * DWORD(h.biHeight > 0 ? kHeight - 1 - y : y);
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* out = &(*bgr)[(y * kWidth + x) * 3];
            switch (h.biBitCount) {
            case 8:
                memcpy(out, palette + 4 * row[x], 3);
                break;
            case 16: {
                unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                out[0] = uint8_t((v & 0x1F) * 255 / 31);
                out[1] = uint8_t((v >> 5 & 0x1F) * 255 / 31);
                out[2] = uint8_t((v >> 10 & 0x1F) * 255 / 31);
                break;
            }
            case 24:
                memcpy(out, row + 3 * x, 3);
                break;
            case 32:
                memcpy(out, row + 4 * x, 3);
                break;
            default:
                return false;
            }
        }
    }
    return true;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10 * log10(255.0 * 255.0 / (sum / double(a.size())));
}

class RealCodecs : public PluginTest {
protected:
    // Decodes frame 3 of a fixture, by name or from memory, as BGR rows.
    void DecodeFixture(const std::string& name, bool in_memory, std::vector<uint8_t>* bgr, WORD* bit_count)
    {
        SetRegistryDword("Animate", 0);
        SetRegistryDword("Frame", 1);
        SetRegistryDword("frame_pos", kFramePercent);
        HostImage image;
        image.path = FixtureDirectory() + name + ".avi";
        ASSERT_TRUE(ReadWholeFile(image.path, &image.bytes)) << image.path;
        void* handle = nullptr;
        ASSERT_EQ(Open(image, in_memory, &handle), 0) << name;
        DecodeRequest request = {};
        DecodeResult result = {};
        ASSERT_EQ(api_.PageDecode(handle, &request, &result), 0) << name;
        const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
        std::vector<uint8_t> block(data, data + GlobalSize(result.bitmap));
        GlobalUnlock(result.bitmap);
        GlobalFree(result.bitmap);
        api_.CloseImage(handle);
        *bit_count = reinterpret_cast<const BITMAPINFOHEADER*>(block.data())->biBitCount;
        ASSERT_TRUE(PageToBgr(block, bgr)) << name << ": unexpected page layout, " << *bit_count << " bits";
    }

    std::vector<uint8_t> Reference(const std::string& name)
    {
        std::vector<uint8_t> bytes;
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
    EXPECT_EQ(page, reference);
}
