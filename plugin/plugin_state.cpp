#include "plugin/plugin_state.h"

// Constant-initialised, so the records are zero and the settings at their
// defaults before the entry routine or any export runs.
PluginState g_plugin = {
    nullptr, 0, "", kDefaultThumbnailSettings, {}, {}, {},
};

namespace {

// True when the file is deleted or no longer there to delete.
bool DeleteOrGone(const char* path)
{
    if (DeleteFileA(path))
        return true;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

void DeleteTemporaryCopy(const char* path)
{
    PendingDeletes& pending = g_plugin.pending_deletes;
    if (DeleteOrGone(path) || pending.count >= kMaxPendingDeletes)
        return;
    lstrcpynA(pending.paths[pending.count], path, MAX_PATH);
    ++pending.count;
}

void RetryPendingDeletes()
{
    PendingDeletes& pending = g_plugin.pending_deletes;
    for (LONG i = pending.count - 1; i >= 0; --i) {
        if (!DeleteOrGone(pending.paths[i]))
            continue;
        --pending.count;
        if (i != pending.count)
            lstrcpyA(pending.paths[i], pending.paths[pending.count]);
    }
}
