/*
 * Parses a byte view as an AVI file of one strict layout and collects its stream headers and idx1
 * entries. Read walks front to back: the RIFF, the hdrl list with avih and the strl lists, then
 * movi directly after it, then idx1 up to the last byte. Each step starts at the offset the step
 * before returned, so an extra chunk between them is a fault. Reader does the bounds checks and
 * keeps the fault text they share.
 */
#include "view_reader.h"

#include <set>

namespace view_reader {
namespace {

// Packs the code in file byte order, lowest byte first, to compare with Reader::Word: "RIFF" gives
// 0x46464952. The array reference takes only four-character literals.
constexpr uint32_t Tag(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

std::string TagText(uint32_t tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = char(tag >> (8 * i));
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// Reads chunk headers from the view, each checked to lie inside a parent
// [begin, end); the first fault is kept and every later call then fails.
class Reader {
public:
    Reader(const std::vector<uint8_t>& view, std::string* fault) : view_(view), fault_(*fault) {}

    // Returns false so that a check can report and leave in one statement.
    bool Fail(const std::string& what, uint64_t at)
    {
        if (fault_.empty())
            fault_ = what + " (view offset " + std::to_string(at) + ")";
        return false;
    }
    bool Ok() const { return fault_.empty(); }

    // Little-endian whatever the host. A word that would cross the view's end reads as 0 and sets
    // no fault, so callers check bounds first.
    uint32_t Word(uint64_t at) const
    {
        if (at + 4 > view_.size())
            return 0;
        return uint32_t(view_[at]) | uint32_t(view_[at + 1]) << 8 | uint32_t(view_[at + 2]) << 16 |
               uint32_t(view_[at + 3]) << 24;
    }

    // The chunk at `at` with id `id`, whose data ends by `end`; its end
    // (data padded to even) in *next.
    bool Chunk(uint64_t at, uint64_t end, uint32_t id, uint32_t* size, uint64_t* next)
    {
        if (!Ok())
            return false;
        if (at + 8 > end)
            return Fail("no room for a " + TagText(id) + " header", at);
        if (Word(at) != id)
            return Fail("expected " + TagText(id) + ", found " + TagText(Word(at)), at);
        *size = Word(at + 4);
        // The sum is 64-bit, so a size of 0xFFFFFFFF cannot wrap past this test. Padding is left
        // out of it: 5 data bytes at offset 100 end at 113, which fits a parent ending at 113,
        // though *next is 114.
        if (at + 8 + *size > end)
            return Fail(TagText(id) + " runs past its parent", at);
        *next = at + 8 + *size + (*size & 1);
        return true;
    }

    // A LIST (or RIFF) of `type`: the bounds of what follows its type.
    bool List(uint64_t at, uint64_t end, uint32_t id, uint32_t type, uint64_t* first, uint64_t* list_end,
              uint64_t* next)
    {
        uint32_t size;
        if (!Chunk(at, end, id, &size, next))
            return false;
        // The size test comes first, as a list under four bytes has no room for its type.
        if (size < 4 || Word(at + 8) != type)
            return Fail("expected " + TagText(id) + " '" + TagText(type) + "'", at);
        *first = at + 12;
        *list_end = at + 8 + size;
        return true;
    }

private:
    const std::vector<uint8_t>& view_;
    std::string& fault_;
};

}  // namespace

// After a fault the result holds only what was read before it, so a caller must look at *fault
// before using it.
ReadView Read(const std::vector<uint8_t>& view, std::string* fault)
{
    // An old text left here would make the first Chunk call fail.
    fault->clear();
    ReadView read;
    Reader r(view, fault);
    uint64_t first, riff_end, next;
    if (!r.List(0, view.size(), Tag("RIFF"), Tag("AVI "), &first, &riff_end, &next))
        return read;
    // List only proves that the RIFF fits in the view; this also rejects bytes after it.
    if (riff_end != view.size()) {
        r.Fail("RIFF's size is not the view's", 4);
        return read;
    }

    uint64_t hdrl_first, hdrl_end, at;
    if (!r.List(first, riff_end, Tag("LIST"), Tag("hdrl"), &hdrl_first, &hdrl_end, &at))
        return read;
    uint32_t size;
    uint64_t child;
    if (!r.Chunk(hdrl_first, hdrl_end, Tag("avih"), &size, &child))
        return read;
    if (size != 56) {
        r.Fail("avih is not 56 bytes", hdrl_first);
        return read;
    }
    read.streams = r.Word(hdrl_first + 8 + 24);
    while (child < hdrl_end && r.Ok()) {
        uint64_t strl_first, strl_end, strl_next, strf;
        if (!r.List(child, hdrl_end, Tag("LIST"), Tag("strl"), &strl_first, &strl_end, &strl_next) ||
            !r.Chunk(strl_first, strl_end, Tag("strh"), &size, &strf))
            return read;
        if (size != 56) {
            r.Fail("strh is not 56 bytes", strl_first);
            return read;
        }
        read.lengths.push_back(r.Word(strl_first + 8 + 32));
        read.sample_sizes.push_back(r.Word(strl_first + 8 + 44));
        uint64_t strl_rest;
        if (!r.Chunk(strf, strl_end, Tag("strf"), &size, &strl_rest))
            return read;
        // strl_rest includes strf's padding, while the list's size may or may not count that byte.
        // Rounding strl_end up to even accepts both.
        if (strl_rest != strl_end + (strl_end & 1)) {
            r.Fail("a strl holds more than strh and strf", strl_rest);
            return read;
        }
        child = strl_next;
    }
    if (child != hdrl_end + (hdrl_end & 1)) {
        r.Fail("hdrl's last chunk runs past it", child);
        return read;
    }
    if (read.lengths.size() != read.streams) {
        r.Fail("avih's stream count is not the strl count", hdrl_first);
        return read;
    }

    uint64_t movi_first, movi_end, idx1_at;
    if (!r.List(at, riff_end, Tag("LIST"), Tag("movi"), &movi_first, &movi_end, &idx1_at))
        return read;
    // idx1 offsets count from the 'movi' type word, four bytes before the first chunk. With the
    // list header at 300, the type is at 308 and the first chunk, at 312, has offset 4.
    uint64_t movi_type = movi_first - 4;
    // movi's chunks, one after another, to its very end.
    std::set<uint64_t> chunks;
    uint64_t chunk = movi_first;
    while (chunk < movi_end && r.Ok()) {
        if (chunk + 8 > movi_end) {
            r.Fail("a chunk header runs past movi", chunk);
            return read;
        }
        uint32_t id = r.Word(chunk), chunk_size = r.Word(chunk + 4);
        uint64_t chunk_next;
        // The id passed is the chunk's own, so any id is accepted and only the bounds are tested.
        if (!r.Chunk(chunk, movi_end, id, &chunk_size, &chunk_next))
            return read;
        chunks.insert(chunk);
        chunk = chunk_next;
    }
    if (chunk != movi_end + (movi_end & 1)) {
        r.Fail("movi's last chunk runs past it", chunk);
        return read;
    }

    uint64_t end;
    if (!r.Chunk(idx1_at, riff_end, Tag("idx1"), &size, &end))
        return read;
    if (size % 16 != 0) {
        r.Fail("idx1 is no whole number of entries", idx1_at);
        return read;
    }
    if (end != riff_end) {
        r.Fail("bytes after idx1", end);
        return read;
    }
    for (uint64_t e = idx1_at + 8; e < idx1_at + 8 + size; e += 16) {
        // Added in 64 bits, so a huge offset cannot wrap round onto a real chunk.
        uint64_t header = movi_type + uint64_t(r.Word(e + 8));
        Entry entry{r.Word(e), r.Word(e + 4), r.Word(e + 12), uint32_t(header)};
        if (read.entries.empty() && r.Word(e + 8) != 4) {
            r.Fail("the first entry is not at offset 4, where the reader takes the base from", e);
            return read;
        }
        // Only offsets where the walk found a header count, so an entry pointing into a chunk's
        // data fails even if the bytes there look like a header.
        if (!chunks.count(header)) {
            r.Fail("an entry points at no chunk of movi", e);
            return read;
        }
        if (r.Word(header) != entry.id || r.Word(header + 4) != entry.size) {
            r.Fail("an entry's chunk has another id or size", e);
            return read;
        }
        read.entries.push_back(entry);
    }
    return read;
}

}  // namespace view_reader
