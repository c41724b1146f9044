#pragma once

#include <windows.h>

#include "plugin/records.h"
#include "settings/thumbnail_settings.h"

constexpr int kKeyPathChars = 260;

// The plug-in's one process-wide state, alive as long as the module is loaded.
struct PluginState {
    HINSTANCE module_handle;
    LONG initialised;
    char key_path[kKeyPathChars];
    ThumbnailSettings settings;
    PlugInInfo plugin_info;
    FormatEntry format_entry;
};

extern PluginState g_plugin;
