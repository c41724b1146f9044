#include "riff/cinepak_keys.h"

#include "riff/frame_cursor.h"

namespace {

// A 10-byte frame header (flags, 24-bit length, width, height, strip
// count), a 12-byte header a strip (id, size, top, left, bottom, right) and
// a 4-byte header a chunk inside a strip (id, size), all big-endian, each
// size counting its own header.
constexpr uint32_t kFrameHeaderBytes = 10;
constexpr uint32_t kStripHeaderBytes = 12;
constexpr uint32_t kChunkHeaderBytes = 4;
// decode_cinepak draws nothing of a frame with 32 strips or more.
constexpr uint32_t kMaxStrips = 31;
constexpr uint8_t kIntraStrip = 0x10;
// Frame flags: set, each strip starts from its own codebooks of the frame
// before; clear, strip i starts from the codebooks of strip i - 1.
constexpr uint8_t kOwnCodebooks = 0x01;
constexpr uint32_t kEntries = 256;
constexpr uint32_t kFlagBits = 32;
// Entries a partial update may name: cinepak_decode_codebook stops there,
// decode_cinepak goes on past its table.
constexpr uint32_t kMaxFlagWords = kEntries / kFlagBits;

// Codebook chunk ids are 0x20 with these bits: the V1 book (else V4),
// 4-byte entries (else 6) and a partial update (else a full load).
constexpr uint8_t kCodebookChunks = 0x20;
constexpr uint8_t kV1Book = 0x02;
constexpr uint8_t kFourByteEntries = 0x04;
constexpr uint8_t kPartialUpdate = 0x01;
// Vectors chunks: a flag word before each 32 blocks saying V4 (4 codes)
// or V1 (1 code); the same with skips; V1 codes alone.
constexpr uint8_t kIntraVectors = 0x30;
constexpr uint8_t kInterVectors = 0x31;
constexpr uint8_t kV1Vectors = 0x32;

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t* p) { return Be24(p) << 8 | p[3]; }

uint32_t SetBits(uint32_t word) { return uint32_t(__builtin_popcount(word)); }

// Which entries of one codebook the frame has set, and whether a full
// chunk has loaded it.
struct Codebook {
    bool loaded = false;
    uint32_t set[kEntries / kFlagBits] = {};

    void Set(uint32_t entry) { set[entry / kFlagBits] |= 1u << (entry % kFlagBits); }
    void SetFirst(uint32_t count)
    {
        for (uint32_t e = 0; e < count; ++e)
            Set(e);
    }
    bool Has(uint8_t entry) const { return (set[entry / kFlagBits] >> (entry % kFlagBits) & 1) != 0; }
    // 1 for each entry the frame has not set, 0 for the others.
    void Unset(uint8_t (&unset)[kEntries]) const
    {
        for (uint32_t e = 0; e < kEntries; ++e)
            unset[e] = !Has(uint8_t(e));
    }
    bool All() const
    {
        for (uint32_t word : set)
            if (word != 0xFFFFFFFFu)
                return false;
        return true;
    }
};

struct Codebooks {
    Codebook v4, v1;
};

class CinepakReader {
public:
    CinepakReader(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
        : cursor_(source, offset, size), size_(size), width_(format.width), height_(format.height)
    {
    }

    bool StandsAlone();

private:
    bool Strip(Codebooks& books, bool last);
    bool Codebook(uint8_t id, uint32_t bytes, Codebooks& books);
    bool Vectors(uint8_t id, uint32_t bytes, uint32_t blocks, const Codebooks& books);
    bool V1Codes(uint32_t count, const ::Codebook& book);

    FrameCursor cursor_;
    uint32_t size_;
    uint32_t width_;
    uint32_t height_;
    uint32_t row_ = 0;  // where the next strip begins
};

// Mirrors the frame loop of decode_cinepak and cinepak_decode. The header's
// length must be the chunk's: cinepak_predecode_check refuses a frame whose
// length is far past its size and takes a clip whose first frame's length
// differs for Sega FILM data, whose strips begin later.
bool CinepakReader::StandsAlone()
{
    const uint8_t* header = size_ >= kFrameHeaderBytes ? cursor_.Take(kFrameHeaderBytes) : nullptr;
    if (!header || width_ == 0 || height_ == 0 || Be24(header + 1) != size_)
        return false;
    uint8_t flags = header[0];
    uint32_t strips = Be16(header + 8);
    if (strips == 0 || strips > kMaxStrips)
        return false;
    Codebooks books;
    for (uint32_t i = 0; i < strips; ++i) {
        if (flags & kOwnCodebooks)
            books = Codebooks{};
        if (!Strip(books, i + 1 == strips))
            return false;
    }
    return row_ >= height_;
}

// Mirrors the strip header and chunk loop of decode_cinepak against
// cinepak_decode and cinepak_decode_strip. decode_cinepak reads the chunks
// one after the other and takes the bottom field as the strip's height;
// ffmpeg jumps from strip to strip by their sizes, takes the bottom field
// as a height only under a top of 0, refuses rows and columns past the
// picture rounded up to whole blocks, and stops a strip at its vectors.
bool CinepakReader::Strip(Codebooks& books, bool last)
{
    uint32_t start = cursor_.Position();
    const uint8_t* header = size_ - start >= kStripHeaderBytes ? cursor_.Take(kStripHeaderBytes) : nullptr;
    if (!header || header[0] != kIntraStrip || header[1] != 0)
        return false;
    uint32_t strip_bytes = Be16(header + 2);
    uint32_t top = Be16(header + 4), left = Be16(header + 6), rows = Be16(header + 8), right = Be16(header + 10);
    uint32_t across = (width_ + 3) / 4;
    bool placed = top == 0 && rows != 0 && row_ + rows <= (height_ + 3) / 4 * 4 && (last || rows % 4 == 0) &&
                  left == 0 && right <= across * 4 && (right + 3) / 4 == across;
    if (!placed || strip_bytes < kStripHeaderBytes || strip_bytes > size_ - start)
        return false;
    uint32_t end = start + strip_bytes;
    uint32_t blocks = (rows + 3) / 4 * across;
    row_ += rows;
    // Every chunk takes its header and advances; the strip's end bounds them.
    for (;;) {
        uint32_t at = cursor_.Position();
        const uint8_t* chunk = end - at >= kChunkHeaderBytes ? cursor_.Take(kChunkHeaderBytes) : nullptr;
        if (!chunk || chunk[1] != 0)
            return false;
        uint8_t id = chunk[0];
        uint32_t chunk_bytes = Be16(chunk + 2);
        if (chunk_bytes < kChunkHeaderBytes || chunk_bytes > end - at)
            return false;
        uint32_t data = chunk_bytes - kChunkHeaderBytes;
        if ((id & ~(kV1Book | kFourByteEntries | kPartialUpdate)) == kCodebookChunks) {
            if (!Codebook(id, data, books))
                return false;
        } else if (id == kIntraVectors || id == kV1Vectors) {
            // ffmpeg reads nothing of the strip after its vectors,
            // decode_cinepak reads on: they must end it.
            return at + chunk_bytes == end && books.v4.loaded && books.v1.loaded &&
                   Vectors(id, data, blocks, books);
        } else if (id == kInterVectors || !cursor_.Skip(data)) {
            return false;
        }
    }
}

// Mirrors cinepak_decode_codebook and the codebook cases of decode_cinepak:
// a full chunk sets entries from 0 on, one a whole entry (decode_cinepak
// goes on from the last whole one, past its table of 260 where there are
// more than 256); a partial update sets the entries its flag words name.
bool CinepakReader::Codebook(uint8_t id, uint32_t bytes, Codebooks& books)
{
    ::Codebook& book = id & kV1Book ? books.v1 : books.v4;
    uint32_t entry = id & kFourByteEntries ? 4 : 6;
    if (!(id & kPartialUpdate)) {
        if (bytes % entry != 0 || bytes / entry > kEntries)
            return false;
        book.loaded = true;
        book.SetFirst(bytes / entry);
        return cursor_.Skip(bytes);
    }
    if (!book.loaded)
        return false;
    // Both decoders read a flag word, then the entries its set bits name,
    // highest bit first; the chunk must end right after the last entry.
    for (uint32_t word = 0; bytes > 0; ++word) {
        const uint8_t* flags = word < kMaxFlagWords && bytes >= 4 ? cursor_.Take(4) : nullptr;
        if (!flags)
            return false;
        uint32_t flag = Be32(flags);
        uint32_t entries_bytes = SetBits(flag) * entry;
        if (entries_bytes > bytes - 4 || !cursor_.Skip(entries_bytes))
            return false;
        for (uint32_t bit = 0; bit < kFlagBits; ++bit)
            if (flag >> (31 - bit) & 1)
                book.Set(word * kFlagBits + bit);
        bytes -= 4 + entries_bytes;
    }
    return true;
}

// Mirrors cinepak_decode_vectors and the 0x3000 and 0x3200 cases of
// decode_cinepak: a code for each block, left to right and down the
// strip's rows, every one inside the chunk (ffmpeg stops at the first
// that is not, decode_cinepak reads past the chunk) and naming an entry
// the frame has set.
bool CinepakReader::Vectors(uint8_t id, uint32_t bytes, uint32_t blocks, const Codebooks& books)
{
    if (id == kV1Vectors)
        return blocks <= bytes && V1Codes(blocks, books.v1);
    bool every_entry = books.v4.All() && books.v1.All();
    uint8_t v4_unset[kEntries], v1_unset[kEntries];
    if (!every_entry) {
        books.v4.Unset(v4_unset);
        books.v1.Unset(v1_unset);
    }
    while (blocks > 0) {
        uint32_t in_word = blocks < kFlagBits ? blocks : kFlagBits;
        const uint8_t* flags = bytes >= 4 ? cursor_.Take(4) : nullptr;
        if (!flags)
            return false;
        // The flag word's bits past the strip's last block are never read.
        uint32_t flag = Be32(flags) & ~(in_word == kFlagBits ? 0u : 0xFFFFFFFFu >> in_word);
        uint32_t codes = in_word + 3 * SetBits(flag);
        bytes -= 4;
        if (codes > bytes)
            return false;
        bytes -= codes;
        blocks -= in_word;
        if (every_entry) {
            if (!cursor_.Skip(codes))
                return false;
            continue;
        }
        const uint8_t* code = cursor_.Take(codes);
        if (!code)
            return false;
        uint8_t unset = 0;
        for (uint32_t bit = 0; bit < in_word; ++bit, flag <<= 1) {
            if (flag & 0x80000000u) {
                unset |= v4_unset[code[0]] | v4_unset[code[1]] | v4_unset[code[2]] | v4_unset[code[3]];
                code += 4;
            } else {
                unset |= v1_unset[*code++];
            }
        }
        if (unset)
            return false;
    }
    return true;
}

bool CinepakReader::V1Codes(uint32_t count, const ::Codebook& book)
{
    if (book.All())
        return cursor_.Skip(count);
    uint8_t unset[kEntries];
    book.Unset(unset);
    while (count > 0) {
        uint32_t piece = count < FrameCursor::kMaxTake ? count : FrameCursor::kMaxTake;
        const uint8_t* code = cursor_.Take(piece);
        if (!code)
            return false;
        uint8_t any = 0;
        for (uint32_t i = 0; i < piece; ++i)
            any |= unset[code[i]];
        if (any)
            return false;
        count -= piece;
    }
    return true;
}

}  // namespace

bool CinepakFrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    return CinepakReader(format, source, offset, size).StandsAlone();
}
