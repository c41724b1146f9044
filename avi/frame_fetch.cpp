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
    ScopedHandle worker(CreateThread(nullptr, 0, FetchWorker, &block, 0, nullptr));
    if (!worker) {
        FreeLibrary(block.module);
        return nullptr;
    }
    if (WaitForSingleObject(event.get(), limit_ms) == WAIT_TIMEOUT) {
        // A terminated worker never drops its reference, so the module stays
        // loaded for the life of the process.
        SuspendThread(worker.get());
        TerminateThread(worker.get(), 0);
        // Termination completes asynchronously; the block dies with this call.
        WaitForSingleObject(worker.get(), kWorkerExitWaitMs);
        *outcome = FetchOutcome::kTimedOut;
        return nullptr;
    }
    if (block.faulted)
        *outcome = FetchOutcome::kFaulted;
    else
        *outcome = block.result ? FetchOutcome::kDelivered : FetchOutcome::kNotDelivered;
    return block.result;
}
