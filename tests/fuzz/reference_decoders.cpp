/*
 * Plays a compressed frame onto a picture whose cells start out marked as undrawn, to tell whether
 * the frame by itself settles every pixel. DrawsWholePicture checks the dimensions and picks a
 * model by coding. The RLE model draws cells and looks for marks left over, while the Video 1
 * model only walks the block codes, since one skipped block decides the answer. Cinepak goes
 * through two models with different parsing rules, and both must fill the picture with the same
 * cells. All state is local to a call.
 */
#include "reference_decoders.h"

#include <array>
#include <vector>

namespace reference {
namespace {

// A pixel or codebook cell: a value taken from the frame, or kBefore for
// one that still holds what was there before it.
using Cell = uint64_t;
// Bit 63 cannot clash with a drawn value: the largest cell, built by ReadEntry, reaches no higher
// than bit 32.
constexpr Cell kBefore = Cell(1) << 63;

// The frame's bytes, read front to back; a read past them sets `past`.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Byte()
    {
        if (at_ >= size_) {
            // The flag stays set and the position stays at the end, so a caller may read several
            // fields and test `past` once afterwards. The zeros returned meanwhile are not data.
            past = true;
            return 0;
        }
        return data_[at_++];
    }
    uint32_t Be16() { return Byte() << 8 | Byte(); }
    uint32_t Be24() { return Byte() << 16 | Be16(); }
    uint32_t Be32() { return Be16() << 16 | Be16(); }
    // Comparing with the bytes left, not with at_ + n, keeps a huge n from wrapping. A skip too
    // far stops at the end and sets `past`.
    void Skip(size_t n) { at_ = n > size_ - at_ ? (past = true, size_) : at_ + n; }
    size_t At() const { return at_; }
    size_t Size() const { return size_; }
    // Neither checks the target nor clears `past`. The target must not lie beyond the size, or the
    // subtraction in Skip would wrap.
    void Seek(size_t at) { at_ = at; }
    bool past = false;

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A picture of cells, rows from the top (the DIB's bottom row last) or
// from the bottom as each decoder counts them; writes outside it are lost.
struct Picture {
    Picture(uint32_t w, uint32_t h) : width(w), height(h), cells(size_t(w) * h, kBefore) {}
    // Signed coordinates and clipping let the block drawers write whole 4x4 blocks over the right
    // and bottom edges when the picture's sides are not multiples of 4.
    void Set(int64_t x, int64_t y, Cell c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            cells[size_t(y) * width + size_t(x)] = c;
    }
    // A picture without cells would count as whole; DrawsWholePicture turns away zero sides before
    // one is made.
    bool Whole() const
    {
        for (Cell c : cells)
            if (c & kBefore)
                return false;
        return true;
    }
    uint32_t width, height;
    std::vector<Cell> cells;
};

// MSRLE32_DecompressRLE8 and _RLE4: rows from the bottom, a run past the
// row's end fails the frame, a delta or end of line moves on, nothing
// stops it but the end of picture; once every row is passed no pixel of
// the picture can change.
bool RleDrawsWholePicture(const FrameFormat& format, const uint8_t* frame, size_t size)
{
    bool nibbles = format.coding == FrameCoding::kRle4;
    Picture picture(format.width, format.height);
    Reader in(frame, size);
    uint64_t x = 0, y = 0;
    while (y < format.height) {
        uint32_t count = in.Byte(), code = in.Byte();
        if (in.past)
            return false;
        if (count != 0) {
            // A run may end exactly at the width. x then stays there, and any further run in that
            // row fails here until an end of line or a delta moves on.
            if (x + count > format.width)
                return false;
            // In RLE4 the code byte holds two colours that alternate, high nibble first: count 5
            // with code 0x12 draws 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i, ++x)
                picture.Set(int64_t(x), int64_t(y), nibbles ? (i % 2 ? code & 15 : code >> 4) : code);
            continue;
        }
        if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            // The position only moves forward, so pixels jumped over here can never be drawn later
            // and keep their mark, which Whole finds at the end.
            x += in.Byte();
            y += in.Byte();
            // A delta that lands on or past the width goes to the start of the following row: at
            // width 16, x 14 and a delta of (2, 0) give x 0 one row on.
            if (x >= format.width) {
                x = 0;
                ++y;
            }
        } else {
            if (x + code > format.width)
                return false;
            // Literal pixels are padded to an even number of bytes: 6 RLE4 pixels take 3 bytes and
            // one of padding, 5 RLE8 pixels take 5 and one.
            size_t bytes = nibbles ? (code + 1) / 2 : code;
            for (uint32_t i = 0; i < code; ++i, ++x) {
                // The bytes are read straight from the frame while the reader stays at the start
                // of the literal run; the Skip below then passes them and the padding together.
                size_t at = in.At() + (nibbles ? i / 2 : i);
                if (at >= size)
                    return false;
                picture.Set(int64_t(x), int64_t(y), nibbles ? (i % 2 ? frame[at] & 15 : frame[at] >> 4) : frame[at]);
            }
            in.Skip(bytes + (bytes & 1));
        }
        // Catches a delta cut short by the end of the data, and a literal run whose padding byte
        // is absent.
        if (in.past)
            return false;
    }
    return picture.Whole();
}

// msvideo1_decode_8bit and _16bit: whole 4x4 blocks in rows, each drawn
// by its code and colours; a skip code leaves that block and as many more
// as it says as they were, the end of the data the rest.
bool Video1DrawsWholePicture(const FrameFormat& format, const uint8_t* frame, size_t size)
{
    bool rgb = format.coding == FrameCoding::kVideo1Rgb;
    // Only full blocks count, as both divisions round down; a picture with a side under 4 has none
    // and is refused.
    uint64_t blocks = uint64_t(format.width / 4) * (format.height / 4);
    if (blocks == 0)
        return false;
    Reader in(frame, size);
    // No position is kept: a block is either drawn, and its bytes passed over, or the answer is
    // already false.
    for (uint64_t b = 0; b < blocks; ++b) {
        // The code is a little-endian 16-bit word. Its high byte, read next, decides the kind of
        // block; this low byte only holds pixel choices, which do not matter here.
        in.Byte();
        uint32_t code = in.Byte();
        // A skip code leaves this block as it was; so does the data's end.
        if (in.past || (code & 0xFC) == 0x84)
            return false;
        if (code < 0x80) {
            size_t colours = rgb ? 4 : 2;
            // With 16-bit colours, the top bit of the first colour tells eight colours (16 bytes)
            // from two (4 bytes). The bound is tested first so that the peek stays inside the
            // frame.
            if (rgb && in.At() + 2 <= size && (frame[in.At() + 1] & 0x80))
                colours = 16;
            if (size - in.At() < colours)
                return false;
            in.Skip(colours);
        } else if (!rgb && code >= 0x90) {
            if (size - in.At() < 8)
                return false;
            in.Skip(8);
        }
    }
    return true;
}

// A Cinepak codebook entry: the cells of its four pixels.
using Entry = std::array<Cell, 4>;
using Codebook = std::array<Entry, 260>;  // decode_cinepak's table
struct Books {
    // Entries start out marked as undrawn, so a block drawn from an entry that was never loaded
    // passes the mark on to its pixels and the picture does not count as whole.
    Books() { v4.fill(Entry{kBefore, kBefore, kBefore, kBefore}), v1 = v4; }
    Codebook v4, v1;
};

// A cell keeps luma in its low 8 bits and chroma above, so two pictures can be compared without
// converting to RGB. An entry without chroma gets 0x1000000, which no 16-bit chroma equals: luma
// 0x50 becomes 0x100000050.
Entry ReadEntry(Reader& in, bool four)
{
    Entry e;
    uint32_t y[4] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
    uint32_t uv = four ? 0x1000000 : (in.Byte() << 8 | in.Byte());
    for (int k = 0; k < 4; ++k)
        e[size_t(k)] = Cell(y[k]) | Cell(uv) << 8;
    return e;
}

// A V1 block: the entry's pixels over the four 2x2 quarters; a V4 block:
// one entry a quarter.
void DrawV1(Picture& p, int64_t x, int64_t y, const Entry& e)
{
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p.Set(x + i, y + j, e[size_t(j / 2 * 2 + i / 2)]);
}

// The first index picks the quarter, the second the pixel in it: i 2, j 3 is quarter 3, pixel 2.
void DrawV4(Picture& p, int64_t x, int64_t y, const Entry* const q[4])
{
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p.Set(x + i, y + j, (*q[j / 2 * 2 + i / 2])[size_t(j % 2 * 2 + i % 2)]);
}

// A V4 block whose four codes come next in `in`.
void DrawV4(Picture& p, int64_t x, int64_t y, const Codebook& book, Reader& in)
{
    const Entry* q[4];
    // Codes are single bytes, so they stay inside the 260-entry table without a check.
    for (const Entry*& e : q)
        e = &book[in.Byte()];
    DrawV4(p, x, y, q);
}

// decode_cinepak's next block: along the row, then the next row of blocks.
void Advance(const FrameFormat& format, int64_t* x, int64_t* y)
{
    *x += 4;
    if (*x >= int64_t(format.width)) {
        *x = 0;
        *y += 4;
    }
}

// decode_cinepak: 16-bit chunk ids and sizes read one after the other with
// no bound, the bottom field a height, codebooks of 260 entries.
bool WineCinepak(const FrameFormat& format, const uint8_t* frame, size_t size, Picture& picture)
{
    Reader in(frame, size);
    uint32_t flags = in.Byte();
    in.Be24();
    in.Be16();
    in.Be16();
    uint32_t strips = in.Be16();
    // Nothing is drawn in this case. Returning true is not a pass: the caller still finds every
    // cell marked and refuses the frame.
    if (strips >= 32)
        return !in.past;
    std::vector<Books> books(strips);
    int64_t x = 0, y = 0, y_bottom = 0;
    for (uint32_t s = 0; s < strips && !in.past; ++s) {
        // With flag bit 0 clear a strip inherits the codebooks of the one before; with it set it
        // starts from undrawn entries.
        if (s > 0 && !(flags & 1))
            books[s] = books[s - 1];
        in.Be16();
        int64_t top_size = in.Be16();
        in.Be16();
        in.Be16();
        // The bottom fields add up: strips with 4 and 4 end at rows 4 and 8. The top, left and
        // right fields are ignored, and y carries on from the previous strip while x restarts.
        y_bottom += in.Be16();
        in.Be16();
        top_size -= 12;
        x = 0;
        while (top_size > 0 && !in.past) {
            uint32_t id = in.Be16();
            int64_t chunk = in.Be16();
            top_size -= chunk;
            chunk -= 4;
            bool four = id == 0x2400 || id == 0x2600 || id == 0x2500 || id == 0x2700;
            Codebook& book = (id == 0x2200 || id == 0x2600 || id == 0x2300 || id == 0x2700) ? books[s].v1 : books[s].v4;
            switch (id) {
            case 0x2000:
            case 0x2200:
            case 0x2400:
            case 0x2600: {
                // Bytes left over after the last whole entry are not skipped, so the next chunk id
                // is read from them: 25 bytes of 6-byte entries give 4 entries and leave one byte.
                int64_t count = chunk / (four ? 4 : 6);
                if (count < 0 || count > 260)
                    return false;  // a run past the table
                for (int64_t i = 0; i < count && !in.past; ++i)
                    book[size_t(i)] = ReadEntry(in, four);
                break;
            }
            case 0x2100:
            case 0x2300:
            case 0x2500:
            case 0x2700: {
                size_t ci = 0;
                while (chunk > 0 && !in.past) {
                    uint32_t flag = in.Be32();
                    chunk -= 4;
                    // All 32 bits are used even once the chunk's bytes have run out. Clear bits
                    // may carry ci past the table; only a set bit there fails the frame.
                    for (int i = 0; i < 32; ++i, ++ci, flag <<= 1)
                        if (flag & 0x80000000u) {
                            if (ci >= 260)
                                return false;
                            chunk -= four ? 4 : 6;
                            book[ci] = ReadEntry(in, four);
                        }
                }
                // Only unread bytes are passed over. If the entries ran beyond the chunk, the
                // reader is not moved back.
                in.Skip(chunk > 0 ? size_t(chunk) : 0);
                break;
            }
            case 0x3000:
                while (chunk > 0 && y < y_bottom && !in.past) {
                    uint32_t flag = in.Be32();
                    chunk -= 4;
                    // One bit a block: set for V4 with four codes, clear for V1 with one. The
                    // chunk's size is tested only between flag words.
                    for (int i = 0; i < 32 && y < y_bottom; ++i, flag <<= 1) {
                        if (flag & 0x80000000u) {
                            DrawV4(picture, x, y, books[s].v4, in);
                            chunk -= 4;
                        } else {
                            DrawV1(picture, x, y, books[s].v1[in.Byte()]);
                            chunk -= 1;
                        }
                        Advance(format, &x, &y);
                    }
                }
                in.Skip(chunk > 0 ? size_t(chunk) : 0);
                break;
            case 0x3100:
                while (chunk > 0 && y < y_bottom && !in.past) {
                    uint32_t flag = in.Be32(), mask = 0x80000000u;
                    chunk -= 4;
                    while (mask != 0 && y < y_bottom) {
                        // The first bit says whether the block is coded, and only then does a
                        // second choose V4 or V1. Bits 0, 11, 10 mean a block left alone, a V4
                        // block and a V1 block.
                        if (flag & mask) {
                            // The block's first bit was the last of its word, so its second bit is
                            // the top one of a new word.
                            if (mask == 1) {
                                if (chunk < 0)
                                    break;
                                flag = in.Be32();
                                chunk -= 4;
                                mask = 0x80000000u;
                            } else {
                                mask >>= 1;
                            }
                            if (flag & mask) {
                                DrawV4(picture, x, y, books[s].v4, in);
                                chunk -= 4;
                            } else {
                                DrawV1(picture, x, y, books[s].v1[in.Byte()]);
                                chunk -= 1;
                            }
                        }
                        mask >>= 1;
                        Advance(format, &x, &y);
                    }
                }
                in.Skip(chunk > 0 ? size_t(chunk) : 0);
                break;
            case 0x3200:
                while (chunk > 0 && y < y_bottom && !in.past) {
                    DrawV1(picture, x, y, books[s].v1[in.Byte()]);
                    chunk -= 1;
                    Advance(format, &x, &y);
                }
                in.Skip(chunk > 0 ? size_t(chunk) : 0);
                break;
            default:
                in.Skip(chunk > 0 ? size_t(chunk) : 0);
                break;
            }
        }
    }
    return !in.past;
}

// cinepak_decode: byte ids and 24-bit sizes, each strip placed by its own
// header and bounded by its size, each chunk by its; a fault stops the
// frame where it is.
void FfmpegCinepak(const FrameFormat& format, const uint8_t* frame, size_t size, Picture& picture)
{
    if (size < 10)
        return;
    uint32_t strips = uint32_t(frame[8]) << 8 | frame[9];
    uint32_t length = uint32_t(frame[1]) << 16 | uint32_t(frame[2]) << 8 | frame[3];
    // cinepak_predecode_check, as for the first frame of a clip.
    if (strips == 0 || length == 0 || size < length * 5 / 100)
        return;
    size_t skip = 0;
    if (length != size && size % length != 0)
        skip = size >= 16 && frame[10] == 0xFE && frame[11] == 0 && frame[12] == 0 && frame[13] == 6 &&
                       frame[14] == 0 && frame[15] == 0
                   ? 6
                   : 2;
    // Room for all strip headers also guarantees that the first one, read just below, lies inside
    // the frame.
    if (size < 10 + skip + strips * 12)
        return;
    const uint8_t* first = frame + 10 + skip;
    uint32_t first_size = uint32_t(first[1]) << 16 | uint32_t(first[2]) << 8 | first[3];
    if (first_size < 12 || first_size > length)
        return;
    // Strips are measured against sides rounded up to whole blocks, so a width of 18 admits a
    // right edge of 20.
    int64_t width = (format.width + 3) & ~3u, height = (format.height + 3) & ~3u;
    std::vector<Books> books(strips < 32 ? strips : 32);
    size_t at = 10 + skip;
    int64_t y0 = 0;
    for (uint32_t s = 0; s < books.size(); ++s) {
        if (at + 12 > size)
            return;
        const uint8_t* h = frame + at;
        int64_t y1 = h[4] << 8 | h[5], y2 = h[8] << 8 | h[9], x1 = h[6] << 8 | h[7], x2 = h[10] << 8 | h[11];
        // A top of 0 makes the strip relative to the end of the previous one: 0 to 4 after a strip
        // ending at row 4 becomes 4 to 8.
        if (y1 == 0) {
            y1 = y0;
            y2 += y0;
        }
        int64_t strip = int64_t(uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3]) - 12;
        if (strip < 0)
            return;
        at += 12;
        size_t end = at + size_t(strip) > size ? size : at + size_t(strip);
        if (s > 0 && !(frame[0] & 1))
            books[s] = books[s - 1];
        if (x2 > width || y2 > height || x1 >= x2 || y1 >= y2)
            return;
        bool vectors = false;
        // The first vector chunk ends the strip; chunks after it are not read.
        for (size_t c = at; c + 4 <= end && !vectors;) {
            uint32_t id = frame[c];
            int64_t chunk = int64_t(uint32_t(frame[c + 1]) << 16 | uint32_t(frame[c + 2]) << 8 | frame[c + 3]) - 4;
            if (chunk < 0)
                return;
            c += 4;
            size_t chunk_end = c + size_t(chunk) > end ? end : c + size_t(chunk);
            // Ending the reader at the chunk's end while counting from the frame's start keeps its
            // positions comparable with chunk_end.
            Reader in(frame, chunk_end);
            in.Seek(c);
            if (id >= 0x20 && id <= 0x27) {
                Codebook& book = id & 2 ? books[s].v1 : books[s].v4;
                bool four = id & 4, partial = id & 1;
                uint32_t flag = 0, mask = 0;
                for (size_t i = 0; i < 256; ++i) {
                    // The mask starts at 0, so the first pass loads a flag word, and another is
                    // loaded after every 32 bits.
                    if (partial && !(mask >>= 1)) {
                        if (in.At() + 4 > chunk_end)
                            break;
                        flag = in.Be32();
                        mask = 0x80000000u;
                    }
                    if (!partial || (flag & mask)) {
                        // Running out of bytes ends only this codebook; the entries not reached
                        // keep what they had, and the strip goes on.
                        if (in.At() + (four ? 4 : 6) > chunk_end)
                            break;
                        book[i] = ReadEntry(in, four);
                    }
                }
            } else if (id >= 0x30 && id <= 0x32) {
                vectors = true;
                uint32_t flag = 0, mask = 0;
                for (int64_t y = y1; y < y2; y += 4)
                    for (int64_t x = x1; x < x2; x += 4) {
                        if ((id & 1) && !(mask >>= 1)) {
                            if (in.At() + 4 > chunk_end)
                                return;
                            flag = in.Be32();
                            mask = 0x80000000u;
                        }
                        if (!(id & 1) || (flag & mask)) {
                            // Takes the next bit from the same flag and mask as the coded test
                            // above, so in chunk 0x31 a block's two bits may fall in different
                            // words. Chunk 0x32 has no flags and draws V1 throughout.
                            if (!(id & 2) && !(mask >>= 1)) {
                                if (in.At() + 4 > chunk_end)
                                    return;
                                flag = in.Be32();
                                mask = 0x80000000u;
                            }
                            if ((id & 2) || (~flag & mask)) {
                                if (in.At() >= chunk_end)
                                    return;
                                DrawV1(picture, x, y, books[s].v1[in.Byte()]);
                            } else if (flag & mask) {
                                if (in.At() + 4 > chunk_end)
                                    return;
                                DrawV4(picture, x, y, books[s].v4, in);
                            }
                        }
                    }
            }
            c = chunk_end;
        }
        // A strip without vectors ends the frame, so the strips after it stay undrawn.
        if (!vectors)
            return;
        at = end;
        y0 = y2;
    }
}

bool CinepakDrawsWholePicture(const FrameFormat& format, const uint8_t* frame, size_t size)
{
    Picture wine(format.width, format.height), ffmpeg(format.width, format.height);
    if (!WineCinepak(format, frame, size, wine))
        return false;
    FfmpegCinepak(format, frame, size, ffmpeg);
    // An early return from FfmpegCinepak shows up here as undrawn cells. Equal cells are required
    // as well, since the two models can both fill the picture yet place strips or read chunks
    // differently.
    return wine.Whole() && ffmpeg.Whole() && wine.cells == ffmpeg.cells;
}

}  // namespace

bool DrawsWholePicture(const FrameFormat& format, const uint8_t* frame, size_t size)
{
    // The product is taken in 64 bits so that large sides cannot wrap below the limit, which also
    // bounds the memory the pictures take.
    if (format.width == 0 || format.height == 0 || uint64_t(format.width) * format.height > kMaxPixels)
        return false;
    switch (format.coding) {
    case FrameCoding::kRle8:
    case FrameCoding::kRle4:
        return RleDrawsWholePicture(format, frame, size);
    case FrameCoding::kVideo1Palette:
    case FrameCoding::kVideo1Rgb:
        return Video1DrawsWholePicture(format, frame, size);
    case FrameCoding::kCinepak:
        return CinepakDrawsWholePicture(format, frame, size);
    default:
        return false;
    }
}

// Tells a coding with no model here from a frame that leaves pixels undrawn, as DrawsWholePicture
// answers false to both. Its cases must match that switch.
bool Decodes(FrameCoding coding)
{
    switch (coding) {
    case FrameCoding::kRle8:
    case FrameCoding::kRle4:
    case FrameCoding::kVideo1Palette:
    case FrameCoding::kVideo1Rgb:
    case FrameCoding::kCinepak:
        return true;
    default:
        return false;
    }
}

}  // namespace reference
