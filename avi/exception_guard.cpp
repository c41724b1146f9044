#include "avi/exception_guard.h"

#include "avi/system_locks.h"

// gcc has no __try on i686, so the handler is registered by hand: a frame on
// the stack whose first two words form the system's registration record,
// linked into fs:[0]; the handler unwinds to it and jumps back with
// __builtin_longjmp.

namespace {

struct GuardFrame {
    GuardFrame* previous;
    void* handler;
    void* resume[5];             // __builtin_setjmp buffer
    DWORD exception_code;
};

GuardFrame* CurrentRegistration()
{
    GuardFrame* frame;
    asm volatile("movl %%fs:0, %0" : "=r"(frame));
    return frame;
}

void SetRegistration(GuardFrame* frame)
{
    asm volatile("movl %0, %%fs:0" : : "r"(frame) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                      CONTEXT*, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    GuardFrame* guard = static_cast<GuardFrame*>(frame);
    guard->exception_code = record->ExceptionCode;
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(guard->resume, 1);
}

}  // namespace

__attribute__((noinline)) bool CallGuarded(void (*call)(void*), void* context, DWORD* exception_code)
{
    const SystemLockDepths before = SystemLocksHeldHere();
    volatile GuardFrame guard;
    guard.previous = CurrentRegistration();
    guard.handler = reinterpret_cast<void*>(GuardHandler);
    guard.exception_code = 0;
    if (__builtin_setjmp(const_cast<void**>(guard.resume)) == 0) {
        SetRegistration(const_cast<GuardFrame*>(&guard));
        call(context);
        SetRegistration(guard.previous);
        return true;
    }
    SetRegistration(guard.previous);
    // A fault inside the heap's or the loader's code leaves its lock held:
    // the abandoned frames would have let go of it on their way out.
    LeaveSystemLocksTakenSince(before);
    if (exception_code)
        *exception_code = guard.exception_code;
    return false;
}
