/*
 * Finds the plug-in in the running program's own folder, loads it, resolves its exports by name
 * and initialises it with the two branch names. Loading is all or nothing: one absent export
 * unloads the module again and fails the start. The caller owns the module that comes back and
 * must release it with FreeLibrary.
 */
#include "host/plugin_library.h"

#include <stdio.h>
#include <string.h>

HMODULE LoadPluginLibrary(const char* path, PluginExports* exports, const char** missing)
{
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        *missing = path;
        return nullptr;
    }
    // Each name must stand beside its own field: the casts hide the signatures, so the compiler
    // would accept a wrong pairing.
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
            // Slots filled before this point into the module being unloaded, so `exports` may be
            // used only when a module is returned.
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

HMODULE StartPluginBesideProgram(const char* vendor, const char* product, PluginExports* exports)
{
    char path[MAX_PATH];
    PluginPathBesideProgram(path);
    const char* missing = nullptr;
    HMODULE module = LoadPluginLibrary(path, exports, &missing);
    if (!module) {
        fprintf(stderr, "cannot load the plug-in: %s\n", missing);
        return nullptr;
    }
    InitParams params;
    memset(&params, 0, sizeof params);
    lstrcpynA(params.vendor_name, vendor, sizeof params.vendor_name);
    lstrcpynA(params.product_name, product, sizeof params.product_name);
    exports->Init(&params);
    return module;
}
