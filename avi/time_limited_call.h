#pragma once

#include <windows.h>

// Every call into code that may hang or fault (a codec opened, asked for a
// frame or closed through the platform's getter; a decoder of the plug-in's
// own) is made on a worker thread, under the structured exception guard
// (avi/exception_guard.h), while the calling thread waits for it at most a
// time limit:
//
//   CallOutcome outcome = CallWithTimeLimit(RunDecode, &decode, 1500);
//
// - `fn(context)` runs on the worker; `context` is the caller's and must
//   outlive the call, which it does: when this returns the worker has
//   either returned from `fn` or been ended.
// - After kFaulted or kTimedOut whatever `fn` was working on is in an
//   unknown state: it must be left alone, neither called into again nor
//   closed, and what it holds is counted as left behind (avi/fault_budget.h).
// - A fault inside the heap's or the loader's code leaves their locks held;
//   the guard lets go of them (avi/system_locks.h). A worker at the limit is
//   ended only where it holds neither, after at most 200 one-millisecond
//   chances to leave them.
// - The worker never holds a lock of the caller's: the caller may hold locks
//   across the call (the platform turn, avi/platform_turn.h), and a worker
//   that is ended leaves none of them held. `fn` must not take a lock that
//   its caller holds.
// - Workers are kept for the next call for a short while (kWorkerIdleMs) and
//   reused by any calling thread, since starting a thread costs about as much
//   as a page. Each holds a reference on the module while it lives, so that
//   the host may unload the plug-in as soon as a call has returned: the
//   module goes when its last idle worker does. A worker whose call faulted
//   is not reused. An ended worker never drops its reference, so the module
//   then stays loaded for the life of the process.
// - Any number of threads may call at once; each call has a worker of its
//   own.

enum class CallOutcome {
    kDelivered,                  // fn returned
    kFaulted,                    // fn raised an exception, caught on the worker
    kTimedOut,                   // fn ran past the limit, and the worker was ended
    kNoWorker,                   // no worker could be had; fn was not called
};

// How long an idle worker waits for its next call before it ends.
constexpr DWORD kWorkerIdleMs = 500;

struct TimedWorker;

// A worker held by the calling thread for a sequence of calls: the calls of
// an operation run one after the other on the same thread, and Reserve lets
// its start (when no idle worker is there) fall before whatever lock the
// caller takes next, Wake its wake-up too. Given back for reuse when this
// ends.
class TimeLimitedWorker {
public:
    TimeLimitedWorker() = default;
    ~TimeLimitedWorker();
    TimeLimitedWorker(const TimeLimitedWorker&) = delete;
    TimeLimitedWorker& operator=(const TimeLimitedWorker&) = delete;

    // Takes a worker now, an idle one or a new one, unless one is held.
    void Reserve();
    // Reserves one and wakes it to spin for a call that comes soon: its
    // wake-up then falls outside the caller's next lock.
    void Wake();

    // Runs fn(context) as CallWithTimeLimit does, on the worker held or one
    // taken now. After a fault or a timeout the next call takes another.
    CallOutcome Call(void (*fn)(void* context), void* context, DWORD limit_ms);

private:
    TimedWorker* worker_ = nullptr;
};

// One call on a worker of its own, as above.
CallOutcome CallWithTimeLimit(void (*fn)(void* context), void* context, DWORD limit_ms);
