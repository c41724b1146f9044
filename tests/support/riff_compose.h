#pragma once

// Hand-made RIFF files for shapes the tests' AVI writer does not lay out:
// 'rec ' lists, chunks with sizes that lie, lists in odd places, indexes cut
// short. Chunks are composed byte by byte; a valid clip's header list can be
// borrowed from the writer. Standard library only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace riff_compose {

using Bytes = std::vector<uint8_t>;

uint32_t Code(const char (&code)[5]);

// id, size, data, and a pad byte after odd data. `size` overrides the
// honest size (the data is still all written).
Bytes Chunk(const char (&id)[5], const Bytes& data);
Bytes ChunkWithSize(const char (&id)[5], uint32_t size, const Bytes& data);
// LIST (or RIFF) of `type` holding the children one after another.
Bytes List(const char (&type)[5], const std::vector<Bytes>& children, const char (&id)[5] = "LIST");
Bytes Join(const std::vector<Bytes>& parts);

// A whole clip from its top-level parts: RIFF 'AVI ' { parts }.
Bytes Riff(const std::vector<Bytes>& parts);

// The LIST 'hdrl' of a file, byte for byte.
Bytes HeaderListOf(const Bytes& file);

struct IndexEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset;   // from the 'movi' type
    uint32_t size;
};

// The stream chunks of a LIST 'movi' (entering its 'rec ' lists), with their
// offsets from the list's type, as an index lists them; every one a key frame.
std::vector<IndexEntry> EntriesOf(const Bytes& movi_list);
Bytes Index1(const std::vector<IndexEntry>& entries);

// Offset of the n-th occurrence of a four-character code; npos when absent.
size_t Find(const Bytes& bytes, const char (&code)[5], int n = 0);
uint32_t Get32(const Bytes& bytes, size_t at);
void Put32(Bytes& bytes, size_t at, uint32_t value);

}  // namespace riff_compose
