// The module as the host first meets it: its export and import tables, the
// calls before IDP_Init, the key path and the descriptor records.

#include <set>
#include <string>
#include <vector>

#include "core/image_decoder.h"
#include "support/avi_writer.h"
#include "support/plugin_host.h"

namespace {

// A module handle is the address the image is loaded at, so the headers can be read straight from
// memory: e_lfanew leads from the DOS header to the NT headers. The 32-bit header type is fixed
// here, so the module has to be a 32-bit one. The reference points into the module and is valid
// only while it stays loaded.
const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

// AddressOfNames leads to an array of offsets from the module's base, one for each named export. A
// function exported by ordinal alone has no entry there and is not listed.
std::vector<std::string> ExportedNames(HMODULE module)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_EXPORT_DIRECTORY* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> result;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        result.push_back(reinterpret_cast<const char*>(base + names[i]));
    return result;
}

// The import table has no count; it ends at a descriptor whose Name is 0. Delay-loaded modules are
// kept in another directory and are not listed.
std::vector<std::string> ImportedModules(HMODULE module)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_IMPORT_DESCRIPTOR* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        base + Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    std::vector<std::string> result;
    for (; import->Name != 0; ++import) {
        std::string name = reinterpret_cast<const char*>(base + import->Name);
        // Import tables spell module names in whatever case the linker was given, and the set they
        // are looked up in is lower case. The cast to unsigned char is needed because tolower is
        // undefined for negative values other than EOF.
        for (char& c : name)
            c = char(tolower(static_cast<unsigned char>(c)));
        result.push_back(name);
    }
    return result;
}

class BeforeInit : public PluginTest {
protected:
    // This has to happen in the constructor: GoogleTest runs it before SetUp, which would be too
    // late to set the flag from a test body.
    BeforeInit() { initialise_in_setup_ = false; }
};

class Module : public PluginTest {};

}  // namespace

TEST_F(BeforeInit, ExportsExactlyTheEightUndecoratedFunctions)
{
    std::vector<std::string> names = ExportedNames(module_);
    std::set<std::string> expected = {"IDP_Init",       "IDP_GetPlugInInfo", "IDP_ShowPlugInDialog",
                                      "IDP_OpenImage",  "IDP_CloseImage",    "IDP_GetImageInfo",
                                      "IDP_GetPageInfo", "IDP_PageDecode"};
    // The set shows missing, extra or decorated names, such as a leading underscore or a trailing
    // @4. The size check after it adds that no name is listed twice, which the set would hide.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size());
}

TEST_F(BeforeInit, ImportsOnlyWindowsSystemModules)
{
    const std::set<std::string> system = {"kernel32.dll", "user32.dll",  "advapi32.dll", "avifil32.dll",
                                          "comctl32.dll", "msvcrt.dll",  "gdi32.dll",    "ntdll.dll",
                                          "winmm.dll",    "msvfw32.dll"};
    std::vector<std::string> imports = ImportedModules(module_);
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(system.count(name)) << "unexpected import " << name;
}

TEST_F(BeforeInit, RefusesAndChangesNothing)
{
    // An arbitrary non-null value that is never dereferenced. If the refused call wrote anything
    // to the pointer, even null, the comparison afterwards would show it.
    PlugInInfo* info = reinterpret_cast<PlugInInfo*>(0x1234);
    EXPECT_EQ(api_.GetPlugInInfo(&info), -1);
    EXPECT_EQ(info, reinterpret_cast<PlugInInfo*>(0x1234));

    HostImage image;
    // The clip is a well-formed one, so the refusal comes from the missing IDP_Init and not from
    // the content. The empty loader_calls below shows that the host's loader was not called
    // either.
    image.bytes = test_avi::WriteAvi(test_avi::ClipLayout{test_avi::VideoStream()});
    void* handle = reinterpret_cast<void*>(0x5678);
    EXPECT_EQ(Open(image, true, &handle), -1);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x5678));
    EXPECT_TRUE(image.loader_calls.empty());

    EXPECT_EQ(api_.ShowPlugInDialog(nullptr), -1);
    // Closing a null handle answers 0 even here, unlike the other calls in this test.
    EXPECT_EQ(api_.CloseImage(nullptr), 0);
}

TEST_F(Module, RecordsHoldTheirBytes)
{
    PlugInInfo* info = nullptr;
    ASSERT_EQ(api_.GetPlugInInfo(&info), 0);
    ASSERT_NE(info, nullptr);
    PlugInInfo* again = nullptr;
    ASSERT_EQ(api_.GetPlugInInfo(&again), 0);
    // Both calls must give the same address: the record belongs to the module, and the host does
    // not receive a new one each time.
    EXPECT_EQ(again, info);

    // The checks read by byte offset and not through the members of PlugInInfo, so a change to the
    // declaration that moves a field fails here instead of moving the test along with it.
    const BYTE* raw = reinterpret_cast<const BYTE*>(info);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(raw + 0), 0u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(raw + 4), 100u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(raw + 48), 0u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(raw + 52), 1u);

    // The word at offset 56 is a pointer to the format entry, which is stored outside the record
    // itself.
    const BYTE* entry = *reinterpret_cast<BYTE* const*>(raw + 56);
    ASSERT_NE(entry, nullptr);
    const BYTE tag[] = {0x41, 0x56, 0x49, 0x00};
    const BYTE caps[] = {0x80, 0x80, 0x6E, 0x00};
    EXPECT_EQ(memcmp(entry + 4, tag, 4), 0);
    EXPECT_EQ(memcmp(entry + 68, caps, 4), 0);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(entry + 0), 1u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(entry + 72), 0u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(entry + 76), 0u);
    struct TextField {
        int offset, size;
    } fields[] = {{8, 40}, {48, 8}, {60, 8}};
    for (const TextField& f : fields) {
        // The whole field is compared, not just the text: the one at offset 8 must hold three
        // letters and 37 zero bytes, so anything left behind the text counts as a failure.
        std::vector<BYTE> want(f.size, 0);
        memcpy(want.data(), "AVI", 3);
        EXPECT_EQ(memcmp(entry + f.offset, want.data(), f.size), 0) << "text at " << f.offset;
    }
    // Unlike the text fields around it, the four bytes at 56 hold a pointer to the string. They
    // fill the gap between the field at 48, which is 8 bytes long, and the one at 60.
    EXPECT_STREQ(*reinterpret_cast<const char* const*>(entry + 56), "AVI");
}

TEST_F(Module, DescriptionIsTheChineseStringInTheAnsiCodePage)
{
    PlugInInfo* info = nullptr;
    ASSERT_EQ(api_.GetPlugInInfo(&info), 0);
    // Checked before the skip, so the length is tested under every code page and only the exact
    // bytes depend on 936.
    EXPECT_LT(strlen(info->description), 40u);
    if (GetACP() != 936)
        GTEST_SKIP() << "needs the Chinese (PRC) code page, have " << GetACP();
    // "AVI 图像导入库" in GBK.
    const char expected[] = "AVI \xCD\xBC\xCF\xF1\xB5\xBC\xC8\xEB\xBF\xE2";
    EXPECT_STREQ(info->description, expected);
}

// The key path is observed through the decoder's settings snapshot, which
// reads the key that IDP_Init names.
class KeyPath : public PluginTest {
protected:
    // Writes Animate under the key for the given names, opens a three-frame clip and returns the
    // image kind the module reports. The tests expect 3 when the module read the value 1 from this
    // key, and 0 when it looked elsewhere.
    LONG ImageKindUnder(const char* vendor, const char* product, LONG animate_value)
    {
        std::string path = std::string("Software\\") + vendor + "\\" + product + "\\PlugIns\\CLIPDEC";
        HKEY key;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Animate", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&animate_value), 4);
        RegCloseKey(key);

        HostImage image;
        image.bytes = test_avi::WriteAvi(test_avi::ClipLayout{test_avi::VideoStream(16, 16, 24, 3)});
        void* handle = nullptr;
        EXPECT_EQ(Open(image, true, &handle), 0);
        ImageInfo info = {};
        // A value the tests never expect, so a GetImageInfo call that fails without writing the
        // field is not mistaken for a kind of 0.
        info.image_kind = 77;
        api_.GetImageInfo(handle, &info);
        api_.CloseImage(handle);
        // The key is removed after each call, so a later call cannot pick up a value left by an
        // earlier one.
        RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
        return LONG(info.image_kind);
    }
};

TEST_F(KeyPath, FollowsTheNamesOfTheLatestInit)
{
    InitParams first = MakeInitParams("CLIPDEC-A", "B-one");
    ASSERT_EQ(api_.Init(&first), 0);
    EXPECT_EQ(ImageKindUnder("CLIPDEC-A", "B-one", 1), 3);

    InitParams second = MakeInitParams("CLIPDEC-C", "D-two");
    ASSERT_EQ(api_.Init(&second), 0);
    // The helper has just written Animate = 1 under the old names again, so a result of 0 means
    // the module ignored a key that was there.
    EXPECT_EQ(ImageKindUnder("CLIPDEC-A", "B-one", 1), 0) << "old key no longer read";
    EXPECT_EQ(ImageKindUnder("CLIPDEC-C", "D-two", 1), 3);

    PlugInInfo* info = nullptr;
    ASSERT_EQ(api_.GetPlugInInfo(&info), 0);
    EXPECT_EQ(info->format_count, 1u);
}

TEST_F(KeyPath, OverlongNamesAreCutToFitTheKeyPath)
{
    // A 39-character vendor and a 250-character product: together far past
    // the 233 characters that fit beside the fixed parts.
    std::vector<char> record(512, 0);
    // The vendor starts at offset 4 and the product at 44, so 39 characters are the most that
    // still leave a terminating zero before the product. The product ends at 294, and the zeroed
    // rest of the record terminates it.
    std::string vendor(39, 'v');
    std::string product(250, 'p');
    memcpy(record.data() + 4, vendor.c_str(), vendor.size());
    memcpy(record.data() + 44, product.c_str(), product.size());
    // The settings and records lie right behind the key path: an overrun
    // would show in them.
    ASSERT_EQ(api_.Init(reinterpret_cast<const InitParams*>(record.data())), 0);
    // The vendor is kept whole and only the product is cut, to 233 - 39 = 194 characters. The
    // fixed parts of the path, "Software\", one separator and "\PlugIns\CLIPDEC", take 9 + 1 + 16
    // = 26, so the full path has 259 characters and fills 260 bytes with its terminator.
    std::string cut_product(233 - vendor.size(), 'p');
    EXPECT_EQ(ImageKindUnder(vendor.c_str(), cut_product.c_str(), 1), 3);
    PlugInInfo* info = nullptr;
    ASSERT_EQ(api_.GetPlugInInfo(&info), 0);
    EXPECT_EQ(info->interface_version, 100u) << "records next to the key path intact";
    EXPECT_EQ(info->format_count, 1u);
}

TEST_F(Module, NullHandlesAreRefused)
{
    // The structures passed along are real ones, so the null handle is the only reason left for a
    // refusal.
    ImageInfo image_info = {};
    PageInfo page_info = {};
    DecodeRequest request = {};
    DecodeResult result = {};
    EXPECT_EQ(api_.GetImageInfo(nullptr, &image_info), -1);
    EXPECT_EQ(api_.GetPageInfo(nullptr, 0, &page_info), -1);
    EXPECT_EQ(api_.PageDecode(nullptr, &request, &result), -1);
    EXPECT_EQ(api_.CloseImage(nullptr), 0);
}

// The image handle is the decoder object itself; the operations that the
// exports never call answer "not provided".
TEST_F(Module, FurtherOperationsAreNotProvided)
{
    HostImage image;
    image.bytes = test_avi::WriteAvi(test_avi::ClipLayout{test_avi::VideoStream(16, 16, 24, 3)});
    void* handle = nullptr;
    ASSERT_EQ(Open(image, true, &handle), 0);
    ImageDecoder* decoder = static_cast<ImageDecoder*>(handle);
    // The arguments are arbitrary. The answer -4 is distinct from the -1 that the exports give for
    // a null handle, and the close at the end must still succeed after these calls.
    EXPECT_EQ(decoder->FurtherOperation1(1, 2), -4);
    EXPECT_EQ(decoder->FurtherOperation2(3, 4), -4);
    EXPECT_EQ(decoder->FurtherOperation3(5), -4);
    EXPECT_EQ(decoder->FurtherOperation4(), -4);
    EXPECT_EQ(decoder->FurtherOperation5(6), -4);
    EXPECT_EQ(api_.CloseImage(handle), 0);
}
