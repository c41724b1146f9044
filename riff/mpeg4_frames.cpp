#include "riff/mpeg4_frames.h"

#include <stdio.h>

#include "riff/bit_reader.h"

namespace {

constexpr uint8_t kVopStartCode = 0xB6;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kVisualObjectSequenceStartCode = 0xB0;
constexpr uint8_t kVolStartCodeFirst = 0x20;
constexpr uint8_t kVolStartCodeLast = 0x2F;
constexpr uint32_t kExtendedAspectRatio = 15;
constexpr uint32_t kGreyShape = 3;
constexpr uint32_t kRectangularShape = 0;
// decode_user_data reads at most 255 bytes of it.
constexpr uint32_t kMaxUserData = 255;

// The offset of the next start code's value byte (the byte after 00 00 01)
// at or past `from`, or `size`.
uint32_t NextStartCode(const uint8_t* data, uint32_t size, uint32_t from)
{
    for (uint32_t i = from; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i + 3;
    return size;
}

uint32_t Log2(uint32_t value)
{
    uint32_t log = 0;
    while (value >>= 1)
        ++log;
    return log;
}

// decode_vol_header as far as the time increment's width; a studio
// profile or a shape other than rectangular leaves the headers as they were.
void ReadVol(BitReader bits, Mpeg4Headers* headers)
{
    bits.Skip(1);                      // random_accessible_vol
    uint32_t object_type = bits.Bits(8);
    if (object_type == 14 || object_type == 15)  // studio profiles
        return;
    uint32_t verid = 1;
    if (bits.Bit()) {
        verid = bits.Bits(4);
        bits.Skip(3);
    }
    if (bits.Bits(4) == kExtendedAspectRatio)
        bits.Skip(16);
    if (bits.Bit()) {                  // vol_control_parameters
        bits.Skip(3);                  // chroma_format, low_delay
        if (bits.Bit())                // vbv parameters
            bits.Skip(79);
    }
    uint32_t shape = bits.Bits(2);
    if (shape == kGreyShape && verid != 1)
        bits.Skip(4);
    bits.Skip(1);                      // marker
    uint32_t resolution = bits.Bits(16);
    if (bits.Exhausted() || resolution == 0 || shape != kRectangularShape)
        return;
    uint32_t width = resolution > 1 ? Log2(resolution - 1) + 1 : 1;
    headers->time_increment_bits = uint8_t(width);
}

// decode_user_data's test for DivX's packed bitstream.
void ReadUserData(const uint8_t* data, uint32_t size, Mpeg4Headers* headers)
{
    char text[kMaxUserData + 1];
    uint32_t length = 0;
    while (length < kMaxUserData && length < size) {
        // The data ends where 23 zero bits begin (a start code); past the
        // end the decoder reads zeros.
        auto byte = [&](uint32_t i) { return i < size ? data[i] : uint8_t(0); };
        if (byte(length) == 0 && byte(length + 1) == 0 && byte(length + 2) < 2)
            break;
        text[length] = char(data[length]);
        ++length;
    }
    text[length] = 0;
    int version, build;
    char last = 0;
    int read = sscanf(text, "DivX%dBuild%d%c", &version, &build, &last);
    if (read < 2)
        read = sscanf(text, "DivX%db%d%c", &version, &build, &last);
    if (read >= 2)
        headers->packed = read == 3 && last == 'p';
}

// decode_vop_header up to vop_coded, with the decoder's guess of the time
// increment's width where its marker bit says the VOL's is wrong. With no
// VOL read the type is not told: the guess can take a not-coded VOP for a
// coded one (XviD's placeholders are not-coded I-VOPs).
PictureType ReadVop(BitReader bits, Mpeg4Headers* headers, uint8_t* coding_out)
{
    uint32_t coding = bits.Bits(2);
    *coding_out = uint8_t(coding);
    uint32_t width = headers->time_increment_bits;
    if (width == 0)
        return PictureType::kUnknown;
    while (bits.Bit() != 0 && !bits.Exhausted()) {
    }
    bits.Skip(1);                      // marker
    BitReader ahead = bits;
    if ((ahead.Bits(width + 1) & 1) == 0) {
        for (width = 1; width < 16; ++width) {
            BitReader look = bits;
            if (coding == 1 ? (look.Bits(width + 6) & 0x37) == 0x30 : (look.Bits(width + 5) & 0x1F) == 0x18)
                break;
        }
        headers->time_increment_bits = uint8_t(width);
    }
    bits.Skip(width + 1);              // vop_time_increment, marker
    uint32_t coded = bits.Bit();
    if (bits.Exhausted())
        return PictureType::kUnknown;
    if (!coded)
        return PictureType::kNotCoded;
    switch (coding) {
    case 0:
        return PictureType::kIntra;
    case 2:
        return PictureType::kBidirectional;
    default:
        return PictureType::kPredicted;
    }
}

}  // namespace

uint32_t ReadMpeg4Headers(const uint8_t* data, uint32_t size, Mpeg4Headers* headers)
{
    for (uint32_t at = NextStartCode(data, size, 0); at < size; at = NextStartCode(data, size, at)) {
        uint8_t code = data[at];
        ++at;
        if (code == kVopStartCode)
            return at - 4;
        if (code >= kVolStartCodeFirst && code <= kVolStartCodeLast)
            ReadVol(BitReader(data + at, size - at), headers);
        else if (code == kUserDataStartCode)
            ReadUserData(data + at, size - at, headers);
    }
    return size;
}

Mpeg4Vops ReadMpeg4Vops(const uint8_t* data, uint32_t size, Mpeg4Headers* headers, bool second)
{
    Mpeg4Vops vops;
    uint32_t first = NextStartCode(data, size, 0);
    vops.starts_sequence = first < size && data[first] == kVisualObjectSequenceStartCode;
    uint32_t at = ReadMpeg4Headers(data, size, headers);
    while (at < size && vops.count < 2) {
        uint32_t body = at + 4;
        vops.types[vops.count] = ReadVop(BitReader(data + body, size - body), headers, &vops.codings[vops.count]);
        ++vops.count;
        if (!second)
            break;
        // The next VOP, past any headers between the two.
        at = body < size ? ReadMpeg4Headers(data + body, size - body, headers) + body : size;
    }
    return vops;
}
