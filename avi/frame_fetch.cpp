#include "avi/frame_fetch.h"

#include "avi/guarded_codec_calls.h"
#include "avi/system_locks.h"
#include "core/scoped_handle.h"

namespace {

constexpr DWORD kWorkerExitWaitMs = 1000;
// How often a worker caught holding the heap's or the loader's lock is let
// run on for a millisecond, that it may leave the lock, before it ends.
constexpr int kLockLeaveTries = 200;

// Shared with the worker for the length of one FetchFrameWithTimeout call.
struct FetchBlock {
    PGETFRAME getter;
    LONG position;
    BITMAPINFOHEADER* result;
    HANDLE event;
    bool faulted;
    HMODULE module;              // the worker's reference, released as it ends
};

// The worker holds a reference on the module from its start, so that the
// host may unload the plug-in as soon as the fetch has returned: the worker
// leaves the module's code and drops the reference in one call.
DWORD WINAPI FetchWorker(void* parameter)
{
    FetchBlock* block = static_cast<FetchBlock*>(parameter);
    HMODULE module = block->module;
    bool faulted = false;
    BITMAPINFOHEADER* frame = GuardedGetFrame(block->getter, block->position, &faulted);
    block->result = frame;
    block->faulted = faulted;
    SetEvent(block->event);
    FreeLibraryAndExitThread(module, 0);
}

// A reference on the module that contains this code.
HMODULE ReferenceOwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&FetchWorker), &module);
    return module;
}

// Suspends the worker where it holds neither the heap's nor the loader's
// lock, if it leaves them within the tries: terminated while holding one, it
// would leave every other thread of the host waiting on it for good.
void SuspendOutsideSystemLocks(HANDLE worker, DWORD worker_id)
{
    for (int attempt = 0;; ++attempt) {
        SuspendThread(worker);
        // The suspension is asynchronous; reading the context waits for it.
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(worker, &context);
        if (attempt == kLockLeaveTries || !ThreadHoldsSystemLock(worker_id))
            return;
        ResumeThread(worker);
        Sleep(1);
    }
}

// How a worker that set its event ended.
FetchOutcome OutcomeOf(const FetchBlock& block)
{
    if (block.faulted)
        return FetchOutcome::kFaulted;
    return block.result ? FetchOutcome::kDelivered : FetchOutcome::kNotDelivered;
}

}  // namespace

BITMAPINFOHEADER* FetchFrameWithTimeout(PGETFRAME getter, LONG position, DWORD limit_ms,
                                        FetchOutcome* outcome)
{
    *outcome = FetchOutcome::kNoWorker;
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!event)
        return nullptr;
    FetchBlock block = {getter, position, nullptr, event.get(), false, ReferenceOwnModule()};
    if (!block.module)
        return nullptr;
    DWORD worker_id = 0;
    ScopedHandle worker(CreateThread(nullptr, 0, FetchWorker, &block, 0, &worker_id));
    if (!worker) {
        FreeLibrary(block.module);
        return nullptr;
    }
    if (WaitForSingleObject(event.get(), limit_ms) == WAIT_TIMEOUT) {
        SuspendOutsideSystemLocks(worker.get(), worker_id);
        // A worker that delivered at the limit may already be leaving through
        // the loader, under its lock: terminated there, it would leave the
        // lock held for good. It is let go and its frame taken.
        if (WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0) {
            ResumeThread(worker.get());
            WaitForSingleObject(worker.get(), kWorkerExitWaitMs);
            *outcome = OutcomeOf(block);
            return block.result;
        }
        // A terminated worker never drops its reference, so the module stays
        // loaded for the life of the process.
        TerminateThread(worker.get(), 0);
        // Termination completes asynchronously; the block dies with this call.
        WaitForSingleObject(worker.get(), kWorkerExitWaitMs);
        *outcome = FetchOutcome::kTimedOut;
        return nullptr;
    }
    *outcome = OutcomeOf(block);
    return block.result;
}
