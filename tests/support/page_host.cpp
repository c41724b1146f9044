/*
 * Opens clips through the plug-in's exports as a host would and turns the pages that come back
 * into plain pixel rows a test can compare. OpenBytes puts a clip both in a HostImage and on disk,
 * Open gives a handle for it, and Decode copies the returned block into a DecodedPage, which Bgr
 * and FrameIndexOf then read. Handles that opened gather in open_ for TearDown to close, and
 * images_ keeps the host's bytes alive at least that long.
 */
#include "support/page_host.h"

#include <cstring>

const uint8_t* DecodedPage::bits() const
{
    // A biClrUsed of 0 means a full table at 8 bits or less and none above: 8 bits puts the pixels
    // at 40 + 4 * 256 = 1064, 24 bits at 40.
    const BITMAPINFOHEADER& h = header();
    DWORD colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0u);
    return bytes.data() + 40 + 4 * colours;
}

namespace {

void PixelToBgr(const uint8_t* row, int x, int bit_count, const uint8_t* palette, uint8_t* out)
{
    // Palette entries are RGBQUADs, blue first, so their first three bytes are already in output
    // order. At 4 bits the left pixel of a pair is the high nibble.
    switch (bit_count) {
    case 4:
        std::memcpy(out, palette + 4 * (x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4), 3);
        break;
    case 8:
        std::memcpy(out, palette + 4 * row[x], 3);
        break;
    case 16: {
        // Little-endian RGB555 with blue in the low bits; scaling by 255 / 31 maps 31 to exactly
        // 255.
        unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        out[0] = uint8_t((v & 0x1F) * 255 / 31);
        out[1] = uint8_t((v >> 5 & 0x1F) * 255 / 31);
        out[2] = uint8_t((v >> 10 & 0x1F) * 255 / 31);
        break;
    }
    case 24:
        std::memcpy(out, row + 3 * x, 3);
        break;
    case 32:
        std::memcpy(out, row + 4 * x, 3);
        break;
    }
}

std::vector<uint8_t> ToBgr(const uint8_t* bits, const uint8_t* palette, int width, int height, int bit_count)
{
    int rows = height < 0 ? -height : height;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 16 bytes.
    size_t stride = (size_t(width) * size_t(bit_count) + 31) / 32 * 4;
    std::vector<uint8_t> bgr(size_t(width) * size_t(rows) * 3);
    for (int y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first, so output row 0 comes from the
        // last stored row; a negative one is stored top first.
        const uint8_t* row = bits + stride * size_t(height > 0 ? rows - 1 - y : y);
        for (int x = 0; x < width; ++x)
            PixelToBgr(row, x, bit_count, palette, &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3]);
    }
    return bgr;
}

}  // namespace

std::vector<uint8_t> DecodedPage::Bgr() const
{
    // header() casts the bytes as they stand, so a full 40-byte header must be there before it is
    // read.
    if (result != 0 || bytes.size() < 40)
        return {};
    const BITMAPINFOHEADER& h = header();
    int bit_count = h.biBitCount;
    if (h.biCompression != BI_RGB || (bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
                                          bit_count != 32))
        return {};
    size_t stride = (size_t(h.biWidth) * size_t(bit_count) + 31) / 32 * 4;
    size_t rows = size_t(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    // The block may be longer than the picture, but never shorter, or ToBgr would read past its
    // end.
    if (size_t(bits() - bytes.data()) + stride * rows > bytes.size())
        return {};
    return ToBgr(bits(), bytes.data() + 40, h.biWidth, h.biHeight, bit_count);
}

std::vector<uint8_t> PaletteBitsToBgr(const uint8_t* bits, const uint8_t* palette, int width, int height)
{
    return ToBgr(bits, palette, width, height, 8);
}

void PageTest::TearDown()
{
    for (void* handle : open_)
        api_.CloseImage(handle);
    PluginTest::TearDown();
}

LONG PageTest::OpenBytes(const std::vector<uint8_t>& bytes, bool in_memory, void** handle)
{
    // Held by pointer, so that an image's address stays the same when images_ grows.
    images_.emplace_back(new HostImage);
    HostImage& image = *images_.back();
    image.bytes = bytes;
    image.path = ScratchDirectory() + "clip.avi";
    EXPECT_TRUE(WriteWholeFile(image.path, image.bytes));
    *handle = nullptr;
    LONG result = Open(image, in_memory, handle);
    if (result == 0)
        open_.push_back(*handle);
    return result;
}

void* PageTest::OpenBigFileByName(const std::string& path)
{
    uint64_t size = FileSize(path);
    images_.emplace_back(new HostImage);
    HostImage& image = *images_.back();
    image.path = path;
    // A file of 5 GiB is recorded as 0xFFFFFFFF, not as its size modulo 2^32.
    image.size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
    image.bytes.resize(64);
    FILE* f = fopen(path.c_str(), "rb");
    bool read = f && fread(image.bytes.data(), 1, image.bytes.size(), f) == image.bytes.size();
    if (f)
        fclose(f);
    if (!read) {
        ADD_FAILURE() << path << " cannot be read";
        return nullptr;
    }
    void* handle = nullptr;
    double started = NowMs();
    LONG result = Open(image, false, &handle);
    EXPECT_EQ(result, 0) << path;
    EXPECT_LT(NowMs() - started, kLongestCallMs) << path;
    if (result != 0)
        return nullptr;
    open_.push_back(handle);
    return handle;
}

void* PageTest::OpenClip(const test_avi::ClipLayout& clip, bool in_memory)
{
    void* handle = nullptr;
    EXPECT_EQ(OpenBytes(test_avi::WriteAvi(clip), in_memory, &handle), 0);
    return handle;
}

void PageTest::SetMode(DWORD animate, DWORD frame, DWORD frame_pos, DWORD animate_pos, DWORD speed)
{
    SetRegistryDword("Animate", animate);
    SetRegistryDword("Frame", frame);
    SetRegistryDword("frame_pos", frame_pos);
    SetRegistryDword("animate_pos", animate_pos);
    SetRegistryDword("animate_speed_pos", speed);
}

DecodedPage PageTest::Decode(void* handle, LONG page, bool keep_block)
{
    DecodeRequest request = {};
    request.page = page;
    DecodeResult result;
    // Recognisable values, so that a test can tell a field the export left alone from one it
    // wrote.
    result.host_field_0 = 0;
    result.bitmap = reinterpret_cast<HGLOBAL>(0x1111);
    result.host_field_8 = 0xEEEEEEEE;
    DecodedPage decoded;
    decoded.result = api_.PageDecode(handle, &request, &result);
    decoded.block = result.bitmap;
    decoded.field_8 = result.host_field_8;
    if (decoded.result == 0 && result.bitmap) {
        const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
        // GlobalSize may round up, so bytes can end in a few more than the picture needs.
        decoded.bytes.assign(data, data + GlobalSize(result.bitmap));
        GlobalUnlock(result.bitmap);
        // With keep_block the caller has to free decoded.block; otherwise the handle there is
        // stale and good only for comparing.
        if (!keep_block)
            GlobalFree(result.bitmap);
    }
    return decoded;
}

uint32_t PageTest::FrameIndexOf(const DecodedPage& page)
{
    if (page.bytes.size() < sizeof(BITMAPINFOHEADER)) {
        ADD_FAILURE() << "no bitmap: the page gave " << page.result;
        return 0xFFFFFFFF;
    }
    const BITMAPINFOHEADER& h = page.header();
    return test_avi::FrameIndexFromBits(page.bits(), h.biWidth, h.biHeight, h.biBitCount);
}
