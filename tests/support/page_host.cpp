#include "support/page_host.h"

const uint8_t* DecodedPage::bits() const
{
    const BITMAPINFOHEADER& h = header();
    DWORD colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0u);
    return bytes.data() + 40 + 4 * colours;
}

void PageTest::TearDown()
{
    for (void* handle : open_)
        api_.CloseImage(handle);
    PluginTest::TearDown();
}

LONG PageTest::OpenBytes(const std::vector<uint8_t>& bytes, bool in_memory, void** handle)
{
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
    result.host_field_0 = 0;
    result.bitmap = reinterpret_cast<HGLOBAL>(0x1111);
    result.host_field_8 = 0xEEEEEEEE;
    DecodedPage decoded;
    decoded.result = api_.PageDecode(handle, &request, &result);
    decoded.block = result.bitmap;
    decoded.field_8 = result.host_field_8;
    if (decoded.result == 0 && result.bitmap) {
        const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
        decoded.bytes.assign(data, data + GlobalSize(result.bitmap));
        GlobalUnlock(result.bitmap);
        if (!keep_block)
            GlobalFree(result.bitmap);
    }
    return decoded;
}

uint32_t PageTest::FrameIndexOf(const DecodedPage& page)
{
    const BITMAPINFOHEADER& h = page.header();
    return test_avi::FrameIndexFromBits(page.bits(), h.biWidth, h.biHeight, h.biBitCount);
}
