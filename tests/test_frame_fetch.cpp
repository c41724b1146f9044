// The time-limited fetch on its own, with a getter of the test's that
// delivers right at the limit. Through the exports the limit is 1.5 s and a
// codec's delivery lands in the race window too seldom to show anything; here
// the limit is 20 ms, and a hundred fetches straddle it.

#include <windows.h>
#include <vfw.h>

#include <gtest/gtest.h>

#include "avi/frame_fetch.h"

namespace {

constexpr DWORD kLimitMs = 20;

// Busy for exactly the limit, then hands over its one frame: under Wine the
// worker then often sets its event after the wait has ended but before it is
// suspended, and goes on to leave through the loader.
class AtTheLimitGetter : public IGetFrame {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    LPVOID STDMETHODCALLTYPE GetFrame(LONG) override
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < kLimitMs) {
        }
        return &frame;
    }
    HRESULT STDMETHODCALLTYPE Begin(LONG, LONG, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE End() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFormat(LPBITMAPINFOHEADER, LPVOID, INT, INT, INT, INT) override { return S_OK; }

    BITMAPINFOHEADER frame = {};
};

DWORD WINAPI DoNothing(void*) { return 0; }

}  // namespace

// A worker terminated on its way out through the loader would leave the
// loader lock held: the next thread start, the next fetch's included, would
// then never return, and the test would end at ctest's time limit.
TEST(FrameFetch, FrameDeliveredAtTheLimitLeavesTheLoaderUsable)
{
    AtTheLimitGetter getter;
    for (int i = 0; i < 100; ++i) {
        FetchOutcome outcome = FetchOutcome::kNoWorker;
        BITMAPINFOHEADER* frame = FetchFrameWithTimeout(&getter, 0, kLimitMs, &outcome);
        ASSERT_TRUE(outcome == FetchOutcome::kDelivered || outcome == FetchOutcome::kTimedOut) << "fetch " << i;
        EXPECT_EQ(frame, outcome == FetchOutcome::kDelivered ? &getter.frame : nullptr) << "fetch " << i;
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
