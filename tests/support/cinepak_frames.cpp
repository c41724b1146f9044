/*
 * Builds Cinepak frames byte by byte and rewrites existing ones. The chunk makers fill the chunks
 * that Frame lays out, and Parse takes a frame apart into the same strips and chunks.
 * RewriteFrames joins the two: it parses each frame, follows the codebooks a decoder would hold
 * from strip to strip and frame to frame, shortens full codebooks to partial updates where asked,
 * and has Frame write the result. Frames must be passed in stream order, because each one is
 * compared with the state the earlier ones left.
 */
#include "support/cinepak_frames.h"

#include <algorithm>
#include <array>

namespace test_cinepak {
namespace {

constexpr size_t kFrameHeader = 10, kStripHeader = 12, kChunkHeader = 4;
constexpr uint32_t kEntries = 256;

// Writes in place and keeps the low 16 bits only; the caller must have sized the buffer first.
void PutBe16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void PutBe24(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 16);
    PutBe16(b, at + 1, v);
}

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | Be16(p + 1); }

// Bit 2 of the chunk id selects the short entries: 0x24 to 0x27 give 4 bytes, 0x20 to 0x23 give 6.
uint32_t EntryBytes(uint8_t id) { return id & 0x04 ? 4 : 6; }

// The bytes depend only on seed, entry number and position, so a full and a partial codebook of
// one seed agree on each entry. Seed 1, entry 2 gives 45, 58, 71, 84 and so on, modulo 256. As 7
// is odd, entries 0 to 255 all differ in their first byte.
Bytes EntryBytesFor(uint8_t id, uint32_t entry, uint8_t seed)
{
    Bytes e(EntryBytes(id));
    for (size_t k = 0; k < e.size(); ++k)
        e[k] = uint8_t(seed * 31 + entry * 7 + k * 13);
    return e;
}

// Flag words (highest bit first, 32 bits a word: V4 or V1, and before it
// coded or skipped where there are skips), each followed by the codes of
// the blocks whose bits it ends, as both decoders read them.
Chunk Flagged(uint8_t id, const std::vector<Bytes>& blocks, bool skips)
{
    // A skipped block followed by one of four codes gives the bits 0, 1, 1, so the word is
    // 0x60000000 and the four codes come after it.
    Chunk c{id, {}};
    std::vector<uint32_t> bits;  // one or two a block, for skips
    for (const Bytes& b : blocks) {
        if (skips)
            bits.push_back(b.empty() ? 0 : 1);
        // Any non-empty block whose length is not 4 is flagged as V1.
        if (!b.empty())
            bits.push_back(b.size() == 4 ? 1 : 0);
    }
    size_t block = 0, bit = 0;
    while (bit < bits.size()) {
        uint32_t word = 0;
        size_t first = bit;
        for (int k = 0; k < 32 && bit < bits.size(); ++k, ++bit)
            word |= bits[bit] << (31 - k);
        for (int k = 24; k >= 0; k -= 8)
            c.data.push_back(uint8_t(word >> k));
        // The codes of the blocks whose bits this word ends.
        size_t used = 0;
        while (block < blocks.size()) {
            size_t need = skips ? (blocks[block].empty() ? 1 : 2) : 1;
            if (first + used + need > bit)
                break;
            used += need;
            c.data.insert(c.data.end(), blocks[block].begin(), blocks[block].end());
            ++block;
        }
    }
    return c;
}

// The frame's header fields and strips with their chunks; false when they
// do not fit the frame.
bool Parse(const Bytes& frame, uint8_t* flags, uint16_t* width, uint16_t* height, std::vector<Strip>* strips)
{
    // The frame's own 24-bit length is not checked, and bytes after the last strip are ignored. On
    // failure the outputs may already be partly filled, so callers must not use them then.
    if (frame.size() < kFrameHeader)
        return false;
    *flags = frame[0];
    *width = uint16_t(Be16(&frame[4]));
    *height = uint16_t(Be16(&frame[6]));
    uint32_t count = Be16(&frame[8]);
    size_t at = kFrameHeader;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kStripHeader > frame.size())
            return false;
        const uint8_t* h = &frame[at];
        Strip s;
        s.id = h[0];
        uint32_t size = Be24(h + 1);
        s.top = uint16_t(Be16(h + 4));
        s.left = uint16_t(Be16(h + 6));
        s.bottom = uint16_t(Be16(h + 8));
        s.right = uint16_t(Be16(h + 10));
        // A size smaller than the strip header would put the strip's end before its first chunk;
        // one too large would read past the frame.
        if (size < kStripHeader || at + size > frame.size())
            return false;
        size_t end = at + size;
        for (size_t c = at + kStripHeader; c + kChunkHeader <= end;) {
            uint32_t chunk_size = Be24(&frame[c + 1]);
            // A chunk size below 4 is refused because the walk could then stand still, or the data
            // range end before it begins. One to three bytes left at the end of a strip are passed
            // over.
            if (chunk_size < kChunkHeader || c + chunk_size > end)
                return false;
            s.chunks.push_back(Chunk{frame[c], Bytes(frame.begin() + long(c + kChunkHeader),
                                                     frame.begin() + long(c + chunk_size))});
            c += chunk_size;
        }
        strips->push_back(s);
        at = end;
    }
    return true;
}

// A codebook as both decoders hold it: each entry's bytes, and whether both
// are sure to hold those bytes.
struct Book {
    std::array<Bytes, kEntries> entry;
    // Starts all false, so an entry never seen counts as changed whatever bytes it is given.
    std::array<bool, kEntries> known{};
};

struct StripBooks {
    Book v4, v1;
};

// Applies a codebook chunk to `book`, rewritten into a partial update of
// the entries that change (or not known) when `partial` says so.
Chunk ApplyCodebook(const Chunk& chunk, Book& book, bool partial)
{
    uint32_t size = EntryBytes(chunk.id);
    if (chunk.id & 0x01) {
        // A partial update already: apply it as it stands.
        size_t at = 0;
        // At most 8 flag words cover the 256 entries, and the data may stop sooner; entries not
        // flagged keep what the book held.
        for (uint32_t word = 0; word < kEntries / 32 && at + 4 <= chunk.data.size(); ++word) {
            uint32_t flag = uint32_t(chunk.data[at]) << 24 | uint32_t(chunk.data[at + 1]) << 16 |
                            uint32_t(chunk.data[at + 2]) << 8 | chunk.data[at + 3];
            at += 4;
            for (int k = 0; k < 32; ++k)
                if (flag >> (31 - k) & 1 && at + size <= chunk.data.size()) {
                    book.entry[word * 32 + uint32_t(k)].assign(chunk.data.begin() + long(at),
                                                               chunk.data.begin() + long(at + size));
                    book.known[word * 32 + uint32_t(k)] = true;
                    at += size;
                }
        }
        return chunk;
    }
    // Counts whole entries only: 100 bytes of 6-byte entries make 16, and the 4 bytes left over
    // are ignored.
    uint32_t count = std::min<uint32_t>(uint32_t(chunk.data.size() / size), kEntries);
    std::vector<uint32_t> changed;
    for (uint32_t e = 0; e < count; ++e) {
        Bytes bytes(chunk.data.begin() + long(e * size), chunk.data.begin() + long((e + 1) * size));
        // The comparison has to come before the entry is overwritten below. A 4-byte entry also
        // differs from a 6-byte one held in the same place.
        if (!book.known[e] || book.entry[e] != bytes)
            changed.push_back(e);
        book.entry[e] = bytes;
        book.known[e] = true;
    }
    // The book is up to date by now even when the chunk stays whole, so later frames are compared
    // with the right bytes.
    if (!partial)
        return chunk;
    Chunk update{uint8_t(chunk.id | 0x01), {}};
    // Writes a flag word for each group of 32 entries the full chunk reached, even if none of them
    // changed. Entry 33 sets bit 30 of the second word.
    for (uint32_t word = 0; word * 32 < count; ++word) {
        uint32_t flag = 0;
        Bytes entries;
        for (uint32_t e : changed)
            if (e / 32 == word) {
                flag |= 1u << (31 - e % 32);
                entries.insert(entries.end(), book.entry[e].begin(), book.entry[e].end());
            }
        for (int k = 24; k >= 0; k -= 8)
            update.data.push_back(uint8_t(flag >> k));
        update.data.insert(update.data.end(), entries.begin(), entries.end());
    }
    return update;
}

}  // namespace

// Sizes are filled in once the bytes they cover exist. A strip with one chunk of 8 data bytes
// gives a chunk size of 12, a strip size of 24 and a frame length of 34. Positions are kept as
// indexes because growing the vector may move its bytes.
Bytes Frame(uint8_t flags, uint16_t width, uint16_t height, const std::vector<Strip>& strips)
{
    Bytes f(kFrameHeader, 0);
    f[0] = flags;
    PutBe16(f, 4, width);
    PutBe16(f, 6, height);
    PutBe16(f, 8, uint32_t(strips.size()));
    for (const Strip& s : strips) {
        size_t at = f.size();
        f.resize(at + kStripHeader);
        f[at] = s.id;
        PutBe16(f, at + 4, s.top);
        PutBe16(f, at + 6, s.left);
        PutBe16(f, at + 8, s.bottom);
        PutBe16(f, at + 10, s.right);
        for (const Chunk& c : s.chunks) {
            size_t chunk = f.size();
            f.resize(chunk + kChunkHeader);
            f[chunk] = c.id;
            PutBe24(f, chunk + 1, uint32_t(kChunkHeader + c.data.size()));
            f.insert(f.end(), c.data.begin(), c.data.end());
        }
        PutBe24(f, at + 1, uint32_t(f.size() - at));
    }
    PutBe24(f, 1, uint32_t(f.size()));
    return f;
}

Chunk FullCodebook(uint8_t id, uint32_t entries, uint8_t seed)
{
    Chunk c{id, {}};
    for (uint32_t e = 0; e < entries; ++e) {
        Bytes bytes = EntryBytesFor(id, e, seed);
        c.data.insert(c.data.end(), bytes.begin(), bytes.end());
    }
    return c;
}

// Flags are read from the highest bit down while the data follows the order of `entries`, so the
// list must be ascending within each group of 32 and hold no duplicates. {0, 33} gives 0x80000000
// with entry 0, then 0x40000000 with entry 33. An empty list gives one zero word.
Chunk PartialCodebook(uint8_t id, const std::vector<uint32_t>& entries, uint8_t seed)
{
    Chunk c{id, {}};
    uint32_t last = entries.empty() ? 0 : *std::max_element(entries.begin(), entries.end());
    for (uint32_t word = 0; word <= last / 32; ++word) {
        uint32_t flag = 0;
        Bytes data;
        for (uint32_t e : entries)
            if (e / 32 == word) {
                flag |= 1u << (31 - e % 32);
                Bytes bytes = EntryBytesFor(id, e, seed);
                data.insert(data.end(), bytes.begin(), bytes.end());
            }
        for (int k = 24; k >= 0; k -= 8)
            c.data.push_back(uint8_t(flag >> k));
        c.data.insert(c.data.end(), data.begin(), data.end());
    }
    return c;
}

Chunk V1Vectors(const Bytes& codes) { return Chunk{kV1Vectors, codes}; }
Chunk Vectors(const std::vector<Bytes>& blocks) { return Flagged(kVectors, blocks, false); }
Chunk VectorsWithSkips(const std::vector<Bytes>& blocks) { return Flagged(kVectorsWithSkips, blocks, true); }

bool IsEncoderKeyFrame(const Bytes& frame)
{
    uint8_t flags;
    uint16_t width, height;
    std::vector<Strip> strips;
    if (!Parse(frame, &flags, &width, &height, &strips) || flags != 0 || strips.empty())
        return false;
    for (const Strip& s : strips)
        if (s.id != kIntraStrip)
            return false;
    return true;
}

std::vector<Bytes> RewriteFrames(const std::vector<Bytes>& frames, const Rewrite& rewrite)
{
    std::vector<Bytes> out;
    std::vector<StripBooks> held;  // each strip's codebooks after the frame before
    size_t deltas = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        uint8_t flags;
        uint16_t width, height;
        std::vector<Strip> strips;
        if (!Parse(frames[n], &flags, &width, &height, &strips))
            return {};
        // Judged on the frame as it came in: a delta frame with flags 0 would pass the same test
        // once its strips are relabelled.
        bool key = IsEncoderKeyFrame(frames[n]);
        bool partial_key = std::find(rewrite.partial_keys.begin(), rewrite.partial_keys.end(), int(n)) !=
                           rewrite.partial_keys.end();
        // The count goes up only on delta frames and only when relabel_every is set; with 3, the
        // third, sixth and ninth delta frames are relabelled.
        bool relabel = !key && ((rewrite.relabel_every > 0 && ++deltas % size_t(rewrite.relabel_every) == 0) ||
                                rewrite.intra_deltas);
        bool partial = (!key && rewrite.intra_deltas) || partial_key;
        // A key frame left whole is where pages start from: nothing held
        // before it counts.
        if (key && !partial_key)
            held.assign(held.size(), StripBooks{});
        // The platform's decoder gives a strip past the last frame's count
        // fresh codebooks.
        held.resize(std::min(held.size(), strips.size()));
        // With 3, 2 and then 3 strips, the third strip comes back with nothing known, so its
        // partial update lists every entry.
        held.resize(strips.size());
        for (size_t i = 0; i < strips.size(); ++i) {
            // Strip 0 continues from its own books of the frame before. With flag bit 0 clear, a
            // later strip starts from the books the strip above it has just finished in this
            // frame, so strips must be handled in order.
            StripBooks books = (flags & 0x01) || i == 0 ? held[i] : held[i - 1];
            for (Chunk& c : strips[i].chunks)
                if ((c.id & 0xF0) == 0x20)
                    c = ApplyCodebook(c, c.id & 0x02 ? books.v1 : books.v4, partial);
            held[i] = books;
            if (relabel)
                strips[i].id = kIntraStrip;
        }
        // Frame works out all sizes afresh, which a codebook rewritten to another length needs.
        out.push_back(Frame(flags, width, height, strips));
    }
    return out;
}

}  // namespace test_cinepak
