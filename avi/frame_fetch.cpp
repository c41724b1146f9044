#include "avi/frame_fetch.h"

#include "avi/guarded_codec_calls.h"
#include "avi/scoped_handle.h"

namespace {

constexpr DWORD kWorkerExitWaitMs = 1000;

// Shared with the worker for the length of one FetchFrameWithTimeout call.
struct FetchBlock {
    PGETFRAME getter;
    LONG position;
    BITMAPINFOHEADER* result;
    HANDLE event;
    bool faulted;
};

DWORD WINAPI FetchWorker(void* parameter)
{
    FetchBlock* block = static_cast<FetchBlock*>(parameter);
    bool faulted = false;
    BITMAPINFOHEADER* frame = GuardedGetFrame(block->getter, block->position, &faulted);
    block->result = frame;
    block->faulted = faulted;
    SetEvent(block->event);
    return 0;
}

}  // namespace

BITMAPINFOHEADER* FetchFrameWithTimeout(PGETFRAME getter, LONG position, DWORD limit_ms,
                                        FetchOutcome* outcome)
{
    *outcome = FetchOutcome::kNoWorker;
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!event)
        return nullptr;
    FetchBlock block = {getter, position, nullptr, event.get(), false};
    ScopedHandle worker(CreateThread(nullptr, 0, FetchWorker, &block, 0, nullptr));
    if (!worker)
        return nullptr;
    if (WaitForSingleObject(event.get(), limit_ms) == WAIT_TIMEOUT) {
        SuspendThread(worker.get());
        TerminateThread(worker.get(), 0);
        // Termination completes asynchronously; the block dies with this call.
        WaitForSingleObject(worker.get(), kWorkerExitWaitMs);
        *outcome = FetchOutcome::kTimedOut;
        return nullptr;
    }
    // The worker only returns after signalling; let it leave the module's code.
    WaitForSingleObject(worker.get(), kWorkerExitWaitMs);
    if (block.faulted)
        *outcome = FetchOutcome::kFaulted;
    else
        *outcome = block.result ? FetchOutcome::kDelivered : FetchOutcome::kNotDelivered;
    return block.result;
}
