/*
 * Packs a memcpy's arguments into a context struct, so that the copy can run as a callback under
 * the exception guard.
 */
#include "avi/guarded_copy.h"

#include <string.h>

#include "avi/exception_guard.h"

namespace {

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

bool GuardedCopy(void* to, const void* from, size_t bytes)
{
    CopyCall call = {to, from, bytes};
    // After a fault the destination may already be partly written.
    return CallGuarded(RunCopy, &call, nullptr);
}
