#include "avi/system_locks.h"

namespace {

// The loader's lock, from the process environment block (PEB.LoaderLock, at
// 0xA0 on 32-bit Windows), as RtlEnterCriticalSection takes it.
CRITICAL_SECTION* LoaderLock()
{
    BYTE* peb;
    asm("movl %%fs:0x30, %0" : "=r"(peb));
    return *reinterpret_cast<CRITICAL_SECTION**>(peb + 0xA0);
}

// The process heap keeps its lock inside its own header, at a place that is
// not published. It is found by what HeapLock does: the one critical
// section in the header's first bytes that this thread owns while it holds
// the heap locked, and that is free again once it lets go.
constexpr SIZE_T kHeapHeaderBytes = 0x400;

bool OwnedHere(const CRITICAL_SECTION* section)
{
    return section->OwningThread == reinterpret_cast<HANDLE>(ULONG_PTR(GetCurrentThreadId())) &&
           section->RecursionCount > 0;
}

CRITICAL_SECTION* FindHeapLock()
{
    HANDLE heap = GetProcessHeap();
    if (!HeapLock(heap))
        return nullptr;
    CRITICAL_SECTION* found = nullptr;
    BYTE* header = static_cast<BYTE*>(heap);
    for (SIZE_T at = 0; at + sizeof(CRITICAL_SECTION) <= kHeapHeaderBytes; at += sizeof(void*)) {
        CRITICAL_SECTION* candidate = reinterpret_cast<CRITICAL_SECTION*>(header + at);
        if (OwnedHere(candidate) && candidate->RecursionCount == 1) {
            found = candidate;
            break;
        }
    }
    HeapUnlock(heap);
    return found && !OwnedHere(found) ? found : nullptr;
}

INIT_ONCE g_found = INIT_ONCE_STATIC_INIT;
CRITICAL_SECTION* g_locks[kSystemLocks];

BOOL CALLBACK FindLocks(INIT_ONCE*, void*, void**)
{
    g_locks[0] = FindHeapLock();
    g_locks[1] = LoaderLock();
    return TRUE;
}

CRITICAL_SECTION* const* Locks()
{
    InitOnceExecuteOnce(&g_found, FindLocks, nullptr, nullptr);
    return g_locks;
}

LONG DepthHere(const CRITICAL_SECTION* section) { return section && OwnedHere(section) ? section->RecursionCount : 0; }

}  // namespace

SystemLockDepths SystemLocksHeldHere()
{
    CRITICAL_SECTION* const* locks = Locks();
    SystemLockDepths depths;
    for (int i = 0; i < kSystemLocks; ++i)
        depths.depth[i] = DepthHere(locks[i]);
    return depths;
}

void LeaveSystemLocksTakenSince(const SystemLockDepths& before)
{
    CRITICAL_SECTION* const* locks = Locks();
    for (int i = 0; i < kSystemLocks; ++i)
        for (LONG depth = DepthHere(locks[i]); depth > before.depth[i]; --depth)
            LeaveCriticalSection(locks[i]);
}

bool ThreadHoldsSystemLock(DWORD thread_id)
{
    CRITICAL_SECTION* const* locks = Locks();
    for (int i = 0; i < kSystemLocks; ++i)
        if (locks[i] && locks[i]->OwningThread == reinterpret_cast<HANDLE>(ULONG_PTR(thread_id)))
            return true;
    return false;
}
