#include "avi/platform_turn.h"

#include "avi/thread_end.h"

namespace {

// Longer than any hold that ends: every codec call is bounded by its time
// limit (at most 3 s, and up to 1.2 s to end its worker), so sixteen
// operations queue well within it.
constexpr DWORD kTurnWaitMs = 60000;
// How often a waiter looks for holders whose threads have ended.
constexpr DWORD kHolderCheckMs = 250;
constexpr LONG kSharedSlots = 256;

// The thread id of the exclusive holder, 0 when there is none. A thread that
// has claimed it waits for the shared holders to leave, and no new shared
// holder enters meanwhile, so that exclusive turns are never starved.
volatile LONG g_exclusive;
// The thread ids of the shared holders, one a slot.
volatile LONG g_shared[kSharedSlots];
// Changed at every exclusive release: exclusive claimers wait on the first,
// one of them woken; shared claimers on the second, all of them woken. And
// at every shared release while an exclusive claimer waits, on the third.
volatile LONG g_exclusive_released;
volatile LONG g_shared_may_enter;
volatile LONG g_shared_released;

volatile LONGLONG g_exclusive_ticks;
volatile LONGLONG g_shared_ticks;
volatile LONG g_exclusive_holds;
volatile LONG g_shared_holds;

// Waits on a word's change through ntdll's RtlWaitOnAddress where the
// system has it (Windows 8 and later, Wine), by polling elsewhere.
typedef NTSTATUS(WINAPI* WaitOnAddressCall)(const volatile void*, const void*, SIZE_T, const LARGE_INTEGER*);
typedef void(WINAPI* WakeAddressCall)(const volatile void*);

struct AddressWaits {
    WaitOnAddressCall wait;
    WakeAddressCall wake_one;
    WakeAddressCall wake_all;
};

INIT_ONCE g_waits_found = INIT_ONCE_STATIC_INIT;
AddressWaits g_waits;

BOOL CALLBACK FindAddressWaits(INIT_ONCE*, void*, void**)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll)
        return TRUE;
    g_waits.wait = reinterpret_cast<WaitOnAddressCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWaitOnAddress")));
    g_waits.wake_one = reinterpret_cast<WakeAddressCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWakeAddressSingle")));
    g_waits.wake_all = reinterpret_cast<WakeAddressCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWakeAddressAll")));
    if (!g_waits.wait || !g_waits.wake_one || !g_waits.wake_all)
        g_waits = AddressWaits{};
    return TRUE;
}

const AddressWaits& Waits()
{
    InitOnceExecuteOnce(&g_waits_found, FindAddressWaits, nullptr, nullptr);
    return g_waits;
}

void WaitForChange(const volatile LONG* word, LONG seen, DWORD limit_ms)
{
    const AddressWaits& waits = Waits();
    if (!waits.wait) {
        Sleep(1);
        return;
    }
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10000LL * limit_ms;
    waits.wait(word, &seen, sizeof seen, &timeout);
}

enum class Wake { kOne, kAll };

void Change(volatile LONG* word, Wake wake)
{
    InterlockedIncrement(word);
    const AddressWaits& waits = Waits();
    if (!waits.wait)
        return;
    if (wake == Wake::kOne)
        waits.wake_one(word);
    else
        waits.wake_all(word);
}

// A woken exclusive claimer that finds the turn taken again waits on; the
// next release wakes another.
void ExclusiveReleased()
{
    Change(&g_exclusive_released, Wake::kOne);
    Change(&g_shared_may_enter, Wake::kAll);
}

void ReleaseExclusive()
{
    InterlockedExchange(&g_exclusive, 0);
    ExclusiveReleased();
}

void LeaveSlot(LONG slot)
{
    InterlockedExchange(&g_shared[slot], 0);
    // Read after the slot is free: a claimer that saw the slot taken has
    // claimed before, and is woken.
    if (g_exclusive != 0)
        Change(&g_shared_released, Wake::kOne);
}

// Holders whose threads ended without giving the turn back (the host ended
// a thread of its own in the middle of a call) hold it no more.
void DropEndedHolders()
{
    LONG owner = g_exclusive;
    if (owner != 0 && ThreadHasEnded(DWORD(owner)) && InterlockedCompareExchange(&g_exclusive, 0, owner) == owner)
        ExclusiveReleased();
    for (LONG slot = 0; slot < kSharedSlots; ++slot) {
        LONG holder = g_shared[slot];
        if (holder != 0 && ThreadHasEnded(DWORD(holder)) &&
            InterlockedCompareExchange(&g_shared[slot], 0, holder) == holder)
            Change(&g_shared_released, Wake::kOne);
    }
}

// One wait of a bounded sequence that started at `started`; false once the
// wait limit has passed.
class BoundedWait {
public:
    BoundedWait() : started_(GetTickCount()), checked_(started_) {}

    bool Wait(const volatile LONG* word, LONG seen)
    {
        DWORD now = GetTickCount();
        if (now - started_ >= kTurnWaitMs)
            return false;
        if (now - checked_ >= kHolderCheckMs) {
            DropEndedHolders();
            checked_ = now;
        }
        WaitForChange(word, seen, kHolderCheckMs);
        return true;
    }

private:
    DWORD started_;
    DWORD checked_;
};

bool NoSharedHolder()
{
    for (LONG slot = 0; slot < kSharedSlots; ++slot)
        if (g_shared[slot] != 0)
            return false;
    return true;
}

bool TakeExclusive(LONG self)
{
    BoundedWait wait;
    for (;;) {
        LONG seen = g_exclusive_released;
        if (InterlockedCompareExchange(&g_exclusive, self, 0) == 0)
            break;
        if (!wait.Wait(&g_exclusive_released, seen))
            return false;
    }
    for (;;) {
        LONG seen = g_shared_released;
        if (NoSharedHolder())
            return true;
        if (!wait.Wait(&g_shared_released, seen)) {
            ReleaseExclusive();
            return false;
        }
    }
}

LONG ClaimSlot(LONG self)
{
    // Thread ids are multiples of four; each thread starts at a slot of its own.
    LONG first = LONG(DWORD(self) / 4 % kSharedSlots);
    for (LONG i = 0; i < kSharedSlots; ++i) {
        LONG slot = (first + i) % kSharedSlots;
        if (InterlockedCompareExchange(&g_shared[slot], self, 0) == 0)
            return slot;
    }
    return -1;
}

// The slot taken, or -1 when the turn could not be had.
LONG TakeShared(LONG self)
{
    BoundedWait wait;
    for (;;) {
        LONG seen = g_shared_may_enter;
        if (g_exclusive == 0) {
            LONG slot = ClaimSlot(self);
            // Read after the claim: an exclusive claimer either sees the
            // slot taken or is seen here.
            if (slot >= 0 && g_exclusive == 0)
                return slot;
            if (slot >= 0)
                LeaveSlot(slot);
        }
        if (!wait.Wait(&g_shared_may_enter, seen))
            return -1;
    }
}

LONGLONG Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

PlatformTurn::PlatformTurn(TurnMode mode) : mode_(mode)
{
    LONG self = LONG(GetCurrentThreadId());
    switch (mode_) {
    case TurnMode::kNone:
        held_ = true;
        return;
    case TurnMode::kShared:
        slot_ = TakeShared(self);
        held_ = slot_ >= 0;
        break;
    case TurnMode::kExclusive:
        held_ = TakeExclusive(self);
        break;
    }
    if (held_)
        since_ = Ticks();
}

PlatformTurn::~PlatformTurn()
{
    if (!held_ || mode_ == TurnMode::kNone)
        return;
    LONGLONG held_for = Ticks() - since_;
    if (mode_ == TurnMode::kShared) {
        InterlockedExchangeAdd64(&g_shared_ticks, held_for);
        InterlockedIncrement(&g_shared_holds);
        LeaveSlot(slot_);
    } else {
        InterlockedExchangeAdd64(&g_exclusive_ticks, held_for);
        InterlockedIncrement(&g_exclusive_holds);
        ReleaseExclusive();
    }
}

TurnTimes TurnTimesSoFar()
{
    return TurnTimes{InterlockedCompareExchange64(&g_exclusive_ticks, 0, 0),
                     InterlockedCompareExchange64(&g_shared_ticks, 0, 0), g_exclusive_holds, g_shared_holds};
}
