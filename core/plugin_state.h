#pragma once

#include <windows.h>

#include "core/records.h"
#include "core/thumbnail_settings.h"

// The plug-in's one process-wide state, alive as long as the module is
// loaded. Only the boundary reads it; it hands the layers below the parts
// they need.
struct PluginState {
    HINSTANCE module_handle;
    LONG initialised;
    char key_path[kKeyPathChars];
    ThumbnailSettings settings;
    PlugInInfo plugin_info;
    FormatEntry format_entry;
};

extern PluginState g_plugin;
