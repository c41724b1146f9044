#include "avi/platform_turn.h"

namespace {

// Longer than any operation that ends: sixteen operations, each up to the
// codec's time limit of 1.5 s plus its opens and releases, queue well
// within it.
constexpr DWORD kTurnWaitMs = 60000;

HANDLE volatile g_turn;

// The mutex, made by the first operation: a mutex rather than a critical
// section because its wait is bounded and a holder's end is reported.
HANDLE Turn()
{
    if (g_turn)
        return g_turn;
    HANDLE made = CreateMutexA(nullptr, FALSE, nullptr);
    if (!made)
        return nullptr;
    HANDLE before = InterlockedCompareExchangePointer(const_cast<void* volatile*>(&g_turn), made, nullptr);
    if (before) {
        CloseHandle(made);
        return before;
    }
    return made;
}

}  // namespace

PlatformTurn::PlatformTurn()
{
    HANDLE turn = Turn();
    if (!turn)
        return;
    DWORD waited = WaitForSingleObject(turn, kTurnWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

PlatformTurn::~PlatformTurn()
{
    if (held_)
        ReleaseMutex(g_turn);
}
