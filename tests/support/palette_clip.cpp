/*
 * Generates palette-change test clips and the exact pictures a decoder should show for them. Every
 * picture is computed from its frame number alone, so the same functions feed the encoders and
 * give the expected colours without decoding anything. PaletteClipStream encodes the frames in
 * order, each delta frame against the picture shown before it, and PaletteClipBytes lays out the
 * file and may cut it short. PaletteClipBgr instead takes the picture straight through the palette
 * in force at that frame. ShortTableClipBytes builds its own clips from separate pictures, with
 * colour tables shorter than the bit depth allows.
 */
#include "support/palette_clip.h"

#include <algorithm>

#include "support/msvideo1_8bit.h"
#include "support/rle8.h"

namespace test_avi {
namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;
constexpr uint8_t kFirstBand = 100;  // bands use entries 100..107
constexpr int kBands = 8;
constexpr uint8_t kDisc = 120;
constexpr uint8_t kPatchLight = 200;
constexpr int kRadius = 11;
constexpr int kIndexBits = 32;
// Eight whole blocks, since both edges are multiples of 4; a block straddling the edge would mix
// patch and black.
constexpr int kPatchLeft = 120, kPatchRight = 152;  // in the top block row
constexpr int kShift = 4;  // levels each change moves a channel

// t folded back and forth over 0 .. span.
int Bounce(int t, int span)
{
    // Without room to move the position stays at 0, and the modulo below never sees a zero
    // divisor.
    if (span <= 0)
        return 0;
    // With a span of 10, t = 7 gives 7, t = 13 gives 20 - 13 = 7 and t = 20 is back at 0.
    int p = t % (2 * span);
    return p <= span ? p : 2 * span - p;
}

// Entries first .. first + count - 1 of `table` (RGBQUADs: the colours they
// have before this change), each channel moved kShift levels towards the
// middle, as PALETTEENTRYs.
PaletteChange Shifted(int before_frame, uint8_t first, int count, const std::vector<uint8_t>& table)
{
    PaletteChange change;
    change.before_frame = before_frame;
    change.first_entry = first;
    for (int i = 0; i < count; ++i) {
        const uint8_t* quad = &table[4 * size_t(first + i)];  // blue, green, red, 0
        // The table has blue first and PALETTEENTRY red first, hence the reversed channel order.
        for (int c : {2, 1, 0}) {
            int v = quad[c];
            // Moving towards the middle cannot leave 0..255: 100 becomes 104, 200 becomes 196, and
            // even 0 and 255 only reach 4 and 251.
            change.entries.push_back(uint8_t(v < 128 ? v + kShift : v - kShift));
        }
        change.entries.push_back(0);
    }
    return change;
}

// The stream's fixed fields, without its chunks.
VideoStream BareStream(const PaletteClip& clip)
{
    // Enough for palette lookups too, so PaletteClipBgr needs no encoded frames.
    VideoStream v(clip.width, clip.height, 8, clip.frames);
    v.clr_used = 256;
    v.compression = FourCC("MSVC");
    v.handler = FourCC("MSVC");
    v.fps = 25;
    v.key_interval = clip.key_interval;
    v.palette_changes = clip.changes;
    return v;
}

// Where the chunk of video frame `frame` begins in a file laid out by
// WriteAvi with one stream, or 0 when it has no such chunk.
size_t FrameChunkAt(const std::vector<uint8_t>& bytes, int frame)
{
    auto u32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // Skips the RIFF tag, its size and the form type, to the first top-level chunk.
    size_t at = 12;
    // Steps over chunks by their 8-byte header and data rounded up to even: a size of 5 takes 6
    // bytes. Stops at the movi list, whose 12-byte header is then skipped to reach its first
    // chunk.
    while (at + 12 <= bytes.size() && !(u32(at) == FourCC("LIST") && u32(at + 8) == FourCC("movi")))
        at += 8 + (size_t(u32(at + 4)) + 1) / 2 * 2;
    at += 12;
    int seen = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t id = u32(at);
        if (id == FourCC("idx1"))
            break;
        // Compares only the last two characters of the id, so palette chunks between the frames
        // are not counted; seen goes up on "dc" chunks alone.
        if ((id >> 16) == ('d' | 'c' << 8) && seen++ == frame)
            return at;
        at += 8 + (size_t(u32(at + 4)) + 1) / 2 * 2;
    }
    return 0;
}

}  // namespace

std::vector<PaletteChange> PaletteClipChanges()
{
    // Serves only to get the writer's 256-entry table, so its size and frame count do not matter.
    VideoStream v(16, 16, 8, 1);
    std::vector<uint8_t> table = Palette(v);
    std::vector<PaletteChange> changes;
    changes.push_back(Shifted(30, kFirstBand, 4, table));
    changes.push_back(Shifted(50, kFirstBand + 4, 4, table));
    changes.push_back(Shifted(50, kDisc, 1, table));
    // Entries 102 and 103 were moved before frame 30: they move on from there.
    v.palette_changes = changes;
    // The table at frame 86 includes all three changes above, so entries 104 and 105 also go on
    // from their change before frame 50: a channel of 100 went to 104 and now goes to 108.
    changes.push_back(Shifted(87, kFirstBand + 2, 4, PaletteAt(v, 86)));
    return changes;
}

std::vector<PaletteChange> PaletteClipManyChanges()
{
    std::vector<PaletteChange> changes = PaletteClipChanges();
    VideoStream v(16, 16, 8, 1);
    v.palette_changes = changes;
    // Frame 39 already has the change made before frame 30, so the complements are taken of the
    // colours on show just before frame 40. This change is appended after the one for frame 87:
    // the list is not in frame order.
    std::vector<uint8_t> table = PaletteAt(v, 39);
    PaletteChange most;
    most.before_frame = 40;
    most.first_entry = 1;
    for (int e = 1; e <= 254; ++e) {
        const uint8_t* quad = &table[4 * size_t(e)];
        most.entries.insert(most.entries.end(), {uint8_t(255 - quad[2]), uint8_t(255 - quad[1]),
                                                 uint8_t(255 - quad[0]), 0});
    }
    changes.push_back(most);
    for (int frame = 100; frame < 124; ++frame) {
        PaletteChange disc;
        disc.before_frame = frame;
        disc.first_entry = kDisc;
        // The casts wrap modulo 256: frame 100 gives red 116, green 179 and blue 244. As 37 is
        // odd, red differs in each of the 24 changes.
        disc.entries = {uint8_t(frame * 37), uint8_t(255 - frame * 11), uint8_t(frame * 5), 0};
        changes.push_back(disc);
    }
    return changes;
}

std::vector<uint8_t> PaletteClipPicture(const PaletteClip& clip, int frame)
{
    int w = clip.width, h = clip.height;
    std::vector<uint8_t> picture(size_t(w) * size_t(h));
    // The span keeps the whole disc inside the picture: at a width of 160 it is 136, so cx runs
    // over 12..148 and the disc over x 1..159. Vertically the extra 4 keeps it clear of the index
    // row, with cy from 16.
    int cx = kRadius + 1 + Bounce(frame * 3, w - 2 * kRadius - 2);
    int cy = 4 + kRadius + 1 + Bounce(frame * 2, h - 4 - 2 * kRadius - 2);
    for (int y = 0; y < h; ++y) {
        // y counts from the top while rows are stored bottom first, so the row is mirrored here.
        uint8_t* row = &picture[size_t(w) * size_t(h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            uint8_t v;
            // Index blocks hold at most two colours and each 2x2 quarter of the patch exactly two,
            // so the encoder loses nothing in either.
            if (y < 4) {
                if (x < kIndexBits)
                    v = uint32_t(frame) >> x & 1 ? kWhite : kBlack;
                else if (x >= kPatchLeft && x < kPatchRight)
                    // Two colours in each 2x2 quarter, four or five in a block.
                    v = (x ^ y) & 1 ? kPatchLight : uint8_t(kFirstBand + (x / 2 + y / 2) % 4);
                else
                    v = kBlack;
            } else {
                int dx = x - cx, dy = y - cy;
                // The band entry is constant within a 4x4 block, so a block holds at most it and
                // the disc's entry and is coded without loss. A band is four blocks wide, and the
                // eight repeat after 128 pixels.
                v = dx * dx + dy * dy <= kRadius * kRadius ? kDisc
                                                           : uint8_t(kFirstBand + (x / 4 + y / 4) / 4 % kBands);
            }
            row[x] = v;
        }
    }
    return picture;
}

VideoStream PaletteClipStream(const PaletteClip& clip)
{
    VideoStream v = BareStream(clip);
    std::vector<uint8_t> shown;
    for (int i = 0; i < clip.frames; ++i) {
        std::vector<uint8_t> picture = PaletteClipPicture(clip, i);
        // Frame 0 is always a key frame, so the still empty shown is never used as a reference.
        bool key = i % clip.key_interval == 0;
        // A copy, because the encoder writes shown in the same call that reads previous.
        std::vector<uint8_t> previous = shown;
        v.chunks.push_back(EncodeVideo1Pal8(picture, key ? nullptr : &previous, clip.width, clip.height, &shown));
    }
    return v;
}

std::vector<uint8_t> PaletteClipBytes(const PaletteClip& clip)
{
    std::vector<uint8_t> bytes = WriteAvi(ClipLayout{PaletteClipStream(clip)});
    if (clip.whole_frames <= 0 || clip.whole_frames >= clip.frames)
        return bytes;
    // Frames count from 0, so the chunk numbered whole_frames is the first one not kept whole.
    size_t chunk = FrameChunkAt(bytes, clip.whole_frames);
    if (chunk == 0)
        return bytes;
    uint32_t size = uint32_t(bytes[chunk + 4]) | uint32_t(bytes[chunk + 5]) << 8 | uint32_t(bytes[chunk + 6]) << 16 |
                    uint32_t(bytes[chunk + 7]) << 24;
    // Keeps the chunk header with its full size but only half the data, 500 bytes of 1001, and
    // drops all that follows, idx1 included. Sizes and counts in the earlier headers stay as
    // written.
    bytes.resize(chunk + 8 + std::max<uint32_t>(size / 2, 1));
    return bytes;
}

namespace {

// A change of `count` entries from `first` to colours of their own; the
// count is written as it stands (256 as 0), whatever entries it runs past.
PaletteChange OwnColours(int before_frame, int first, int count)
{
    PaletteChange change;
    change.before_frame = before_frame;
    change.first_entry = uint8_t(first);
    // The casts wrap, so entry 32 becomes red 171, green 159, blue 37, and numbers past 255 still
    // yield bytes.
    for (int e = first; e < first + count; ++e)
        change.entries.insert(change.entries.end(),
                              {uint8_t(e * 37 + 11), uint8_t(255 - e * 11), uint8_t(e * 73 + 5), 0});
    return change;
}

// The short-table clip's frame `frame` as palette indexes, one a byte, rows
// top first.
std::vector<uint8_t> ShortTablePicture(int bit_count, int frame, int width, int height)
{
    std::vector<uint8_t> picture(size_t(width) * size_t(height));
    bool eight = bit_count == 8;
    uint8_t white = eight ? 31 : 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Adding the frame number shifts the bands by one entry a frame. At 8 bits, x 40, y 8
            // in frame 20 gives 10 + 2 + 20 = 32, so entry 224 on the right half; the left half
            // stays with 32..63.
            int band = x / 4 + y / 4 + frame;
            uint8_t v;
            if (y < 4)
                v = x < kIndexBits && (uint32_t(frame) >> x & 1) ? white : 0;
            else if (eight)
                v = uint8_t(frame >= 20 && x >= width / 2 ? 224 + band % 32 : frame >= 10 ? 32 + band % 32 : band % 32);
            else
                v = uint8_t(frame >= 20 ? 12 + band % 4 : frame >= 10 ? 4 + band % 8 : band % 4);
            picture[size_t(y) * size_t(width) + size_t(x)] = v;
        }
    return picture;
}

}  // namespace

std::vector<uint8_t> ShortTableClipBytes(int bit_count)
{
    const int width = 64, height = 32, frames = 30;
    VideoStream v(width, height, bit_count, frames);
    v.clr_used = bit_count == 8 ? 32 : 4;
    v.compression = bit_count == 8 ? 1 : 0;  // BI_RLE8, BI_RGB
    // Uncompressed 4-bit frames are complete in themselves, so each one is a key frame.
    v.key_interval = bit_count == 8 ? 8 : 1;
    if (bit_count == 8)
        v.palette_changes = {OwnColours(10, 32, 32), OwnColours(20, 224, 32), OwnColours(25, 250, 10)};
    else
        v.palette_changes = {OwnColours(10, 4, 8), OwnColours(20, 12, 8)};
    uint32_t stride = RowStride(width, bit_count);
    std::vector<uint8_t> previous;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> picture = ShortTablePicture(bit_count, i, width, height);
        // Must start as zeros: 4-bit pixels are ORed in, two to a byte, the left one in the high
        // nibble.
        std::vector<uint8_t> bits(stride * uint32_t(height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t p = picture[size_t(y) * size_t(width) + size_t(x)];
                uint8_t* row = &bits[stride * uint32_t(height - 1 - y)];
                if (bit_count == 8)
                    row[x] = p;
                else
                    row[x / 2] |= uint8_t(x % 2 ? p : p << 4);
            }
        if (bit_count == 8) {
            bool key = i % v.key_interval == 0;
            v.chunks.push_back(EncodeRle8(bits, key ? nullptr : &previous, width, height));
            // Set only after encoding, so that the next delta frame is coded against this one.
            previous = bits;
        } else {
            v.chunks.push_back(bits);
        }
    }
    return WriteAvi(ClipLayout{v});
}

bool WritePaletteClip(const std::string& path, const PaletteClip& clip)
{
    return WriteBytesToFile(PaletteClipBytes(clip), path);
}

std::vector<uint8_t> PictureToBgr(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& palette, int width,
                                  int height)
{
    size_t stride = (size_t(width) + 3) / 4 * 4;
    std::vector<uint8_t> bgr;
    bgr.reserve(size_t(width) * size_t(height) * 3);
    // The last stored row is the top one, so walking backwards puts the output top first.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            // The table needs an entry for every index in the picture; nothing here checks that.
            const uint8_t* quad = &palette[4 * size_t(picture[stride * size_t(y) + size_t(x)])];
            bgr.insert(bgr.end(), quad, quad + 3);
        }
    return bgr;
}

std::vector<uint8_t> PaletteClipBgr(const PaletteClip& clip, int frame)
{
    return PictureToBgr(PaletteClipPicture(clip, frame), PaletteAt(BareStream(clip), frame), clip.width,
                        clip.height);
}

std::vector<uint8_t> PaletteClipBgrUnchanged(const PaletteClip& clip, int frame)
{
    return PictureToBgr(PaletteClipPicture(clip, frame), Palette(BareStream(clip)), clip.width, clip.height);
}

}  // namespace test_avi
