#pragma once

// Pages as a host decodes them: clips written by the tests' writer opened
// through the exports, pages decoded and copied out of the host's block.

#include <memory>
#include <vector>

#include "support/avi_writer.h"
#include "support/plugin_host.h"

// A decoded page, copied out of the host's block, which is then freed.
struct DecodedPage {
    LONG result = -100;
    HGLOBAL block = nullptr;
    uint32_t field_8 = 0xEEEEEEEE;
    std::vector<uint8_t> bytes;

    const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data()); }
    // The frame's pixel bits, behind the header and the colour table.
    const uint8_t* bits() const;
    // The picture as rows top first, blue-green-red, no padding; empty for
    // a failed page or a depth other than 4, 8, 16 (RGB555), 24 or 32 bits.
    std::vector<uint8_t> Bgr() const;
};

// A picture of 8-bit palette indexes (rows bottom first, padded to 4 bytes)
// as rows top first, blue-green-red, no padding.
std::vector<uint8_t> PaletteBitsToBgr(const uint8_t* bits, const uint8_t* palette, int width, int height);

class PageTest : public PluginTest {
protected:
    void TearDown() override;

    // Writes `clip` and opens it by name or from memory; the open must succeed.
    void* OpenClip(const test_avi::ClipLayout& clip, bool in_memory = false);
    // The same for bytes already laid out; returns the open's result.
    LONG OpenBytes(const std::vector<uint8_t>& bytes, bool in_memory, void** handle);
    // A file too big to hold, opened by name as the viewer does: the host
    // holds its first bytes, the record's size is the file's clamped to 32
    // bits. The open must succeed within kLongestCallMs; null otherwise.
    void* OpenBigFileByName(const std::string& path);

    void SetMode(DWORD animate, DWORD frame, DWORD frame_pos = 10, DWORD animate_pos = 20, DWORD speed = 5);

    // Decodes a page; the host's block is freed unless `keep_block` is set.
    DecodedPage Decode(void* handle, LONG page, bool keep_block = false);

    // The index of the frame in a decoded page, read back from its bits.
    static uint32_t FrameIndexOf(const DecodedPage& page);

    std::vector<std::unique_ptr<HostImage>> images_;
    std::vector<void*> open_;
};
