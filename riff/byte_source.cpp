#include "riff/byte_source.h"

#include <string.h>

uint32_t MemoryByteSource::Read(uint64_t offset, void* out, uint32_t count)
{
    // A read of nothing may come with no buffer (an empty array's null data).
    if (offset >= size_ || count == 0)
        return 0;
    uint64_t have = size_ - offset;
    uint32_t copied = count < have ? count : uint32_t(have);
    memcpy(out, data_ + offset, copied);
    return copied;
}
