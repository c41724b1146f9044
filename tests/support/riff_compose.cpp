/*
 * Builds RIFF chunks as byte vectors from the inside out and reads such vectors back. List wraps
 * its children with Chunk, which is ChunkWithSize given the true length, so padding is settled in
 * one place. EntriesOf turns a finished movi list into the entries that Index1 writes out.
 */
#include "riff_compose.h"

#include <cstring>

namespace riff_compose {
namespace {

void Append32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void AppendCode(Bytes& out, const char* code) { out.insert(out.end(), code, code + 4); }

}  // namespace

uint32_t Code(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

Bytes ChunkWithSize(const char (&id)[5], uint32_t size, const Bytes& data)
{
    Bytes out;
    AppendCode(out, id);
    Append32(out, size);
    out.insert(out.end(), data.begin(), data.end());
    // The pad follows the data's real length, not the stated size, and is not counted in it: 3
    // bytes of data make a chunk of 12.
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

Bytes Chunk(const char (&id)[5], const Bytes& data) { return ChunkWithSize(id, uint32_t(data.size()), data); }

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes List(const char (&type)[5], const std::vector<Bytes>& children, const char (&id)[5])
{
    Bytes data;
    AppendCode(data, type);
    Bytes joined = Join(children);
    data.insert(data.end(), joined.begin(), joined.end());
    return Chunk(id, data);
}

Bytes Riff(const std::vector<Bytes>& parts) { return List("AVI ", parts, "RIFF"); }

Bytes HeaderListOf(const Bytes& file)
{
    size_t hdrl = Find(file, "hdrl");
    if (hdrl == std::string::npos || hdrl < 8)
        return {};
    // The type code stands after the list's id and size, so the chunk starts 8 bytes before it.
    size_t start = hdrl - 8;
    return Bytes(file.begin() + start, file.begin() + start + 8 + Get32(file, start + 4));
}

std::vector<IndexEntry> EntriesOf(const Bytes& movi_list)
{
    std::vector<IndexEntry> entries;
    size_t type = 8;  // the 'movi' type within the LIST chunk
    size_t at = type + 4;
    while (at + 8 <= movi_list.size()) {
        uint32_t id = Get32(movi_list, at), size = Get32(movi_list, at + 4);
        if (id == Code("LIST")) {
            // Steps over the nested list's id, size and type only, so that its children come up
            // next as if they stood directly in movi.
            at += 12;
            continue;
        }
        // The id is little-endian, so its low byte is the first character: "00db" counts as a
        // stream chunk, "JUNK" does not.
        uint8_t c0 = uint8_t(id), c1 = uint8_t(id >> 8);
        bool stream_chunk = c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9';
        if (stream_chunk)
            entries.push_back({id, 0x10, uint32_t(at - type), size});
        at += 8 + size + (size & 1);
    }
    return entries;
}

Bytes Index1(const std::vector<IndexEntry>& entries)
{
    Bytes data;
    for (const IndexEntry& e : entries) {
        Append32(data, e.id);
        Append32(data, e.flags);
        Append32(data, e.offset);
        Append32(data, e.size);
    }
    return Chunk("idx1", data);
}

size_t Find(const Bytes& bytes, const char (&code)[5], int n)
{
    // Looks at each byte position, aligned or not. n goes down on matches alone, because && skips
    // the decrement otherwise.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], code, 4) == 0 && n-- == 0)
            return at;
    return std::string::npos;
}

uint32_t Get32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace riff_compose
