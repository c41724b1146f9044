/*
 * Overflow arithmetic and a search that sees the stream only through the caller's test.
 */
#include "riff/reader_rules.h"

bool IndexTableOverruns(uint32_t table_entries, uint32_t samples)
{
    // The product wraps at 32 bits: 0x10000001 entries ask for 16 bytes, room for one.
    uint32_t allocated = uint32_t(table_entries * 16u) / 16u;
    return allocated < table_entries && samples > allocated;
}

int32_t ReadableLength(int32_t limit, int32_t hint, FrameReadableFn readable, void* context)
{
    if (limit <= 0 || !readable(context, 0))
        return 0;
    if (readable(context, limit - 1))
        return limit;
    // A wrong hint costs at most two probes before the search.
    if (hint > 0 && hint < limit && readable(context, hint - 1) && !readable(context, hint))
        return hint;
    // readable(low) holds and readable(high) does not.
    int64_t low = 0, high = int64_t(limit) - 1;
    while (high - low > 1) {
        int64_t middle = low + (high - low) / 2;
        if (readable(context, int32_t(middle)))
            low = middle;
        else
            high = middle;
    }
    return int32_t(low + 1);
}
