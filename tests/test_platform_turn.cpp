// The platform turn on its own, built into the test: shared holds side by
// side, exclusive ones alone, an exclusive claimer ahead of new shared
// holders, and a holder whose thread ended without giving the turn back.

#include <windows.h>

#include <gtest/gtest.h>

#include "avi/platform_turn.h"

namespace {

// A thread that takes the turn in a mode, says so, and holds it until it
// is told to let go.
struct Holder {
    TurnMode mode;
    HANDLE has_it;               // manual-reset
    HANDLE let_go;               // manual-reset
    volatile bool held;
    volatile LONG order;         // when it had the turn, from a shared counter
    volatile LONG* counter;
};

DWORD WINAPI HoldTheTurn(void* parameter)
{
    Holder* holder = static_cast<Holder*>(parameter);
    PlatformTurn turn(holder->mode);
    holder->held = turn.Held();
    holder->order = InterlockedIncrement(holder->counter);
    SetEvent(holder->has_it);
    WaitForSingleObject(holder->let_go, 10000);
    return 0;
}

class TurnHolders {
public:
    HANDLE Start(TurnMode mode)
    {
        Holder* holder = new Holder{mode, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                                    CreateEventA(nullptr, TRUE, FALSE, nullptr), false, 0, &counter_};
        holders_[count_] = holder;
        threads_[count_] = CreateThread(nullptr, 0, HoldTheTurn, holder, 0, nullptr);
        return threads_[count_++];
    }
    Holder& operator[](int i) { return *holders_[i]; }
    bool HasIt(int i, DWORD ms) { return WaitForSingleObject(holders_[i]->has_it, ms) == WAIT_OBJECT_0; }
    void LetGo(int i) { SetEvent(holders_[i]->let_go); }
    ~TurnHolders()
    {
        for (int i = 0; i < count_; ++i) {
            SetEvent(holders_[i]->let_go);
            WaitForSingleObject(threads_[i], 10000);
            CloseHandle(threads_[i]);
            CloseHandle(holders_[i]->has_it);
            CloseHandle(holders_[i]->let_go);
            delete holders_[i];
        }
    }

private:
    volatile LONG counter_ = 0;
    Holder* holders_[8] = {};
    HANDLE threads_[8] = {};
    int count_ = 0;
};

}  // namespace

// Which hold may stand beside which: shared beside shared; nothing beside
// an exclusive one.
TEST(PlatformTurn, HoldsThatStandSideBySide)
{
    struct Case {
        TurnMode first;
        TurnMode second;
        bool together;
    } cases[] = {
        {TurnMode::kShared, TurnMode::kShared, true},
        {TurnMode::kShared, TurnMode::kExclusive, false},
        {TurnMode::kExclusive, TurnMode::kShared, false},
        {TurnMode::kExclusive, TurnMode::kExclusive, false},
        {TurnMode::kExclusive, TurnMode::kNone, true},
    };
    for (const Case& c : cases) {
        TurnHolders holders;
        holders.Start(c.first);
        ASSERT_TRUE(holders.HasIt(0, 5000));
        holders.Start(c.second);
        EXPECT_EQ(holders.HasIt(1, 300), c.together) << int(c.first) << " then " << int(c.second);
        holders.LetGo(0);
        EXPECT_TRUE(holders.HasIt(1, 5000)) << "once the first lets go";
        EXPECT_TRUE(holders[0].held);
        EXPECT_TRUE(holders[1].held);
    }
}

// An exclusive claimer that waits for the shared holders to leave is not
// overtaken by shared holders that come after it.
TEST(PlatformTurn, ExclusiveClaimerGoesBeforeLaterSharedHolders)
{
    TurnHolders holders;
    holders.Start(TurnMode::kShared);
    ASSERT_TRUE(holders.HasIt(0, 5000));
    holders.Start(TurnMode::kExclusive);
    Sleep(100);
    holders.Start(TurnMode::kShared);
    EXPECT_FALSE(holders.HasIt(2, 300)) << "a shared holder overtook the waiting exclusive claimer";
    holders.LetGo(0);
    ASSERT_TRUE(holders.HasIt(1, 5000));
    EXPECT_FALSE(holders.HasIt(2, 100));
    holders.LetGo(1);
    ASSERT_TRUE(holders.HasIt(2, 5000));
    EXPECT_LT(holders[1].order, holders[2].order);
}

DWORD WINAPI TakeAndEnd(void* parameter)
{
    // Taken and never given back: the thread ends with the turn held.
    new PlatformTurn(*static_cast<TurnMode*>(parameter));
    return 0;
}

// A holder whose thread ended holds the turn no more, in either mode.
TEST(PlatformTurn, HolderWhoseThreadEndedIsDropped)
{
    for (TurnMode mode : {TurnMode::kShared, TurnMode::kExclusive}) {
        HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, &mode, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, 5000), DWORD(WAIT_OBJECT_0));
        CloseHandle(thread);
        DWORD started = GetTickCount();
        {
            PlatformTurn turn(TurnMode::kExclusive);
            EXPECT_TRUE(turn.Held()) << int(mode);
        }
        EXPECT_LT(GetTickCount() - started, 2000u) << int(mode);
    }
}

TEST(PlatformTurn, HoldsAreTimed)
{
    TurnTimes before = TurnTimesSoFar();
    {
        PlatformTurn turn(TurnMode::kExclusive);
        Sleep(20);
    }
    {
        PlatformTurn turn(TurnMode::kShared);
        Sleep(20);
    }
    { PlatformTurn none(TurnMode::kNone); }
    TurnTimes after = TurnTimesSoFar();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(after.exclusive_holds - before.exclusive_holds, 1);
    EXPECT_EQ(after.shared_holds - before.shared_holds, 1);
    EXPECT_GE(after.exclusive_ticks - before.exclusive_ticks, frequency.QuadPart / 100);
    EXPECT_GE(after.shared_ticks - before.shared_ticks, frequency.QuadPart / 100);
}
