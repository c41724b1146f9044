#pragma once

#include <windows.h>

// The process's own locks that a codec's thread can be caught holding: the
// process heap's (a fault inside the heap's code, reading a block header
// the codec overwrote) and the loader's. Neither is released by the unwind
// of a caught fault nor by the end of a terminated thread, and every other
// thread of the host would then wait on it for good.
constexpr int kSystemLocks = 2;

// How deep this thread holds each lock.
struct SystemLockDepths {
    LONG depth[kSystemLocks];
};

SystemLockDepths SystemLocksHeldHere();

// After a caught fault: leaves each lock as often as this thread entered it
// since `before`, as the faulted code would have on its way out.
void LeaveSystemLocksTakenSince(const SystemLockDepths& before);

// Whether the thread (suspended, say) holds one of the locks now.
bool ThreadHoldsSystemLock(DWORD thread_id);
