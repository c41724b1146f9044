/*
 * Sets up the surroundings a test needs and drives the plug-in through its exports. SetUp derives
 * a registry branch from the running test's name, clears it, redirects the temporary folder and
 * then loads the library, so the surroundings are in place before the plug-in's code runs;
 * Initialise follows unless the test switched it off. Open turns a HostImage into an ImageSource
 * whose loader writes its records back into that same HostImage. The free functions for paths,
 * files and time need no fixture.
 */
#include "support/plugin_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A test process that dies must just end: the debugger Wine would start for
// it waits for a user and holds up every run after it.
const UINT g_error_mode = SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);

}  // namespace

std::string ExeDirectory()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    // Keeps the text up to and including the last separator. With no separator, npos + 1 wraps to
    // 0 and the result is empty.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string PluginPath() { return ExeDirectory() + "CLIPDEC.dll"; }

std::string FixtureDirectory()
{
    const char* dir = getenv("CLIPDEC_FIXTURES");
    std::string s = dir ? dir : "";
    for (char& c : s)
        if (c == '/')
            c = '\\';
    // An unset variable must stay empty: a lone backslash would name the root of the current
    // drive.
    if (!s.empty() && s.back() != '\\')
        s += '\\';
    return s;
}

std::string ScratchDirectory()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    // GetTempPathA gives 0 on failure and the needed length when the buffer is too small; in
    // neither case is temp usable.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    static unsigned serial = 0;
    char dir[MAX_PATH];
    // The process id keeps programs running side by side apart, and the serial keeps calls within
    // one process apart.
    wsprintfA(dir, "%sclipdec-test-%lu-%u\\", temp, GetCurrentProcessId(), ++serial);
    CreateDirectoryA(dir, nullptr);
    return dir;
}

uint64_t FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA facts;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &facts))
        return 0;
    // Widened before the shift, which a 32-bit DWORD could not hold: high 1 and low 5 give
    // 4294967301.
    return uint64_t(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow;
}

double NowMs()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Cleared after the file has opened, so a failed open leaves the caller's bytes as they were.
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and the close counts too, because buffered
    // bytes may fail to reach the disk until then.
    return fclose(f) == 0 && ok;
}

InitParams MakeInitParams(const char* vendor, const char* product)
{
    InitParams params;
    memset(&params, 0, sizeof params);
    lstrcpynA(params.vendor_name, vendor, sizeof params.vendor_name);
    lstrcpynA(params.product_name, product, sizeof params.product_name);
    return params;
}

namespace {

// Grants the smaller of the request and the buffer: with 100 bytes held, a request for 40 gets 40
// and one for 500 gets 100. The result is 1 either way, so a shortfall shows in *available alone.
int __cdecl RecordingLoader(uint32_t context, uint32_t needed, uint32_t* available)
{
    HostImage* image = reinterpret_cast<HostImage*>(context);
    image->loader_calls.push_back(needed);
    uint32_t size = uint32_t(image->bytes.size());
    *available = needed < size ? needed : size;
    image->last_available = *available;
    return 1;
}

}  // namespace

// The record borrows the path, the bytes and the address of this HostImage, so the image must stay
// in place and unchanged for as long as the record is used.
ImageSource HostImage::Source(bool in_memory)
{
    ImageSource source;
    source.flags = in_memory ? kSourceInMemory : 0;
    source.file_name = path.c_str();
    source.data = bytes.data();
    // A test can state a size that differs from the buffer's; RecordingLoader still goes by the
    // real buffer.
    source.size = size ? size : uint32_t(bytes.size());
    source.load = RecordingLoader;
    // The context is a 32-bit field, so the way back to a pointer in RecordingLoader relies on
    // 32-bit addresses.
    source.load_context = uint32_t(reinterpret_cast<uintptr_t>(this));
    return source;
}

void PluginTest::SetUp()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    product_ = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names. A backslash would add a registry level that
    // DeleteSettingsKey does not remove.
    for (char& c : product_)
        if (c == '/' || c == '\\')
            c = '_';
    if (product_.size() > 150)
        product_.resize(150);
    // Clears what a run that died before its TearDown may have left under the same name.
    DeleteSettingsKey();
    UseOwnTemporaryFolder();

    const char* missing = nullptr;
    module_ = LoadPluginLibrary(PluginPath().c_str(), &api_, &missing);
    ASSERT_NE(module_, nullptr) << "cannot load " << missing;
    if (initialise_in_setup_)
        Initialise();
}

// Tests run side by side in one prefix: each process gets a temporary folder
// of its own, so that counting "zol" files sees only its own copies. Made
// once per process, however many cases run in it.
void PluginTest::UseOwnTemporaryFolder()
{
    static char own[MAX_PATH];
    if (own[0] == '\0') {
        char temp[MAX_PATH];
        DWORD length = GetTempPathA(MAX_PATH, temp);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        // Process ids come round again under Wine: the folder must be new.
        for (unsigned n = 0;; ++n) {
            wsprintfA(own, "%sclipdec-%lu-%u", temp, GetCurrentProcessId(), n);
            if (CreateDirectoryA(own, nullptr))
                break;
            // Any other error would repeat for each n and keep the loop going for ever.
            ASSERT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << own;
        }
    }
    // GetTempPathA looks at TMP before TEMP. From here on ScratchDirectory also lands inside this
    // folder.
    SetEnvironmentVariableA("TMP", own);
    SetEnvironmentVariableA("TEMP", own);
}

void PluginTest::TearDown()
{
    // TearDown runs even when an assertion in SetUp failed, so there may be no module.
    if (module_)
        FreeLibrary(module_);
    DeleteSettingsKey();
}

void PluginTest::Initialise()
{
    InitParams params = MakeInitParams("CLIPDEC-tests", product_.c_str());
    ASSERT_EQ(api_.Init(&params), 0);
}

std::string PluginTest::KeyPath() const
{
    return "Software\\CLIPDEC-tests\\" + product_ + "\\PlugIns\\CLIPDEC";
}

// RegDeleteKeyA refuses a key that has subkeys, so the deletion goes from the innermost key
// outwards. Keys that do not exist are no error here, and the vendor key shared by the tests
// stays.
void PluginTest::DeleteSettingsKey()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, KeyPath().c_str());
    std::string product_key = "Software\\CLIPDEC-tests\\" + product_;
    RegDeleteKeyA(HKEY_CURRENT_USER, (product_key + "\\PlugIns").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, product_key.c_str());
}

void PluginTest::SetRegistryBytes(const char* name, const void* data, DWORD size, DWORD type)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Leaves the type at its default, so the value is stored as four bytes of REG_BINARY, not as
// REG_DWORD.
void PluginTest::SetRegistryDword(const char* name, DWORD value)
{
    SetRegistryBytes(name, &value, sizeof value);
}

LONG PluginTest::Open(HostImage& image, bool in_memory, void** handle)
{
    ImageSource source = image.Source(in_memory);
    return api_.OpenImage(&source, handle);
}
