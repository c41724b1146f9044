#pragma once

// Loads CLIPDEC.dll the way the viewer does and resolves its eight exports.

#include <windows.h>

#include "core/records.h"

struct PluginExports {
    LONG(WINAPI* Init)(const InitParams*);
    LONG(WINAPI* GetPlugInInfo)(PlugInInfo**);
    LONG(WINAPI* ShowPlugInDialog)(HWND);
    LONG(WINAPI* OpenImage)(const ImageSource*, void** image);
    LONG(WINAPI* CloseImage)(void* image);
    LONG(WINAPI* GetImageInfo)(void* image, ImageInfo*);
    LONG(WINAPI* GetPageInfo)(void* image, LONG page, PageInfo*);
    LONG(WINAPI* PageDecode)(void* image, const DecodeRequest*, DecodeResult*);
};

// Loads the module at `path` and fills `exports`. Returns the module, or null
// (with `missing` naming what failed: the module or the first absent export).
HMODULE LoadPluginLibrary(const char* path, PluginExports* exports, const char** missing);

// "<folder of the running program>\CLIPDEC.dll".
void PluginPathBesideProgram(char (&path)[MAX_PATH]);

// Loads the plug-in beside the program and calls IDP_Init with the host's
// registry branch names. Returns the module, or null after printing why.
HMODULE StartPluginBesideProgram(const char* vendor, const char* product, PluginExports* exports);
