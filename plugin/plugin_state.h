#pragma once

#include <windows.h>

#include "plugin/records.h"
#include "settings/thumbnail_settings.h"

constexpr int kKeyPathChars = 260;
constexpr int kMaxPendingDeletes = 16;

// Temporary copies whose delete failed: after a codec fault or a timeout the
// platform's objects are left alone and keep the copy open. Their names are
// kept, as many as there is room for, to try again later.
struct PendingDeletes {
    LONG count;
    char paths[kMaxPendingDeletes][MAX_PATH];
};

// The plug-in's one process-wide state, alive as long as the module is loaded.
struct PluginState {
    HINSTANCE module_handle;
    LONG initialised;
    char key_path[kKeyPathChars];
    ThumbnailSettings settings;
    PlugInInfo plugin_info;
    FormatEntry format_entry;
    PendingDeletes pending_deletes;
};

extern PluginState g_plugin;

// Deletes a temporary copy; when something still holds it open, its name is
// kept for RetryPendingDeletes.
void DeleteTemporaryCopy(const char* path);

// Tries every kept name again, at each open and as the module is unloaded;
// a copy that is deleted or already gone is forgotten.
void RetryPendingDeletes();
