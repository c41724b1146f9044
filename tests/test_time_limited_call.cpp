// The time-limited call on its own, with functions of the test's: what each
// way of ending gives, the reuse of workers across calls and threads, and
// the races at the limit. Through the exports the limits are 1.5 s and a
// codec's delivery lands in the race window too seldom to show anything;
// here the limit is 20 ms, and a hundred calls straddle it.

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "avi/time_limited_call.h"

namespace {

constexpr DWORD kLimitMs = 20;

// Busy for exactly the limit, then returns: under Wine the worker then
// often signals after the wait has ended but before it is suspended.
void BusyForTheLimit(void* context)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kLimitMs) {
    }
    *static_cast<volatile bool*>(context) = true;
}

struct Recorded {
    DWORD thread = 0;
    int calls = 0;
};

void RecordThread(void* context)
{
    Recorded* recorded = static_cast<Recorded*>(context);
    recorded->thread = GetCurrentThreadId();
    ++recorded->calls;
}

void Fault(void* context)
{
    static_cast<Recorded*>(context)->thread = GetCurrentThreadId();
    static int* volatile target = nullptr;
    *static_cast<volatile int*>(target) = 1;
}

void Hang(void* context)
{
    static_cast<Recorded*>(context)->thread = GetCurrentThreadId();
    for (;;)
        Sleep(100);
}

bool ThreadEndsWithin(DWORD id, DWORD ms)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread)
        return true;
    bool ended = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

DWORD WINAPI DoNothing(void*) { return 0; }

}  // namespace

// Each way a call can end, and the call after it on the same thread.
TEST(TimeLimitedCall, OutcomesAndTheCallAfterThem)
{
    struct Case {
        const char* name;
        void (*fn)(void*);
        DWORD limit_ms;
        CallOutcome outcome;
        DWORD least_ms;          // the call takes at least this long
    } cases[] = {
        {"returns", RecordThread, 1000, CallOutcome::kDelivered, 0},
        {"faults", Fault, 1000, CallOutcome::kFaulted, 0},
        {"hangs", Hang, 300, CallOutcome::kTimedOut, 300},
    };
    for (const Case& c : cases) {
        Recorded recorded;
        DWORD start = GetTickCount();
        EXPECT_EQ(CallWithTimeLimit(c.fn, &recorded, c.limit_ms), c.outcome) << c.name;
        DWORD elapsed = GetTickCount() - start;
        EXPECT_GE(elapsed + 16, c.least_ms) << c.name;
        EXPECT_LT(elapsed, c.limit_ms + 1500) << c.name;
        EXPECT_NE(recorded.thread, 0u) << c.name << ": the function ran";
        EXPECT_NE(recorded.thread, GetCurrentThreadId()) << c.name << ": on a worker";

        Recorded next;
        EXPECT_EQ(CallWithTimeLimit(RecordThread, &next, 1000), CallOutcome::kDelivered) << "after " << c.name;
        EXPECT_EQ(next.calls, 1) << "after " << c.name;
        // A worker that returned is reused; one that faulted or hung is not.
        if (c.outcome == CallOutcome::kDelivered) {
            EXPECT_EQ(next.thread, recorded.thread) << c.name;
        } else {
            EXPECT_NE(next.thread, recorded.thread) << c.name;
        }
    }
}

// The worker a caller holds serves its calls in turn; given back, it ends
// after its idle time.
TEST(TimeLimitedCall, HeldWorkerServesEveryCallAndEndsWhenIdle)
{
    Recorded recorded;
    DWORD first = 0;
    {
        TimeLimitedWorker worker;
        worker.Reserve();
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(worker.Call(RecordThread, &recorded, 1000), CallOutcome::kDelivered);
            if (i == 0)
                first = recorded.thread;
            EXPECT_EQ(recorded.thread, first) << "call " << i;
        }
    }
    EXPECT_EQ(recorded.calls, 5);
    EXPECT_FALSE(ThreadEndsWithin(first, kWorkerIdleMs / 2)) << "the worker waits for a next call";
    EXPECT_TRUE(ThreadEndsWithin(first, kWorkerIdleMs * 4)) << "the idle worker ends";
}

struct Rendezvous {
    HANDLE all_in;               // manual-reset, set once every call has started
    volatile LONG started;
    LONG expected;
};

void MeetTheOthers(void* context)
{
    Rendezvous* meeting = static_cast<Rendezvous*>(context);
    if (InterlockedIncrement(&meeting->started) == meeting->expected)
        SetEvent(meeting->all_in);
    WaitForSingleObject(meeting->all_in, 3000);
}

struct Caller {
    Rendezvous* meeting;
    CallOutcome outcome;
};

DWORD WINAPI CallAndMeet(void* parameter)
{
    Caller* caller = static_cast<Caller*>(parameter);
    caller->outcome = CallWithTimeLimit(MeetTheOthers, caller->meeting, 5000);
    return 0;
}

// Sixteen threads calling at once each have a worker of their own: the
// calls meet only if all of them run at the same time.
TEST(TimeLimitedCall, CallsOfManyThreadsRunSideBySide)
{
    constexpr int kThreads = 16;
    Rendezvous meeting = {CreateEventA(nullptr, TRUE, FALSE, nullptr), 0, kThreads};
    ASSERT_NE(meeting.all_in, nullptr);
    std::vector<Caller> callers(kThreads, Caller{&meeting, CallOutcome::kNoWorker});
    std::vector<HANDLE> threads;
    for (Caller& caller : callers) {
        HANDLE thread = CreateThread(nullptr, 0, CallAndMeet, &caller, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        threads.push_back(thread);
    }
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD(WAIT_OBJECT_0));
        CloseHandle(thread);
    }
    EXPECT_EQ(meeting.started, kThreads);
    EXPECT_EQ(WaitForSingleObject(meeting.all_in, 0), DWORD(WAIT_OBJECT_0)) << "the calls did not all run at once";
    for (const Caller& caller : callers)
        EXPECT_EQ(caller.outcome, CallOutcome::kDelivered);
    CloseHandle(meeting.all_in);
}

struct Abandoned {
    HANDLE go;
    HANDLE running;
    Recorded recorded;
};

void RunUntilLetGo(void* context)
{
    Abandoned* call = static_cast<Abandoned*>(context);
    call->recorded.thread = GetCurrentThreadId();
    SetEvent(call->running);
    WaitForSingleObject(call->go, 5000);
}

DWORD WINAPI CallUntilLetGo(void* parameter)
{
    CallWithTimeLimit(RunUntilLetGo, parameter, 10000);
    return 0;
}

// A caller that the host ends in the middle of a call never gives its
// worker back: the worker ends on its own once the call has returned.
TEST(TimeLimitedCall, WorkerOfAnEndedCallerEnds)
{
    Abandoned call = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr), {}};
    ASSERT_NE(call.go, nullptr);
    ASSERT_NE(call.running, nullptr);
    HANDLE caller = CreateThread(nullptr, 0, CallUntilLetGo, &call, 0, nullptr);
    ASSERT_NE(caller, nullptr);
    ASSERT_EQ(WaitForSingleObject(call.running, 5000), DWORD(WAIT_OBJECT_0));
    TerminateThread(caller, 0);
    WaitForSingleObject(caller, 1000);
    CloseHandle(caller);
    SetEvent(call.go);
    EXPECT_TRUE(ThreadEndsWithin(call.recorded.thread, kWorkerIdleMs * 4));
    CloseHandle(call.go);
    CloseHandle(call.running);
}

// A worker ended on its way out of a call could leave a system lock held:
// the next thread start would then never return, and the test would end at
// ctest's time limit.
TEST(TimeLimitedCall, CallReturningAtTheLimitLeavesTheLoaderUsable)
{
    for (int i = 0; i < 100; ++i) {
        volatile bool returned = false;
        CallOutcome outcome = CallWithTimeLimit(BusyForTheLimit, const_cast<bool*>(&returned), kLimitMs);
        ASSERT_TRUE(outcome == CallOutcome::kDelivered || outcome == CallOutcome::kTimedOut) << "call " << i;
        if (outcome == CallOutcome::kDelivered) {
            EXPECT_TRUE(returned) << "call " << i;
        }
    }
    HANDLE thread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), DWORD(WAIT_OBJECT_0));
    CloseHandle(thread);
    HMODULE library = LoadLibraryA("msacm32.dll");
    EXPECT_NE(library, nullptr);
    if (library)
        FreeLibrary(library);
}
