/*
 * Registers a codec DLL's driver procedure with Video for Windows for this process, removes it
 * again, and reads the counters the DLL exports. The clip built here carries the same FourCC,
 * which is what ties it to the codec.
 */
#include "bad_codec_install.h"

#include <windows.h>
#include <vfw.h>

#include "avi_writer.h"

bool InstallBadCodec(const char* dll_path, uint32_t fourcc)
{
    HMODULE module = LoadLibraryA(dll_path);
    if (!module)
        return false;
    FARPROC driver_proc = GetProcAddress(module, "DriverProc");
    if (!driver_proc)
        return false;
    return ICInstall(ICTYPE_VIDEO, fourcc, reinterpret_cast<LPARAM>(driver_proc), nullptr, ICINSTALL_FUNCTION) != FALSE;
}

bool RemoveBadCodec(uint32_t fourcc)
{
    return ICRemove(ICTYPE_VIDEO, fourcc, 0) != FALSE;
}

namespace {

long CounterOfTheCodec(const char* name)
{
    // Finds the DLL by its base name, only if already loaded and without taking a reference, so a
    // copy under another file name reads as -1.
    HMODULE module = GetModuleHandleA("bad_codec.dll");
    typedef LONG(WINAPI * Counter)();
    Counter counter =
        module ? reinterpret_cast<Counter>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    return counter ? counter() : -1;
}

}  // namespace

long BadCodecFormatMessages() { return CounterOfTheCodec("FormatMessagesSeen"); }

long BadCodecDecodes() { return CounterOfTheCodec("DecodesSeen"); }

std::vector<uint8_t> ClipForBadCodec(uint32_t fourcc)
{
    test_avi::VideoStream video(16, 16, 24, 4);
    video.compression = fourcc;
    video.handler = fourcc;
    return test_avi::WriteAvi(test_avi::ClipLayout{video});
}
