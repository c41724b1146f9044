// The built module's resources, read through the resource calls the way
// the system reads them: what there is, in which language, and the exact
// contents of the templates, strings, pictures and version block.

#include <windows.h>
#include <commctrl.h>

#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

#include "support/plugin_host.h"

namespace {

// A language identifier holds the sublanguage above bit 10 and the primary language below it: 2 <<
// 10 | 4 is 2052 (0x0804), and 1 << 10 | 9 is 1033 (0x0409).
constexpr WORD kChinesePrc = 2052;
constexpr WORD kEnglishUs = 1033;
// What the linked FFmpeg libraries were built from (cmake/libav.cmake).
constexpr const char* kLibavSource = CLIPDEC_LIBAV_SOURCE_TEXT;

class Resources : public PluginTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the flag is already off when the
    // base class's setup runs.
    Resources() { initialise_in_setup_ = false; }

    // An empty vector stands for a resource that was not found, so callers check emptiness or size
    // before they look inside. The bytes are copied, and the result does not depend on the module
    // staying loaded.
    std::vector<BYTE> Data(LPCSTR type, LPCSTR name, WORD language)
    {
        HRSRC found = FindResourceExA(module_, type, name, language);
        if (!found)
            return {};
        // The pointer leads into the mapped module: there is nothing to free, and nothing may be
        // written through it.
        const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
        return std::vector<BYTE>(data, data + SizeofResource(module_, found));
    }
};

std::string ResourceName(LPCSTR name)
{
    // An integer identifier travels in the pointer itself, with the high bits zero. The test has
    // to come first, because building a string from such a value would read at address 6, say,
    // instead of giving "#6".
    return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name);
}

// The innermost of three nested enumerations: types call AddNames, names call AddLanguage, and the
// set's address passes through all of them as the LONG_PTR. Each leaf becomes one line such as "#5
// #109 2052" for dialog 109 in Chinese (PRC).
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR inventory)
{
    reinterpret_cast<std::set<std::string>*>(inventory)->insert(
        ResourceName(type) + " " + ResourceName(name) + " " + std::to_string(language));
    // FALSE would end the enumeration here and leave the inventory short; the two callbacks below
    // return TRUE for the same reason.
    return TRUE;
}

BOOL CALLBACK AddNames(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR inventory)
{
    EnumResourceLanguagesA(module, type, name, AddLanguage, inventory);
    return TRUE;
}

BOOL CALLBACK AddTypes(HMODULE module, LPSTR type, LONG_PTR inventory)
{
    EnumResourceNamesA(module, type, AddNames, inventory);
    return TRUE;
}

#pragma pack(push, 2)
// Must match the 14 bytes of an entry as stored in the module. With the usual 4-byte alignment of
// DWORD the struct would grow to 16 bytes, and every entry after the first would be read from the
// wrong place.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    // The identifier of the RT_ICON resource that holds the image, where an .ico file would have a
    // file offset.
    WORD id;
};
#pragma pack(pop)

// The group starts with three WORDs (reserved, type, count), so the count is at byte 4 and the
// entries begin at byte 6.
std::vector<IconGroupEntry> IconGroupEntries(const std::vector<BYTE>& group)
{
    if (group.size() < 6)
        return {};
    WORD count = *reinterpret_cast<const WORD*>(&group[4]);
    const IconGroupEntry* entries = reinterpret_cast<const IconGroupEntry*>(&group[6]);
    // Checked before the entries are copied, so that a count larger than the data yields an empty
    // list and not a read past its end. Three entries need 6 + 3 * 14 = 48 bytes.
    if (group.size() < 6 + count * sizeof(IconGroupEntry))
        return {};
    return std::vector<IconGroupEntry>(entries, entries + count);
}

// A dialog template (the plain DLGTEMPLATE form) as read from the module.
struct Control {
    WORD id;
    std::wstring class_name;     // the predefined classes by name
    std::wstring text;           // an ordinal as "#n"
    DWORD style;
    short x, y, width, height;
};

// Without DS_SETFONT in the style, the point size and face keep these defaults, since the template
// then has no such fields.
struct Dialog {
    DWORD style = 0;
    short width = 0, height = 0;
    std::wstring caption;
    WORD point_size = 0;
    std::wstring face;
    std::vector<Control> controls;
};

// Walks the template with one cursor, at_. A read past the end clears ok_ for good and yields
// zeros, so Read can go through the fields without checking each one and report the outcome once
// at the end.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<BYTE>& data) : data_(data) {}

    bool Read(Dialog* dialog)
    {
        dialog->style = Dword();
        // The extended style. Fields that are not kept still have to be read, since each read
        // moves the cursor to the next one; the two Word calls after the count pass over x and y.
        Dword();
        WORD count = Word();
        Word();
        Word();
        dialog->width = short(Word());
        dialog->height = short(Word());
        // The menu, then the window class. When absent, each is a single zero word, which comes
        // back as an empty string and moves the cursor by two bytes.
        NameOrOrdinal();
        NameOrOrdinal();
        dialog->caption = String();
        // The style bit alone tells whether these fields exist. Reading them without it would eat
        // into the first control.
        if (dialog->style & DS_SETFONT) {
            dialog->point_size = Word();
            dialog->face = String();
        }
        // Testing ok_ as well ends the loop at the first failed read, however large the count in a
        // damaged template.
        for (WORD i = 0; i < count && ok_; ++i) {
            // Each control starts on a DWORD boundary counted from the start of the template,
            // while the strings before it can end on any even offset: 70 becomes 73 & ~3 = 72, and
            // 72 stays 72.
            at_ = (at_ + 3) & ~size_t(3);
            Control control;
            control.style = Dword();
            Dword();
            control.x = short(Word());
            control.y = short(Word());
            control.width = short(Word());
            control.height = short(Word());
            control.id = Word();
            control.class_name = ClassName(NameOrOrdinal());
            control.text = NameOrOrdinal();
            at_ += Word();
            dialog->controls.push_back(control);
        }
        return ok_;
    }

private:
    WORD Word()
    {
        // The cursor stays where it is on failure, and the zero returned also serves String as a
        // terminator.
        if (at_ + 2 > data_.size()) {
            ok_ = false;
            return 0;
        }
        // Low byte first: the bytes 04 08 give 0x0804.
        WORD value = WORD(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return value;
    }

    DWORD Dword()
    {
        // The low half is read in a statement of its own, because the operands of | may be
        // evaluated in either order and each call moves the cursor.
        DWORD low = Word();
        return low | DWORD(Word()) << 16;
    }

    std::wstring String()
    {
        std::wstring text;
        while (ok_) {
            WORD c = Word();
            if (c == 0)
                break;
            text += wchar_t(c);
        }
        return text;
    }

    // A first word of 0xFFFF announces an ordinal in the next word: FFFF 0071 becomes "#113". Any
    // other first word is already the first character of a string, or its terminator.
    std::wstring NameOrOrdinal()
    {
        WORD first = Word();
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        // Gives that first word back, so that String reads the text from its beginning.
        at_ -= 2;
        return String();
    }

    // Dialog templates store the predefined window classes as the ordinals 0x80 and up. Names such
    // as msctls_trackbar32, and ordinals not listed here, pass through unchanged.
    static std::wstring ClassName(const std::wstring& name)
    {
        if (name == L"#128")
            return L"Button";
        if (name == L"#129")
            return L"Edit";
        if (name == L"#130")
            return L"Static";
        return name;
    }

    // A reference, not a copy: the vector has to outlive the reader.
    const std::vector<BYTE>& data_;
    size_t at_ = 0;
    bool ok_ = true;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// DS_SETFONT belongs here not only for the comparison of styles: it is what makes the reader fetch
// the point size and face that the test checks.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// The identifier -1 of controls that are never addressed, cut to the 16 bits a plain template has
// for it.
constexpr WORD kNoId = 0xFFFF;

struct ExpectedDialog {
    int id;
    const wchar_t* caption;
    std::vector<Control> controls;
};

// The controls are compared by position, so the rows have to follow the template's order. That
// order is also the tab order, and with WS_GROUP it decides which radio buttons belong together.
// "#106" and "#113" are the ordinals of the icon and the bitmap shown.
const ExpectedDialog kDialogs[] = {
    {109,
     L"关于 AVI",
     {
         {kNoId, L"Button", L"AVI 图像解码插件", kChild | BS_GROUPBOX | BS_CENTER, 13, 54, 188, 99},
         {1000, L"Static", L"版本 1.1", kChild | SS_CENTER | WS_GROUP, 41, 74, 133, 10},
         {1001, L"Static", L"#106", kChild | SS_ICON, 97, 98, 20, 20},
         {kNoId, L"Static", L"静止幅面或动画缩略图", kChild | SS_CENTER | WS_GROUP, 36, 140, 143, 10},
         {kNoId, L"Static", L"把 AVI 影片作为图像打开", kChild | SS_CENTER | WS_GROUP, 41, 130, 133, 10},
         {kNoId, L"Static", L"#113", kChild | SS_BITMAP, 43, 165, 129, 39},
         {kNoId, L"Static", L"#113", kChild | SS_BITMAP, 43, 5, 129, 39},
     }},
    {112,
     L"选项",
     {
         {kNoId, L"Button", L"缩略图选项", kChild | BS_GROUPBOX | BS_CENTER, 7, 5, 200, 205},
         {1016, L"Button", L"显示幅面(&D)", kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 23, 23, 60, 10},
         {1015, L"Button", L"播放动画(&A)", kChild | BS_AUTORADIOBUTTON, 18, 93, 62, 10},
         {1017, L"Static", L"显示", kChild | WS_GROUP, 100, 28, 27, 8},
         {1013, L"msctls_trackbar32", L"Slider1", kChild | TBS_NOTICKS | WS_TABSTOP, 57, 41, 100, 15},
         {1018, L"Static", L"1%", kChild | SS_RIGHT | WS_GROUP, 26, 46, 26, 8},
         {1019, L"Static", L"99%", kChild | WS_GROUP, 163, 46, 26, 8},
         {1014, L"Edit", L"", kChild | ES_CENTER | ES_NUMBER | WS_BORDER | WS_TABSTOP, 71, 62, 15, 12},
         {1020, L"Static", L"相对原文件的百分比", kChild | WS_GROUP, 95, 64, 90, 8},
         {1024, L"Static", L"播放动画时显示的帧数", kChild | WS_GROUP, 47, 110, 107, 8},
         {1005, L"msctls_trackbar32", L"Slider2", kChild | TBS_NOTICKS | WS_TABSTOP, 57, 126, 100, 15},
         {1023, L"Static", L"1", kChild | SS_RIGHT | WS_GROUP, 27, 130, 23, 8},
         {1022, L"Static", L"99", kChild | WS_GROUP, 163, 130, 28, 8},
         {1007, L"Edit", L"", kChild | ES_CENTER | ES_NUMBER | WS_BORDER | WS_TABSTOP, 71, 142, 15, 12},
         {1021, L"Static", L"帧", kChild | WS_GROUP, 94, 144, 35, 8},
         {1030, L"Static", L"速度", kChild | WS_GROUP, 47, 161, 36, 8},
         {1028, L"msctls_trackbar32", L"Slider1", kChild | TBS_NOTICKS | WS_TABSTOP, 57, 173, 100, 15},
         {1032, L"Static", L"1", kChild | SS_RIGHT | WS_GROUP, 27, 178, 23, 8},
         {1033, L"Static", L"30", kChild | WS_GROUP, 163, 178, 28, 8},
         {1029, L"Edit", L"", kChild | ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP, 71, 190, 15, 12},
         {1031, L"Static", L"帧/秒", kChild | WS_GROUP, 94, 192, 45, 8},
     }},
};

struct ExpectedString {
    UINT id;
    const wchar_t* text;
    // Written as byte escapes, so the expected value does not depend on the source file's
    // encoding. Each Chinese character takes two bytes: the two of string 2 are d1 a1 and cf ee.
    const char* gbk;        // the same text in code page 936
};

const ExpectedString kStrings[] = {
    {1, L"AVI 图像导入库", "AVI \xcd\xbc\xcf\xf1\xb5\xbc\xc8\xeb\xbf\xe2"},
    {2, L"选项", "\xd1\xa1\xcf\xee"},
    {3, L"关于", "\xb9\xd8\xd3\xda"},
};

template <typename Function>
Function Resolve(HMODULE module, const char* name)
{
    // Null when the module has no such export; the caller checks before calling.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

TEST_F(Resources, HoldExactlyTheTabledResourcesInTheirLanguages)
{
    std::set<std::string> inventory;
    EnumResourceTypesA(module_, AddTypes, reinterpret_cast<LONG_PTR>(&inventory));
    // The numbers are the predefined types: 2 bitmap, 5 dialog, 6 string table, 14 icon group, 16
    // version. Strings are stored in blocks of 16, block id / 16 + 1, so strings 1 to 3 all sit in
    // "#6 #1".
    std::set<std::string> expected = {
        "#6 #1 2052",   "#255 #1 2052", "#5 #109 2052", "#5 #112 2052",
        "#2 #113 1033", "#14 #106 1033", "#16 #1 1033",
    };
    // The image identifiers are taken from the group itself, so the test does not fix their
    // numbers, only that the images listed there and no others are present.
    for (const IconGroupEntry& entry : IconGroupEntries(Data(RT_GROUP_ICON, MAKEINTRESOURCEA(106), kEnglishUs)))
        expected.insert("#3 #" + std::to_string(entry.id) + " 1033");
    // Seven fixed entries and three images. A missing group or a repeated image identifier would
    // make the set smaller.
    EXPECT_EQ(expected.size(), 10u) << "three icon images";
    EXPECT_EQ(inventory, expected);
}

TEST_F(Resources, LanguageResourceHoldsTheChinesePrcIdentifier)
{
    std::vector<BYTE> data = Data(MAKEINTRESOURCEA(255), MAKEINTRESOURCEA(1), kChinesePrc);
    // 2052 is 0x0804, stored low byte first and followed by two zero bytes that are part of the
    // resource.
    EXPECT_EQ(data, (std::vector<BYTE>{0x04, 0x08, 0x00, 0x00}));
}

TEST_F(Resources, StringsAreTheChineseTexts)
{
    for (const ExpectedString& s : kStrings) {
        SCOPED_TRACE(s.id);
        wchar_t wide[64] = L"";
        EXPECT_GT(LoadStringW(module_, s.id, wide, 64), 0);
        EXPECT_STREQ(wide, s.text);
    }
}

TEST_F(Resources, StringsComeOutAsGbkInTheChineseCodePage)
{
    // LoadStringA converts the stored UTF-16 text to the system's ANSI code page, so the GBK bytes
    // can be expected only where that page is 936.
    if (GetACP() != 936)
        GTEST_SKIP() << "needs the Chinese (PRC) code page, have " << GetACP();
    for (const ExpectedString& s : kStrings) {
        SCOPED_TRACE(s.id);
        char text[64] = "";
        EXPECT_GT(LoadStringA(module_, s.id, text, sizeof text), 0);
        EXPECT_EQ(std::string(text), std::string(s.gbk));
    }
}

TEST_F(Resources, DialogTemplatesAreAsTabled)
{
    for (const ExpectedDialog& expected : kDialogs) {
        SCOPED_TRACE(expected.id);
        Dialog dialog;
        std::vector<BYTE> data = Data(RT_DIALOG, MAKEINTRESOURCEA(expected.id), kChinesePrc);
        ASSERT_FALSE(data.empty());
        ASSERT_TRUE(TemplateReader(data).Read(&dialog));
        EXPECT_EQ(dialog.style, kDialogStyle);
        EXPECT_EQ(dialog.width, 215);
        EXPECT_EQ(dialog.height, 218);
        EXPECT_EQ(dialog.caption, expected.caption);
        EXPECT_EQ(dialog.point_size, 9);
        EXPECT_EQ(dialog.face, L"宋体");
        // Fatal on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(dialog.controls.size(), expected.controls.size());
        for (size_t i = 0; i < expected.controls.size(); ++i) {
            const Control& got = dialog.controls[i];
            const Control& want = expected.controls[i];
            SCOPED_TRACE(testing::Message() << "control " << i << " (id " << want.id << ")");
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.class_name, want.class_name);
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.style, want.style) << std::hex << got.style << " vs " << want.style;
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
        }
    }
}

TEST_F(Resources, BannerIsA258By74SixteenColourBitmap)
{
    std::vector<BYTE> data = Data(RT_BITMAP, MAKEINTRESOURCEA(113), kEnglishUs);
    ASSERT_GE(data.size(), sizeof(BITMAPINFOHEADER));
    // A bitmap resource begins directly with the info header; the file header of a .bmp is not
    // stored.
    const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(data.data());
    EXPECT_EQ(header->biWidth, 258);
    EXPECT_EQ(header->biHeight, 74);
    EXPECT_EQ(header->biBitCount, 4);
    EXPECT_EQ(header->biCompression, DWORD(BI_RGB));
    // Rows are padded to whole DWORDs: 258 * 4 = 1032 bits, (1032 + 31) / 32 = 33 DWORDs, 132
    // bytes. With the header and 16 colours the resource is 40 + 64 + 132 * 74 = 9872 bytes.
    DWORD row_bytes = (258 * 4 + 31) / 32 * 4;
    EXPECT_EQ(data.size(), sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD) + row_bytes * 74);
}

TEST_F(Resources, IconGroupHoldsTheThreeImages)
{
    struct Image {
        BYTE size, colours;
        // The 8-bit image has a colour count of 0, since 256 does not fit in the entry's byte.
        WORD bit_count;
    } expected[] = {{16, 16, 4}, {32, 16, 4}, {32, 0, 8}};
    std::vector<IconGroupEntry> entries = IconGroupEntries(Data(RT_GROUP_ICON, MAKEINTRESOURCEA(106), kEnglishUs));
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].width, expected[i].size);
        EXPECT_EQ(entries[i].height, expected[i].size);
        EXPECT_EQ(entries[i].colours, expected[i].colours);
        EXPECT_EQ(entries[i].bit_count, expected[i].bit_count);
        std::vector<BYTE> image = Data(RT_ICON, MAKEINTRESOURCEA(entries[i].id), kEnglishUs);
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(image.size(), entries[i].bytes);
        const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
        EXPECT_EQ(header->biWidth, expected[i].size);
        // An icon's header counts the colour image and the mask below it, so a 32-pixel icon
        // states a height of 64.
        EXPECT_EQ(header->biHeight, 2 * expected[i].size);
        EXPECT_EQ(header->biBitCount, expected[i].bit_count);
    }
    // Loads by the group's identifier, so the system itself has to pick and decode an image.
    // Without LR_SHARED the handle belongs to the caller, who destroys it.
    HICON icon = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(106), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon)
        DestroyIcon(icon);
}

// The module's version block, through version.dll, which is looked up at run
// time: the tests link only what the shared test support links.
class VersionBlock {
public:
    // Every early return leaves block_ empty, and so does a failed read, which is what Loaded
    // reports. Tests check that before they ask for values.
    VersionBlock() : version_(LoadLibraryA("version.dll"))
    {
        if (!version_)
            return;
        auto info_size = Resolve<DWORD(WINAPI*)(LPCSTR, LPDWORD)>(version_, "GetFileVersionInfoSizeA");
        auto info = Resolve<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID)>(version_, "GetFileVersionInfoA");
        query_ = Resolve<BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT)>(version_, "VerQueryValueA");
        if (!info_size || !info || !query_)
            return;
        std::string path = PluginPath();
        DWORD size = info_size(path.c_str(), nullptr);
        block_.resize(size);
        if (size == 0 || !info(path.c_str(), 0, size, block_.data()))
            block_.clear();
    }
    ~VersionBlock()
    {
        if (version_)
            FreeLibrary(version_);
    }
    // A copy would release the same library handle a second time.
    VersionBlock(const VersionBlock&) = delete;
    VersionBlock& operator=(const VersionBlock&) = delete;

    bool Loaded() const { return !block_.empty(); }

    // The value at path, or null with *length 0.
    void* Value(const std::string& path, UINT* length)
    {
        void* value = nullptr;
        *length = 0;
        if (!query_ || block_.empty() || !query_(block_.data(), path.c_str(), &value, length))
            return nullptr;
        // The value lies inside block_, so it is valid only as long as this object.
        return value;
    }

    // A string of the block in its first translation; empty when absent.
    std::string Text(const char* name)
    {
        UINT length = 0;
        WORD* translation = static_cast<WORD*>(Value("\\VarFileInfo\\Translation", &length));
        // One translation is two WORDs, language and code page; anything shorter cannot name a
        // string table.
        if (!translation || length < 4)
            return {};
        char prefix[64];
        // String tables are named by language and code page as eight hex digits: language 1033
        // gives the leading 0409.
        wsprintfA(prefix, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
        const char* text = static_cast<const char*>(Value(std::string(prefix) + name, &length));
        return text ? std::string(text) : std::string();
    }

private:
    HMODULE version_;
    BOOL(WINAPI* query_)(LPCVOID, LPCSTR, LPVOID*, PUINT) = nullptr;
    std::vector<BYTE> block_;
};

TEST_F(Resources, VersionBlockNamesTheModuleAndVersion)
{
    VersionBlock block;
    ASSERT_TRUE(block.Loaded());
    UINT length = 0;
    VS_FIXEDFILEINFO* fixed = static_cast<VS_FIXEDFILEINFO*>(block.Value("\\", &length));
    ASSERT_NE(fixed, nullptr);
    // Each half packs two 16-bit numbers: 0x00010001 is 1.1 and 0x00000016 is 0.22, together
    // version 1.1.0.22.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000016u);

    WORD* translation = static_cast<WORD*>(block.Value("\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    ASSERT_GE(length, 4u);
    // This first translation is also the one Text builds its path from, so the string checks below
    // read the English table.
    EXPECT_EQ(translation[0], kEnglishUs);

    for (const char* name : {"FileDescription", "InternalName"})
        EXPECT_EQ(block.Text(name), "CLIPDEC") << name;
}

// The notice of the FFmpeg libraries linked in names them, their licence,
// the FFmpeg version they report themselves, where their source is and how
// to rebuild the module against another libavcodec.
TEST_F(Resources, VersionBlockCarriesTheNoticeOfTheLinkedFfmpeg)
{
    VersionBlock block;
    ASSERT_TRUE(block.Loaded());
    std::string copyright = block.Text("LegalCopyright");
    std::string notice = block.Text("Comments");
    for (const char* part : {"MIT License", "libavcodec", "libswscale", "libavutil", "FFmpeg developers",
                             "LGPL 2.1 or later"})
        EXPECT_NE(copyright.find(part), std::string::npos) << part << " in: " << copyright;
    // Asked of the library at run time, so linking another FFmpeg without updating the notice
    // fails the test.
    std::string linked_version = std::string("(FFmpeg ") + av_version_info() + ")";
    // Each part is searched for on its own, which leaves the order and the wording between the
    // parts free.
    for (const std::string& part : {std::string("libavcodec, libswscale and libavutil"), linked_version,
                                    std::string("Lesser General Public License version 2.1 or later"),
                                    std::string("Their source: ") + kLibavSource,
                                    std::string("CLIPDEC_LIBAV_SOURCE=DIR sh scripts/run.sh")})
        EXPECT_NE(notice.find(part), std::string::npos) << part << " in: " << notice;
}
