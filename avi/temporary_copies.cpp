#include "avi/temporary_copies.h"

#include <windows.h>

namespace {

constexpr int kMaxPendingDeletes = 16;

// Temporary copies whose delete failed: after a codec fault or a timeout the
// platform's objects are left alone and may keep the copy open. Their names
// are kept, as many as there is room for, to try again later.
struct PendingDeletes {
    LONG count;
    char paths[kMaxPendingDeletes][MAX_PATH];
};

PendingDeletes g_pending_deletes;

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
    PendingDeletes& pending = g_pending_deletes;
    if (DeleteOrGone(path) || pending.count >= kMaxPendingDeletes)
        return;
    lstrcpynA(pending.paths[pending.count], path, MAX_PATH);
    ++pending.count;
}

void RetryPendingDeletes()
{
    PendingDeletes& pending = g_pending_deletes;
    for (LONG i = pending.count - 1; i >= 0; --i) {
        if (!DeleteOrGone(pending.paths[i]))
            continue;
        --pending.count;
        if (i != pending.count)
            lstrcpyA(pending.paths[i], pending.paths[pending.count]);
    }
}
