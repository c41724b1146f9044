// Registry garbage: every setting stored with other types and lengths, zero,
// negative and huge numbers. Opening, information and decoding must neither
// fault nor divide by zero, and every result must be one the calls may give.

#include <stdint.h>

#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/plugin_host.h"

namespace {

// Drives the plug-in through opening, information and decoding with one registry setting damaged
// at a time. A table of typed byte strings is crossed with the setting names and an Animate
// switch, and each combination becomes one parameterized test. The test stores its values first,
// then opens the same clip from memory and by name, and uses the page count it gets back to choose
// the pages to decode. Several outcomes are accepted, as long as the fields of one answer agree
// with each other.
struct StoredValue {
    const char* label;
    DWORD type;
    std::vector<uint8_t> bytes;
};

// Lowest byte first, as a DWORD lies in memory: 1000 is 0x3E8 and becomes E8 03 00 00.
std::vector<uint8_t> Dword(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

const std::vector<StoredValue>& Garbage()
{
    // Static because each Case keeps a pointer to an element: the vector must outlive the tests
    // and must not grow after it is built.
    static const std::vector<StoredValue> values = {
        {"zero", REG_BINARY, Dword(0)},
        {"minus_one", REG_BINARY, Dword(0xFFFFFFFFu)},
        {"most_negative", REG_BINARY, Dword(0x80000000u)},
        {"most_positive", REG_BINARY, Dword(0x7FFFFFFFu)},
        {"thousand", REG_DWORD, Dword(1000)},
        {"one_byte", REG_BINARY, {0xFF}},
        {"two_bytes", REG_BINARY, {0x00, 0x80}},
        {"eight_bytes", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"empty", REG_BINARY, {}},
        {"text", REG_SZ, {'9', '9', 0}},
        {"long_text", REG_SZ, {'1', '2', '3', '4', '5', '6', '7', 0}},
        {"qword", REG_QWORD, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    return values;
}

const char* const kSettings[] = {"Animate", "Frame", "frame_pos", "animate_pos", "animate_speed_pos"};

struct Case {
    const char* setting;
    const StoredValue* value;
    bool animate;  // Animate stored as 1 besides the garbage (unless Animate is the one under test)
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // 5 settings by 12 values by 2 switches give 120 cases. For Animate itself the two switch
    // positions store the same data and differ only in name.
    for (const char* setting : kSettings)
        for (const StoredValue& value : Garbage())
            for (bool animate : {false, true})
                cases.push_back({setting, &value, animate});
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    // Test names must be unique and may hold only letters, digits and underscores, so new labels
    // must keep to these. An example is Frame_minus_one_animate.
    return std::string(info.param.setting) + "_" + info.param.value->label + (info.param.animate ? "_animate" : "");
}

class RegistryGarbage : public PluginTest, public testing::WithParamInterface<Case> {};

// Decodes `page` and checks the pair of result and block.
void ExpectSoundDecode(const PluginExports& api, void* handle, LONG page)
{
    DecodeRequest request = {0, page};
    DecodeResult result = {};
    // Not null on purpose: a failing decode passes the check below only if the plug-in clears the
    // field itself.
    result.bitmap = reinterpret_cast<HGLOBAL>(1);
    LONG code = api.PageDecode(handle, &request, &result);
    if (code == 0) {
        // Ends only this helper, before a null block is locked; the calling test goes on with its
        // next page.
        ASSERT_NE(result.bitmap, nullptr) << "page " << page;
        const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(result.bitmap));
        EXPECT_EQ(header->biSize, 40u);
        EXPECT_EQ(header->biWidth, 24);
        GlobalUnlock(result.bitmap);
        // The block belongs to the caller after a successful decode.
        GlobalFree(result.bitmap);
    } else {
        EXPECT_EQ(code, -1) << "page " << page;
        EXPECT_EQ(result.bitmap, nullptr) << "page " << page;
    }
}

TEST_P(RegistryGarbage, OpenInformationAndDecodeStaySound)
{
    const Case& c = GetParam();
    if (c.animate && std::string(c.setting) != "Animate")
        SetRegistryDword("Animate", 1);
    SetRegistryBytes(c.setting, c.value->bytes.data(), DWORD(c.value->bytes.size()), c.value->type);

    HostImage image;
    image.bytes = test_avi::WriteAvi(test_avi::ClipLayout{test_avi::VideoStream(24, 16, 24, 10)});
    // CaseName reads only the parameter, so the index 0 is a filler.
    image.path = ScratchDirectory() + CaseName(testing::TestParamInfo<Case>(c, 0)) + ".avi";
    ASSERT_TRUE(WriteWholeFile(image.path, image.bytes));

    for (bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory ? "memory-only" : "by name");
        void* handle = nullptr;
        ASSERT_EQ(Open(image, in_memory, &handle), 0);
        // Both mode flags clear leave image_kind and page_count as they were.
        const uint32_t untouched_kind = 0xEEEE;
        const LONG untouched_count = -12345;
        ImageInfo info = {};
        info.image_kind = untouched_kind;
        info.page_count = untouched_count;
        ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
        EXPECT_EQ(info.width, 24);
        if (info.image_kind == kImageKindAnimation) {
            // The smaller of the clip's length and animate_pos.
            EXPECT_LE(info.page_count, 10);
        } else if (info.image_kind == kImageKindStill) {
            EXPECT_EQ(info.page_count, 1);
        } else {
            EXPECT_EQ(info.image_kind, untouched_kind);
            EXPECT_EQ(info.page_count, untouched_count);
        }

        // A zero, negative or untouched count still leads to page 0. A count of 10 gives last = 9,
        // so pages 0, 4 and 9 are asked for, then two far outside the clip.
        LONG last = info.page_count > 0 ? info.page_count - 1 : 0;
        for (LONG page : {LONG(0), last / 2, last, LONG(-1), LONG(0x7FFFFFFF)}) {
            PageInfo page_info = {};
            page_info.delay_ms = 12345;
            LONG code = api_.GetPageInfo(handle, page, &page_info);
            EXPECT_TRUE(code == 0 || code == -9) << "page " << page << " gave " << code;
            ExpectSoundDecode(api_, handle, page);
        }
        EXPECT_EQ(api_.CloseImage(handle), 0);
        EXPECT_EQ(CountTempCopies(), 0);
    }
    DeleteFileA(image.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(EverySetting, RegistryGarbage, testing::ValuesIn(Cases()), CaseName);

}  // namespace
