#include "avi/temporary_copies.h"

#include <windows.h>

namespace {

constexpr int kMaxPendingDeletes = 256;

// Temporary copies whose delete failed: after a codec fault or a timeout the
// platform's objects are left alone and may keep the copy open. Their names
// are kept, as many as there is room for, to try again later.
struct PendingDeletes {
    LONG count;
    char paths[kMaxPendingDeletes][MAX_PATH];
};

PendingDeletes g_pending_deletes;
// Images on other threads keep and retry names at the same time; no worker
// ever takes this lock.
SRWLOCK g_pending_lock = SRWLOCK_INIT;

class PendingLock {
public:
    PendingLock() { AcquireSRWLockExclusive(&g_pending_lock); }
    ~PendingLock() { ReleaseSRWLockExclusive(&g_pending_lock); }
};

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
    PendingLock lock;
    PendingDeletes& pending = g_pending_deletes;
    if (DeleteOrGone(path) || pending.count >= kMaxPendingDeletes)
        return;
    lstrcpynA(pending.paths[pending.count], path, MAX_PATH);
    ++pending.count;
}

void RetryPendingDeletes()
{
    PendingLock lock;
    PendingDeletes& pending = g_pending_deletes;
    for (LONG i = pending.count - 1; i >= 0; --i) {
        if (!DeleteOrGone(pending.paths[i]))
            continue;
        --pending.count;
        if (i != pending.count)
            lstrcpyA(pending.paths[i], pending.paths[pending.count]);
    }
}
