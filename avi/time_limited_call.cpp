#include "avi/time_limited_call.h"

#include <new>

#include "avi/exception_guard.h"
#include "avi/system_locks.h"
#include "avi/thread_end.h"

// One thread's signal to another. The receiver spins for it a little before
// it waits on the event: under Wine a wait on an event and its wake-up cost
// some 40 us each way, more on a loaded machine, and the calls of a page
// follow one another closely, each of them inside a hold of the platform
// turn.
struct Signal {
    volatile LONG raised;
    volatile LONG sleeping;      // the receiver waits, or is about to, on the event
    HANDLE event;                // auto-reset
};

// A worker thread and what it shares with the caller that has it. Idle
// workers wait in a list, most recently used first, so that the ones not
// needed any more time out and end.
struct TimedWorker {
    TimedWorker* next;           // in the idle list
    HANDLE thread;
    DWORD id;
    Signal work;                 // a call is ready, quit is set, or the worker is to get ready
    Signal done;                 // the call has returned or faulted
    HMODULE module;              // the worker's reference, dropped as it ends
    DWORD caller;                // thread id of the caller that has it
    bool idle;                   // in the idle list; changed under g_idle_lock
    volatile bool quit;
    void (*fn)(void*);
    void* context;
    volatile LONG posted;        // calls the caller has made
    LONG served;                 // calls the worker has run
    volatile bool faulted;
};

namespace {

constexpr DWORD kWorkerExitWaitMs = 1000;
// How long a worker spins for its next call, and a caller for its call's
// end, before waiting on the event: after a call, the host's work between
// the calls of a page; once woken to get ready, the reader's open of the
// view before the getter's open; for a caller, the longest codec calls of a
// page (a getter's open through ICLocate's search).
constexpr LONGLONG kWorkerSpinUs = 300;
constexpr LONGLONG kWorkerReadySpinUs = 1000;
constexpr LONGLONG kCallerSpinUs = 2000;
// How often a worker caught holding the heap's or the loader's lock is let
// run on for a millisecond, that it may leave the lock, before it ends.
constexpr int kLockLeaveTries = 200;

// Taken by callers and by idle workers for a few instructions, never while
// a call runs: no worker that a time limit may end ever holds it.
SRWLOCK g_idle_lock = SRWLOCK_INIT;
TimedWorker* g_idle;

class IdleListLock {
public:
    IdleListLock() { AcquireSRWLockExclusive(&g_idle_lock); }
    ~IdleListLock() { ReleaseSRWLockExclusive(&g_idle_lock); }
    IdleListLock(const IdleListLock&) = delete;
    IdleListLock& operator=(const IdleListLock&) = delete;
};

void Raise(Signal* signal)
{
    InterlockedExchange(&signal->raised, 1);
    // Read after the signal is raised: a receiver that saw it not raised has
    // said it sleeps, and is woken.
    if (signal->sleeping)
        SetEvent(signal->event);
}

bool TakeRaised(Signal* signal) { return InterlockedExchange(&signal->raised, 0) != 0; }

LONGLONG Microseconds()
{
    static LONGLONG per_second = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / (per_second / 1000000 > 0 ? per_second / 1000000 : 1);
}

// Waits for the signal, spinning for `spin_us` first, and takes it; false
// once `limit_ms` has passed without it.
bool Take(Signal* signal, LONGLONG spin_us, DWORD limit_ms)
{
    DWORD started = GetTickCount();
    LONGLONG spin_until = Microseconds() + spin_us;
    // The spin gives the processor away at each turn: the other thread of
    // the pair may have been woken onto this one.
    do {
        if (TakeRaised(signal))
            return true;
        SwitchToThread();
    } while (Microseconds() < spin_until);
    for (;;) {
        InterlockedExchange(&signal->sleeping, 1);
        if (TakeRaised(signal)) {
            signal->sleeping = 0;
            return true;
        }
        DWORD waited = GetTickCount() - started;
        if (waited >= limit_ms) {
            signal->sleeping = 0;
            return false;
        }
        // The event may hold a wake-up that came too late for an earlier
        // wait; the signal itself says whether this one is there.
        WaitForSingleObject(signal->event, limit_ms - waited);
        signal->sleeping = 0;
    }
}

void CloseWorkerHandles(TimedWorker* worker)
{
    CloseHandle(worker->work.event);
    CloseHandle(worker->done.event);
    CloseHandle(worker->thread);
}

// After an idle wait: true when the worker is to end, taken out of the idle
// list. A worker that a caller took just then stays for its call; one whose
// caller ended in the middle of a call (the host ended its own thread) is
// never given a call again.
bool LeaveWhenIdle(TimedWorker* worker)
{
    IdleListLock lock;
    if (!worker->idle)
        return ThreadHasEnded(worker->caller);
    for (TimedWorker** link = &g_idle; *link; link = &(*link)->next) {
        if (*link == worker) {
            *link = worker->next;
            break;
        }
    }
    worker->idle = false;
    return true;
}

// The worker holds its reference on the module from its start, and leaves
// the module's code and drops the reference in one call.
DWORD WINAPI WorkerMain(void* parameter)
{
    TimedWorker* worker = static_cast<TimedWorker*>(parameter);
    HMODULE module = worker->module;
    LONGLONG spin_us = kWorkerSpinUs;
    for (;;) {
        if (!Take(&worker->work, spin_us, kWorkerIdleMs)) {
            if (LeaveWhenIdle(worker))
                break;
            continue;
        }
        // A retired worker's block is its caller's to free once it has ended.
        if (worker->quit)
            FreeLibraryAndExitThread(module, 0);
        // Woken to get ready, or by a signal its last call had raised twice.
        spin_us = worker->served == worker->posted ? kWorkerReadySpinUs : kWorkerSpinUs;
        if (worker->served == worker->posted)
            continue;
        ++worker->served;
        worker->faulted = !CallGuarded(worker->fn, worker->context, nullptr);
        Raise(&worker->done);
    }
    CloseWorkerHandles(worker);
    delete worker;
    FreeLibraryAndExitThread(module, 0);
}

// A reference on the module that contains this code.
HMODULE ReferenceOwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&WorkerMain), &module);
    return module;
}

TimedWorker* StartWorker()
{
    TimedWorker* worker = new (std::nothrow) TimedWorker();
    if (!worker)
        return nullptr;
    worker->caller = GetCurrentThreadId();
    worker->work.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    worker->done.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    worker->module = worker->work.event && worker->done.event ? ReferenceOwnModule() : nullptr;
    if (worker->module)
        worker->thread = CreateThread(nullptr, 0, WorkerMain, worker, 0, &worker->id);
    if (worker->thread)
        return worker;
    if (worker->module)
        FreeLibrary(worker->module);
    if (worker->work.event)
        CloseHandle(worker->work.event);
    if (worker->done.event)
        CloseHandle(worker->done.event);
    delete worker;
    return nullptr;
}

// The caller is named under the list's lock, which the worker's own check
// for an ended caller takes too: it never sees the caller before this one.
TimedWorker* TakeWorker()
{
    {
        IdleListLock lock;
        TimedWorker* worker = g_idle;
        if (worker) {
            g_idle = worker->next;
            worker->idle = false;
            worker->caller = GetCurrentThreadId();
            return worker;
        }
    }
    return StartWorker();
}

void GiveBack(TimedWorker* worker)
{
    IdleListLock lock;
    worker->idle = true;
    worker->next = g_idle;
    g_idle = worker;
}

// The worker is told to end, and its block freed once it has: it could
// not free the block itself while the signal that woke it is still being
// raised here. One that does not end in time keeps its block.
void Retire(TimedWorker* worker)
{
    worker->quit = true;
    Raise(&worker->work);
    if (WaitForSingleObject(worker->thread, kWorkerExitWaitMs) != WAIT_OBJECT_0)
        return;
    CloseWorkerHandles(worker);
    delete worker;
}

// Suspends the worker where it holds neither the heap's nor the loader's
// lock, if it leaves them within the tries: ended while holding one, it
// would leave every other thread of the host waiting on it for good.
void SuspendOutsideSystemLocks(HANDLE thread, DWORD id)
{
    for (int attempt = 0;; ++attempt) {
        SuspendThread(thread);
        // The suspension is asynchronous; reading the context waits for it.
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(thread, &context);
        if (attempt == kLockLeaveTries || !ThreadHoldsSystemLock(id))
            return;
        ResumeThread(thread);
        Sleep(1);
    }
}

// After the call returned or faulted: the worker is kept for the next call,
// unless it faulted (a faulting call may have left it in a state of its
// own, a codec's lock held or its stack spent).
CallOutcome Finish(TimedWorker** held)
{
    TimedWorker* worker = *held;
    if (!worker->faulted)
        return CallOutcome::kDelivered;
    *held = nullptr;
    Retire(worker);
    return CallOutcome::kFaulted;
}

}  // namespace

TimeLimitedWorker::~TimeLimitedWorker()
{
    if (worker_)
        GiveBack(worker_);
}

void TimeLimitedWorker::Reserve()
{
    if (!worker_)
        worker_ = TakeWorker();
}

void TimeLimitedWorker::Wake()
{
    Reserve();
    if (worker_)
        Raise(&worker_->work);
}

CallOutcome TimeLimitedWorker::Call(void (*fn)(void*), void* context, DWORD limit_ms)
{
    if (!worker_)
        worker_ = TakeWorker();
    if (!worker_)
        return CallOutcome::kNoWorker;
    TimedWorker* worker = worker_;
    worker->fn = fn;
    worker->context = context;
    worker->faulted = false;
    InterlockedIncrement(&worker->posted);
    Raise(&worker->work);
    if (Take(&worker->done, kCallerSpinUs, limit_ms))
        return Finish(&worker_);
    SuspendOutsideSystemLocks(worker->thread, worker->id);
    // A worker that returned right at the limit holds nothing of the call
    // any more: it is let go on, and its result taken.
    if (TakeRaised(&worker->done)) {
        ResumeThread(worker->thread);
        return Finish(&worker_);
    }
    worker_ = nullptr;
    TerminateThread(worker->thread, 0);
    // Termination completes asynchronously; the worker's block dies here.
    WaitForSingleObject(worker->thread, kWorkerExitWaitMs);
    CloseWorkerHandles(worker);
    delete worker;
    return CallOutcome::kTimedOut;
}

CallOutcome CallWithTimeLimit(void (*fn)(void*), void* context, DWORD limit_ms)
{
    TimeLimitedWorker worker;
    return worker.Call(fn, context, limit_ms);
}
