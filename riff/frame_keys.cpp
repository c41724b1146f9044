#include "riff/frame_keys.h"

#include "riff/cinepak_keys.h"
#include "riff/fourcc.h"
#include "riff/frame_cursor.h"
#include "riff/h264_frames.h"
#include "riff/little_endian.h"
#include "riff/mpeg4_frames.h"
#include "riff/mpeg_video_frames.h"
#include "riff/video_codecs.h"

namespace {

constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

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

// A chunk's first bytes, at most kMaxHeaderPeekBytes of them.
struct ChunkHead {
    uint8_t bytes[kMaxHeaderPeekBytes];
    uint32_t size;
};

bool ReadChunkHead(ByteSource& source, uint64_t offset, uint32_t size, ChunkHead* head)
{
    uint32_t want = size < kMaxHeaderPeekBytes ? size : kMaxHeaderPeekBytes;
    head->size = source.Read(offset, head->bytes, want);
    return want > 0 && head->size == want;
}

bool Mpeg4FrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    ChunkHead head;
    if (!ReadChunkHead(source, offset, size, &head))
        return false;
    Mpeg4Headers headers;
    headers.time_increment_bits = format.vop_time_bits;
    Mpeg4Vops vops = ReadMpeg4Vops(head.bytes, head.size, &headers, false);
    return vops.count > 0 && vops.types[0] == PictureType::kIntra;
}

bool H264FrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    ChunkHead head;
    return ReadChunkHead(source, offset, size, &head) &&
           H264ChunkIsIdr(head.bytes, head.size, format.nal_length_bytes);
}

bool MpegVideoFrameStandsAlone(ByteSource& source, uint64_t offset, uint32_t size)
{
    ChunkHead head;
    return ReadChunkHead(source, offset, size, &head) &&
           MpegVideoPictureType(head.bytes, head.size) == PictureType::kIntra;
}

// ZMBV and CamStudio: bit 0 of the first byte marks a key frame.
bool FlaggedFrameStandsAlone(ByteSource& source, uint64_t offset, uint32_t size)
{
    uint8_t flags;
    return size > 0 && source.Read(offset, &flags, 1) == 1 && (flags & 1) != 0;
}

// vp8_decode_frame_header: a key frame's tag has bit 0 clear and is
// followed by the start code 9D 01 2A.
bool Vp8FrameStandsAlone(ByteSource& source, uint64_t offset, uint32_t size)
{
    uint8_t tag[6];
    return size >= sizeof tag && source.Read(offset, tag, sizeof tag) == sizeof tag && (tag[0] & 1) == 0 &&
           tag[3] == 0x9D && tag[4] == 0x01 && tag[5] == 0x2A;
}

FrameCoding CodingOfOwnCodec(VideoCodec codec)
{
    if (IsIntraOnly(codec))
        return FrameCoding::kIntraOnly;
    switch (codec) {
    case VideoCodec::kMpeg4:
        return FrameCoding::kMpeg4;
    case VideoCodec::kH264:
        return FrameCoding::kH264;
    case VideoCodec::kMpeg1:
    case VideoCodec::kMpeg2:
        return FrameCoding::kMpegVideo;
    case VideoCodec::kZmbv:
        return FrameCoding::kZmbv;
    case VideoCodec::kCamStudio:
        return FrameCoding::kCamStudio;
    case VideoCodec::kVp8:
        return FrameCoding::kVp8;
    default:
        return FrameCoding::kUnknown;
    }
}

// What the extradata after the 40-byte header says, where the key test
// needs it.
void ReadExtradataFacts(const uint8_t* format, uint32_t format_bytes, FrameFormat* facts)
{
    const uint8_t* extradata = format + kBitmapInfoHeaderBytes;
    uint32_t extradata_bytes = format_bytes - kBitmapInfoHeaderBytes;
    if (facts->coding == FrameCoding::kMpeg4) {
        Mpeg4Headers headers;
        ReadMpeg4Headers(extradata, extradata_bytes, &headers);
        facts->vop_time_bits = headers.time_increment_bits;
    } else if (facts->coding == FrameCoding::kH264) {
        // Only the framing is needed here; the parameter sets are not kept.
        if (extradata_bytes >= 7 && extradata[0] == 1 && (extradata[4] & 3) != 2)
            facts->nal_length_bytes = uint8_t((extradata[4] & 3) + 1);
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
        facts.coding = CodingOfOwnCodec(StreamVideoCodec(format, format_bytes));
        ReadExtradataFacts(format, format_bytes, &facts);
        break;
    }
    return facts;
}

bool FrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size)
{
    switch (format.coding) {
    case FrameCoding::kUncompressed:
    case FrameCoding::kIntraOnly:
        return true;
    case FrameCoding::kMpeg4:
        return Mpeg4FrameStandsAlone(format, source, offset, size);
    case FrameCoding::kH264:
        return H264FrameStandsAlone(format, source, offset, size);
    case FrameCoding::kMpegVideo:
        return MpegVideoFrameStandsAlone(source, offset, size);
    case FrameCoding::kZmbv:
    case FrameCoding::kCamStudio:
        return FlaggedFrameStandsAlone(source, offset, size);
    case FrameCoding::kVp8:
        return Vp8FrameStandsAlone(source, offset, size);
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
