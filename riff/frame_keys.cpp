#include "riff/frame_keys.h"

#include "riff/cinepak_keys.h"
#include "riff/fourcc.h"
#include "riff/frame_cursor.h"
#include "riff/little_endian.h"

namespace {

constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

uint32_t UpperFourCC(uint32_t code)
{
    uint32_t upper = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t c = code >> (8 * i) & 0xFF;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        upper |= c << (8 * i);
    }
    return upper;
}

// Mirrors the block loop of msvideo1_decode_8bit and msvideo1_decode_16bit
// (the platform's msvideo1.c): blocks of whole 4x4 cells, bottom row first;
// a skip code leaves blocks as they were, and so does the end of the data.
bool Video1FrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    uint64_t blocks = uint64_t(format.width / 4) * (format.height / 4);
    if (blocks == 0)
        return false;
    FrameCursor cursor(source, offset, size);
    for (uint64_t i = 0; i < blocks; ++i) {
        uint8_t a, b;
        if (!cursor.Byte(&a) || !cursor.Byte(&b) || (b & 0xFC) == 0x84)
            return false;
        if (format.coding == FrameCoding::kVideo1Palette) {
            // Two colours, eight colours, or one in the code itself.
            uint32_t colours = b < 0x80 ? 2 : b >= 0x90 ? 8 : 0;
            if (!cursor.Skip(colours))
                return false;
        } else if (b < 0x80) {
            // Two 16-bit colours; a first one with its top bit set is the
            // first of eight.
            uint8_t low, high;
            if (!cursor.Byte(&low) || !cursor.Byte(&high) || !cursor.Skip(2))
                return false;
            if ((high & 0x80) && !cursor.Skip(12))
                return false;
        }
    }
    return true;
}

// Mirrors MSRLE32_DecompressRLE8 and _RLE4 (msrle32.c): encoded runs
// (count, colour), escapes 0 (end of line), 1 (end of picture), 2 (delta)
// and 3..255 (that many pixels written out, padded to a 16-bit word).
bool RleFrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    if (format.width == 0 || format.height == 0)
        return false;
    bool nibbles = format.coding == FrameCoding::kRle4;
    FrameCursor cursor(source, offset, size);
    uint32_t row = 0, x = 0;
    // Every code takes two bytes of the cursor, which ends at its limit.
    for (;;) {
        uint8_t count, code;
        if (!cursor.Byte(&count) || !cursor.Byte(&code))
            return false;
        if (count != 0) {
            x += count;
            if (x > format.width)
                return false;
            continue;
        }
        switch (code) {
        case 0:
            if (x != format.width)
                return false;
            x = 0;
            if (++row == format.height)
                return true;
            break;
        case 1:
            return row + 1 == format.height && x == format.width;
        case 2:
            return false;
        default: {
            x += code;
            if (x > format.width)
                return false;
            uint32_t bytes = nibbles ? (code + 1u) / 2 : code;
            if (!cursor.Skip(bytes + (bytes & 1)))
                return false;
        }
        }
    }
}

}  // namespace

FrameFormat FrameFormatOf(const uint8_t* format, uint32_t format_bytes)
{
    FrameFormat facts = {FrameCoding::kUnknown, 0, 0};
    if (format_bytes < kBitmapInfoHeaderBytes)
        return facts;
    int32_t width = int32_t(Le32(format + 4)), height = int32_t(Le32(format + 8));
    facts.width = width < 0 ? 0 : uint32_t(width);
    facts.height = height < 0 ? 0u - uint32_t(height) : uint32_t(height);
    uint16_t bit_count = Le16(format + 14);
    uint32_t compression = Le32(format + 16);
    switch (UpperFourCC(compression)) {
    case kBiRgb:
    case kBiBitfields:
        facts.coding = FrameCoding::kUncompressed;
        break;
    case kBiRle8:
        facts.coding = bit_count == 8 ? FrameCoding::kRle8 : FrameCoding::kUnknown;
        break;
    case kBiRle4:
        facts.coding = bit_count == 4 ? FrameCoding::kRle4 : FrameCoding::kUnknown;
        break;
    case MakeFourCC('C', 'V', 'I', 'D'):
        facts.coding = FrameCoding::kCinepak;
        break;
    case MakeFourCC('C', 'R', 'A', 'M'):
    case MakeFourCC('M', 'S', 'V', 'C'):
    case MakeFourCC('W', 'H', 'A', 'M'):
        facts.coding = bit_count == 8    ? FrameCoding::kVideo1Palette
                       : bit_count == 16 ? FrameCoding::kVideo1Rgb
                                         : FrameCoding::kUnknown;
        break;
    default:
        break;
    }
    return facts;
}

bool FrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    switch (format.coding) {
    case FrameCoding::kUncompressed:
        return true;
    case FrameCoding::kCinepak:
        return CinepakFrameStandsAlone(format, source, offset, size);
    case FrameCoding::kVideo1Palette:
    case FrameCoding::kVideo1Rgb:
        return Video1FrameStandsAlone(format, source, offset, size);
    case FrameCoding::kRle8:
    case FrameCoding::kRle4:
        return RleFrameStandsAlone(format, source, offset, size);
    case FrameCoding::kUnknown:
        break;
    }
    return false;
}
