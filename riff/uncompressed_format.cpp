/*
 * Describes uncompressed frames by a plain BI_RGB header where one fits, and converts 5-6-5 pixels
 * to 5-5-5. The header rewrite touches no pixels, so its result tells the caller what the bits
 * hold: after kRgb565 they still need the pixel conversion. Both steps work in place on the
 * caller's buffers.
 */
#include "riff/uncompressed_format.h"

#include "riff/little_endian.h"

namespace {

constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kMaskBytes = 12;  // red, green and blue, after the header or at its end
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

struct Masks {
    uint32_t red, green, blue;
    bool operator==(const Masks& o) const { return red == o.red && green == o.green && blue == o.blue; }
};
constexpr Masks kMasks555 = {0x7C00, 0x03E0, 0x001F};
constexpr Masks kMasks565 = {0xF800, 0x07E0, 0x001F};
constexpr Masks kMasks888 = {0xFF0000, 0x00FF00, 0x0000FF};

// A 40-byte BI_RGB header of the format's size at `bit_count` bits.
void RewriteAsRgb(GrowableArray<uint8_t>* format, uint16_t bit_count)
{
    uint8_t* h = format->begin();
    int32_t width = int32_t(Le32(h + 4)), height = int32_t(Le32(h + 8));
    // Widened before negation, so that a height of -2147483648 does not overflow.
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    // Rows are padded to four bytes: 5 pixels at 16 bits are 80 bits, and (80 + 31) / 32 * 4 gives
    // 12 bytes.
    uint64_t stride = (uint64_t(width < 0 ? 0 : width) * bit_count + 31) / 32 * 4;
    uint64_t bits = stride * rows;
    Put32(h, kBitmapInfoHeaderBytes);
    Put16(h + 14, bit_count);
    Put32(h + 16, kBiRgb);
    Put32(h + 20, bits > 0xFFFFFFFFu ? 0 : uint32_t(bits));
    Put32(h + 32, 0);  // biClrUsed
    Put32(h + 36, 0);  // biClrImportant
    format->Resize(kBitmapInfoHeaderBytes);
}

}  // namespace

PassThrough RewritePassThroughFormat(GrowableArray<uint8_t>* format)
{
    if (format->Count() < kBitmapInfoHeaderBytes)
        return PassThrough::kCompressed;
    const uint8_t* h = format->begin();
    uint16_t bit_count = Le16(h + 14);
    uint32_t compression = Le32(h + 16);
    if (compression == kBiRgb) {
        if (bit_count == 15)
            RewriteAsRgb(format, 16);
        return PassThrough::kDirect;
    }
    if (compression != kBiBitfields)
        return PassThrough::kCompressed;
    if (format->Count() < kBitmapInfoHeaderBytes + kMaskBytes)
        return PassThrough::kRefused;
    const uint8_t* m = h + kBitmapInfoHeaderBytes;
    // Copied out, because the rewrite cuts the mask bytes off the format before the masks are
    // compared again.
    Masks masks = {Le32(m), Le32(m + 4), Le32(m + 8)};
    if (bit_count == 16 && (masks == kMasks555 || masks == kMasks565)) {
        RewriteAsRgb(format, 16);
        return masks == kMasks565 ? PassThrough::kRgb565 : PassThrough::kDirect;
    }
    if (bit_count == 32 && masks == kMasks888) {
        RewriteAsRgb(format, 32);
        return PassThrough::kDirect;
    }
    return PassThrough::kRefused;
}

void Rgb565ToRgb555(uint8_t* bits, uint32_t bytes)
{
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        uint16_t v = Le16(bits + i);
        // Red and green move down one bit and green loses its lowest, so 0x07E0 becomes 0x03E0;
        // blue stays put. An odd last byte is never reached.
        Put16(bits + i, uint16_t((v >> 1 & 0x7FE0) | (v & 0x001F)));
    }
}
