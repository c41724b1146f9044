#pragma once

#include <stdint.h>

// Rules of the platform's AVI reader that decide whether a file can reach it
// safely: pure functions of values read from the file.

// The stream number the reader takes from a chunk id such as "01dc": its
// first two characters read as hexadecimal digits, the reader's own way
// (any character below 'A' counts as a decimal digit, others as letters).
// Inline: the index walk asks it for every entry.
struct HexDigitTable {
    uint16_t value[256];
    constexpr HexDigitTable() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = uint16_t(c >= 'A' ? c + 10 - 'A' : c - '0');
    }
};
constexpr HexDigitTable kHexDigits;
constexpr uint16_t StreamNumberOfChunk(uint32_t chunk_id)
{
    return uint16_t((kHexDigits.value[chunk_id & 0xFF] << 4) + kHexDigits.value[chunk_id >> 8 & 0xFF]);
}

// The reader copies some chunks whole; it cannot take one this large.
constexpr uint32_t kLargestStoredChunk = 0x7FFFFFFF;

// The reader allocates table_entries index entries of 16 bytes in 32-bit
// arithmetic and grows the table only past table_entries: whether `samples`
// entries then overrun what was really allocated.
bool IndexTableOverruns(uint32_t table_entries, uint32_t samples);

// The number of readable frames of a stream, for a test `readable` that is
// true from frame 0 up to the last frame the reader indexed and false after
// it: `limit` when its last frame is readable, `hint` when it marks the end
// exactly, else found by binary search. 0 when frame 0 is not readable.
using FrameReadableFn = bool (*)(void* context, int32_t frame);
int32_t ReadableLength(int32_t limit, int32_t hint, FrameReadableFn readable, void* context);
