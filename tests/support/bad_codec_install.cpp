#include "bad_codec_install.h"

#include <windows.h>
#include <vfw.h>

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
