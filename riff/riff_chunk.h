#pragma once

#include <stdint.h>

#include "riff/byte_source.h"

// One chunk header of a RIFF file, read where a walk stands. Sizes are the
// file's own and are never trusted: every use clamps them to the bytes there.
struct Chunk {
    uint32_t id;
    uint32_t size;
    uint32_t type;     // the list or form type of a RIFF or LIST chunk
    uint64_t start;    // offset of the header
    uint64_t data;     // offset of the data, behind id and size

    uint64_t DataEnd() const { return data + size; }
    // Where the next chunk begins: data padded to an even length.
    uint64_t End() const { return data + size + (size & 1); }
};

constexpr uint32_t kRiffHeaderBytes = 12;   // 'RIFF', size, form type
constexpr uint32_t kChunkHeaderBytes = 8;
// Chunks this large are no frames; the platform's reader could not take them.
constexpr uint32_t kMaxChunkBytes = 0x7FFFFFF0;

// The chunk header at `at`, when its eight bytes lie before `end`.
bool ReadChunk(ByteSource& source, uint64_t at, uint64_t end, Chunk* chunk);

bool IsList(const Chunk& chunk, uint32_t type);

// The end of the chunk's data, but not past `end`.
uint64_t ClampedEnd(const Chunk& chunk, uint64_t end);

// Bytes of the chunk's data that lie before `end`, at most `most`.
uint32_t ClampedSize(const Chunk& chunk, uint64_t end, uint32_t most);

// Four printable characters, as every chunk id is.
bool IsChunkId(uint32_t id);

// The stream number of a stream chunk id such as "01wb": its first two
// characters as hexadecimal digits; -1 for any other id.
int StreamOfChunk(uint32_t id);
