/*
 * Decodes chunk headers at an offset the walk supplies. ReadChunk checks only that the header fits
 * before the bound; limiting the claimed data size is left to ClampedEnd and ClampedSize.
 */
#include "riff/riff_chunk.h"

#include "riff/fourcc.h"
#include "riff/little_endian.h"

namespace {


int HexDigit(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

}  // namespace

bool ReadChunk(ByteSource& source, uint64_t at, uint64_t end, Chunk* chunk)
{
    // Testing at > end first keeps end - at from wrapping.
    if (at > end || end - at < kChunkHeaderBytes)
        return false;
    uint8_t header[12];
    // Asks for the list type as well where it fits; a chunk with only eight bytes left still
    // reads, with type 0.
    uint32_t wanted = end - at < sizeof header ? uint32_t(end - at) : uint32_t(sizeof header);
    uint32_t got = source.Read(at, header, wanted);
    if (got < kChunkHeaderBytes)
        return false;
    chunk->id = Le32(header);
    chunk->size = Le32(header + 4);
    chunk->start = at;
    chunk->data = at + kChunkHeaderBytes;
    bool is_list = chunk->id == kFourCCRiff || chunk->id == kFourCCList;
    // A list whose size is 0 still names its type: a writer stopped before
    // it filled the size in.
    chunk->type = is_list && got == 12 ? Le32(header + 8) : 0;
    return true;
}

bool IsList(const Chunk& chunk, uint32_t type) { return chunk.id == kFourCCList && chunk.type == type; }

uint64_t ClampedEnd(const Chunk& chunk, uint64_t end) { return chunk.DataEnd() < end ? chunk.DataEnd() : end; }

uint32_t ClampedSize(const Chunk& chunk, uint64_t end, uint32_t most)
{
    // Data starting at or past end counts as zero bytes, since the subtraction would wrap.
    uint64_t there = chunk.data < end ? ClampedEnd(chunk, end) - chunk.data : 0;
    uint64_t bytes = there < chunk.size ? there : chunk.size;
    return bytes < most ? uint32_t(bytes) : most;
}

bool IsChunkId(uint32_t id)
{
    for (int i = 0; i < 4; ++i) {
        uint32_t c = id >> (8 * i) & 0xFF;
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

int StreamOfChunk(uint32_t id)
{
    // The id's lowest byte is its first character, so it is the high digit: "10wb" gives 1 * 16 +
    // 0 = 16.
    int high = HexDigit(id & 0xFF), low = HexDigit(id >> 8 & 0xFF);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}
