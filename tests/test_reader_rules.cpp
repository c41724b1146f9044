// The pure rules behind the structure walk and the page's key frame, by table.

#include <vector>

#include <gtest/gtest.h>

#include "riff/key_frame_table.h"
#include "riff/reader_rules.h"

TEST(ReaderRules, StreamNumberOfChunkReadsTwoDigitsTheReadersWay)
{
    // The digits are hexadecimal, so "10" is 16. Other letters take the same arithmetic: 'i' gives
    // 50 and 'x' gives 65, so "ix" is 50 * 16 + 65 = 865, more than a byte holds.
    struct Case {
        const char id[5];
        uint16_t number;
    } cases[] = {{"00db", 0}, {"01wb", 1}, {"09dc", 9}, {"0Adc", 10}, {"10dc", 16}, {"7Fxx", 0x7F}, {"99db", 0x99},
                 {"ix00", uint16_t((('i' + 10 - 'A') << 4) + ('x' + 10 - 'A'))}};
    for (const Case& c : cases) {
        // The first character goes in the lowest byte, as a little-endian read of the file gives
        // it.
        uint32_t id = uint32_t(uint8_t(c.id[0])) | uint32_t(uint8_t(c.id[1])) << 8 | uint32_t(uint8_t(c.id[2])) << 16 |
                      uint32_t(uint8_t(c.id[3])) << 24;
        EXPECT_EQ(StreamNumberOfChunk(id), c.number) << c.id;
    }
}

TEST(ReaderRules, IndexTableOverrunsOnlyWhereItsAllocationWraps)
{
    // The answers fit 16 bytes an entry in 32-bit arithmetic: 0x10000006 entries wrap to 96 bytes,
    // room for 6 samples but not 7. More samples than entries alone is no overrun, as 10 and 500
    // show.
    struct Case {
        uint32_t table, samples;
        bool overruns;
    } cases[] = {{10, 10, false},         {10, 500, false},         {0x0FFFFFFF, 0x0FFFFFFF, false},
                 {0x10000000, 0, false},  {0x10000000, 1, true},    {0x10000006, 6, false},
                 {0x10000006, 7, true},   {0xFFFFFFFF, 0x0FFFFFFF, false}, {0xFFFFFFFF, 0x10000000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IndexTableOverruns(c.table, c.samples), c.overruns) << std::hex << c.table << " " << c.samples;
}

namespace {

// Frames [first, end) are readable.
struct Readable {
    int32_t first, end;
    int calls = 0;
};

bool IsReadable(void* context, int32_t frame)
{
    Readable* r = static_cast<Readable*>(context);
    ++r->calls;
    return frame >= r->first && frame < r->end;
}

}  // namespace

TEST(ReaderRules, ReadableLengthEndsWhereTheIndexEnds)
{
    // Halving a range near 2^31 takes about 31 probes, so 40 allows a search but no frame-by-frame
    // walk.
    struct Case {
        int32_t limit, hint, end;
        int32_t length;
        int most_calls;
    } cases[] = {
        {10, 0, 10, 10, 2},                   // the whole length is there
        {20, 10, 10, 10, 4},                  // the index's count marks the end
        {20, 0, 10, 10, 8},                   // found by search
        {20, 7, 10, 10, 12},                  // a wrong hint costs the search
        {0x7FFFFFFF, 0, 5, 5, 40},            // a huge length, searched in 64 bits
        {0x7FFFFFFF, 0, 0x7FFFFFFE, 0x7FFFFFFE, 40},
        {10, 0, 0, 0, 1},                     // no frame 0
        {0, 0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        Readable readable{0, c.end};
        EXPECT_EQ(ReadableLength(c.limit, c.hint, IsReadable, &readable), c.length) << c.limit << " " << c.end;
        EXPECT_LE(readable.calls, c.most_calls) << c.limit << " " << c.end;
    }
}

TEST(ReaderRules, KeyFrameTableFindsTheKeyAtOrBefore)
{
    KeyFrameTable table;
    ASSERT_TRUE(table.Reserve(40));
    std::vector<bool> keys(40, false);
    // Keys at 7, 8, 15, 16 and 33 would expose slips at byte or word edges if the flags are
    // packed.
    for (int k : {7, 8, 15, 16, 33})
        keys[size_t(k)] = true;
    for (bool key : keys)
        table.Append(key);
    ASSERT_EQ(table.Count(), 40u);
    // Samples before the first key answer 0, though frame 0 is not marked as a key.
    struct Case {
        uint32_t sample, key;
    } cases[] = {{0, 0}, {6, 0}, {7, 7}, {8, 8}, {14, 8}, {15, 15}, {16, 16}, {32, 16}, {33, 33}, {39, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(table.KeyAtOrBefore(c.sample), c.key) << c.sample;

    table.Append(true);
    EXPECT_EQ(table.Count(), 0u) << "a sample past the room given up the table";
}
