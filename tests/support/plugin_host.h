#pragma once

// A minimal host for tests: loads the built CLIPDEC.dll by path, resolves its
// exports and supplies images the way the viewer does (buffer + loader).

#include <windows.h>

#include <stdint.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records.h"
#include "host/plugin_library.h"
#include "host/temp_copies.h"

// Folder of the running test program (where the plug-in is built), with a
// trailing backslash.
std::string ExeDirectory();
std::string PluginPath();
// CLIPDEC_FIXTURES, the folder of the ffmpeg-made clips, with a trailing backslash.
std::string FixtureDirectory();
// A fresh folder for files this test writes, under the temporary folder.
std::string ScratchDirectory();


bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);

// A file's size; 0 when it is not there.
uint64_t FileSize(const std::string& path);

// Milliseconds of the performance counter.
double NowMs();
// A call that a hanging reader would hold for minutes must return well
// within the probe's own limit.
constexpr double kLongestCallMs = 1600;
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

InitParams MakeInitParams(const char* vendor, const char* product);

// An image as the host holds it: its bytes, and a loader that records each
// call and makes the asked-for bytes available.
struct HostImage {
    std::vector<uint8_t> bytes;
    std::string path;                 // file name handed to the plug-in
    uint32_t size = 0;                // the record's size; 0: that of bytes
    std::vector<uint32_t> loader_calls;
    uint32_t last_available = 0;

    ImageSource Source(bool in_memory);
};

// Loads the plug-in and, unless a test asks otherwise, initialises it with a
// registry branch of its own (vendor "CLIPDEC-tests", product = the test's
// name), whose key is removed before and after the test.
class PluginTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Initialise();
    void UseOwnTemporaryFolder();
    std::string KeyPath() const;      // relative to HKEY_CURRENT_USER
    void DeleteSettingsKey();
    void SetRegistryDword(const char* name, DWORD value);
    void SetRegistryBytes(const char* name, const void* data, DWORD size, DWORD type = REG_BINARY);

    // Opens `image` as the host does; returns the export's result.
    LONG Open(HostImage& image, bool in_memory, void** handle);

    HMODULE module_ = nullptr;
    PluginExports api_ = {};
    std::string product_;
    bool initialise_in_setup_ = true;
};
