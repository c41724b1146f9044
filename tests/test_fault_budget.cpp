// The bookkeeping of what faults leave behind, built into the test: a file
// whose codec has used up the file's budget is refused, then every file of
// a codec that has used up its own, and others not.

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "avi/fault_budget.h"

namespace {

constexpr uint32_t kCodec = 0x44495643;  // "CVID"
constexpr uint32_t kOtherCodec = 0x43565342;

uint64_t Identity(std::vector<uint8_t> head, uint64_t size)
{
    return FileIdentity(size, head.data(), uint32_t(head.size()));
}

}  // namespace

TEST(FaultBudget, FileIdentityFollowsSizeAndBytes)
{
    uint64_t a = Identity({1, 2, 3, 4}, 100);
    EXPECT_EQ(Identity({1, 2, 3, 4}, 100), a);
    EXPECT_NE(Identity({1, 2, 3, 5}, 100), a);
    EXPECT_NE(Identity({1, 2, 3, 4}, 101), a);
    EXPECT_NE(Identity({1, 2, 3}, 100), a);
}

// Charges against one file and one codec, in steps: each row charges, then
// says which keys are refused.
TEST(FaultBudget, RefusalsFollowTheChargesOfFileAndCodec)
{
    const FaultKey file_a = {kCodec, 1};
    const FaultKey file_b = {kCodec, 2};
    const FaultKey other_codec_a = {kOtherCodec, 1};
    const FaultKey never_charged = {kCodec, 999999};
    struct Step {
        const char* name;
        FaultKey charged;
        SIZE_T bytes;
        int repeat;
        bool a, b, other, fresh;  // refused after the step
    } steps[] = {
        {"nothing charged yet", file_a, 0, 0, false, false, false, false},
        {"just under the file's budget", file_a, kFileFaultBudget / 4 - 1, 4, false, false, false, false},
        {"the file's budget used up", file_a, 4, 1, true, false, false, false},
        {"another file of the codec, under its own", file_b, kFileFaultBudget / 2, 1, true, false, false, false},
        {"the codec's budget used up", file_b, kCodecFaultBudget / 8, 8, true, true, false, true},
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.repeat; ++i)
            ChargeFault(step.charged, step.bytes);
        EXPECT_EQ(FaultBudgetRefuses(file_a), step.a) << step.name;
        EXPECT_EQ(FaultBudgetRefuses(file_b), step.b) << step.name;
        EXPECT_EQ(FaultBudgetRefuses(other_codec_a), step.other) << step.name;
        EXPECT_EQ(FaultBudgetRefuses(never_charged), step.fresh) << step.name;
    }
    FaultTotals totals = FaultTotalsSoFar();
    EXPECT_EQ(totals.faults, 4 + 1 + 1 + 8);
    EXPECT_EQ(totals.bytes, (kFileFaultBudget / 4 - 1) * 4 + 4 + kFileFaultBudget / 2 + kCodecFaultBudget);
    EXPECT_GT(totals.refusals, 0);
}

// Codecs past the table share one budget: once it is used up, any codec
// not in the table is refused, and those in it are judged by their own.
TEST(FaultBudget, CodecsPastTheTableShareOneBudget)
{
    const uint32_t first = 0x10000;
    for (uint32_t codec = first; codec < first + 64; ++codec)
        ChargeFault({codec, 7}, 1);
    const FaultKey past = {first + 64, 7};
    ChargeFault(past, kCodecFaultBudget - 1);
    EXPECT_FALSE(FaultBudgetRefuses({first + 65, 8}));
    ChargeFault({first + 66, 9}, 1);
    EXPECT_TRUE(FaultBudgetRefuses({first + 65, 8})) << "a codec never charged, past the table";
    EXPECT_TRUE(FaultBudgetRefuses(past));
    EXPECT_FALSE(FaultBudgetRefuses({first, 8})) << "a codec in the table, under its budget";
}
