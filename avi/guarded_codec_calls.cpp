/*
 * Runs codec calls and frame copies under CallGuarded, which passes on just one untyped pointer.
 * Each wrapper therefore packs its arguments into a struct on its own stack, and the matching Run
 * function unpacks them and stores any result there.
 */
#include "avi/guarded_codec_calls.h"

#include <string.h>

#include "avi/exception_guard.h"

namespace {

struct GetFrameOpenCall {
    PAVISTREAM stream;
    PGETFRAME getter;
};

void RunGetFrameOpen(void* context)
{
    GetFrameOpenCall* call = static_cast<GetFrameOpenCall*>(context);
    call->getter = AVIStreamGetFrameOpen(call->stream, nullptr);
}

struct GetFrameCall {
    PGETFRAME getter;
    LONG position;
    void* frame;
};

void RunGetFrame(void* context)
{
    GetFrameCall* call = static_cast<GetFrameCall*>(context);
    call->frame = AVIStreamGetFrame(call->getter, call->position);
}

struct CopyCall {
    void* to;
    const void* from;
    size_t bytes;
};

void RunCopy(void* context)
{
    CopyCall* call = static_cast<CopyCall*>(context);
    memcpy(call->to, call->from, call->bytes);
}

}  // namespace

PGETFRAME GuardedGetFrameOpen(PAVISTREAM stream, bool* faulted)
{
    GetFrameOpenCall call = {stream, nullptr};
    bool completed = CallGuarded(RunGetFrameOpen, &call, nullptr);
    if (faulted)
        *faulted = !completed;
    return completed ? call.getter : nullptr;
}

BITMAPINFOHEADER* GuardedGetFrame(PGETFRAME getter, LONG position, bool* faulted)
{
    GetFrameCall call = {getter, position, nullptr};
    bool completed = CallGuarded(RunGetFrame, &call, nullptr);
    if (faulted)
        *faulted = !completed;
    // The frame lies in the getter's own memory, so a caller must copy it before closing the
    // getter.
    return completed ? static_cast<BITMAPINFOHEADER*>(call.frame) : nullptr;
}

bool GuardedCopy(void* to, const void* from, size_t bytes)
{
    CopyCall call = {to, from, bytes};
    // A fault part way leaves `to` partly written; CopyFrame frees its block then.
    return CallGuarded(RunCopy, &call, nullptr);
}
