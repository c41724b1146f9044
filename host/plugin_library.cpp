#include "host/plugin_library.h"

HMODULE LoadPluginLibrary(const char* path, PluginExports* exports, const char** missing)
{
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        *missing = path;
        return nullptr;
    }
    struct Entry {
        const char* name;
        FARPROC* slot;
    } entries[] = {
        {"IDP_Init", reinterpret_cast<FARPROC*>(&exports->Init)},
        {"IDP_GetPlugInInfo", reinterpret_cast<FARPROC*>(&exports->GetPlugInInfo)},
        {"IDP_ShowPlugInDialog", reinterpret_cast<FARPROC*>(&exports->ShowPlugInDialog)},
        {"IDP_OpenImage", reinterpret_cast<FARPROC*>(&exports->OpenImage)},
        {"IDP_CloseImage", reinterpret_cast<FARPROC*>(&exports->CloseImage)},
        {"IDP_GetImageInfo", reinterpret_cast<FARPROC*>(&exports->GetImageInfo)},
        {"IDP_GetPageInfo", reinterpret_cast<FARPROC*>(&exports->GetPageInfo)},
        {"IDP_PageDecode", reinterpret_cast<FARPROC*>(&exports->PageDecode)},
    };
    for (const Entry& entry : entries) {
        *entry.slot = GetProcAddress(module, entry.name);
        if (!*entry.slot) {
            *missing = entry.name;
            FreeLibrary(module);
            return nullptr;
        }
    }
    return module;
}

void PluginPathBesideProgram(char (&path)[MAX_PATH])
{
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/')
        --length;
    path[length] = '\0';
    lstrcatA(path, "CLIPDEC.dll");
}
