/*
 * Checks a stream's bitmap header and gathers from it what libavcodec needs: decoder id, tag,
 * size, depth, extradata and colour table. The header is validated before its fields are read, and
 * a coding without an available decoder is refused. The result points into the stream's format
 * bytes instead of copying them, so it must not outlive them. The chunk limit is worked out from
 * the same size fields.
 */
#include "decoders/own_format.h"

#include "decoders/av_owners.h"
#include "riff/bitmap_format.h"
#include "riff/fourcc.h"
#include "riff/little_endian.h"

namespace {

constexpr uint32_t kStreamHandlerOffset = 4;   // strh fccHandler
constexpr uint32_t kChunkSlackBytes = 1u << 20;

// A coding without a case falls out of the switch to AV_CODEC_ID_NONE, which ReadOwnFormat
// refuses. A new coding therefore needs its line here before it can be decoded.
AVCodecID CodecIdOf(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::kMjpeg: return AV_CODEC_ID_MJPEG;
    case VideoCodec::kMpeg4: return AV_CODEC_ID_MPEG4;
    case VideoCodec::kMsMpeg4v1: return AV_CODEC_ID_MSMPEG4V1;
    case VideoCodec::kMsMpeg4v2: return AV_CODEC_ID_MSMPEG4V2;
    case VideoCodec::kMsMpeg4v3: return AV_CODEC_ID_MSMPEG4V3;
    case VideoCodec::kH264: return AV_CODEC_ID_H264;
    case VideoCodec::kH263: return AV_CODEC_ID_H263;
    case VideoCodec::kH263Intel: return AV_CODEC_ID_H263I;
    case VideoCodec::kDv: return AV_CODEC_ID_DVVIDEO;
    case VideoCodec::kHuffyuv: return AV_CODEC_ID_HUFFYUV;
    case VideoCodec::kFfvhuff: return AV_CODEC_ID_FFVHUFF;
    case VideoCodec::kFfv1: return AV_CODEC_ID_FFV1;
    case VideoCodec::kUtVideo: return AV_CODEC_ID_UTVIDEO;
    case VideoCodec::kMagicYuv: return AV_CODEC_ID_MAGICYUV;
    case VideoCodec::kLagarith: return AV_CODEC_ID_LAGARITH;
    case VideoCodec::kZmbv: return AV_CODEC_ID_ZMBV;
    case VideoCodec::kLclZlib: return AV_CODEC_ID_ZLIB;
    case VideoCodec::kLclMszh: return AV_CODEC_ID_MSZH;
    case VideoCodec::kCamStudio: return AV_CODEC_ID_CSCD;
    case VideoCodec::kFraps: return AV_CODEC_ID_FRAPS;
    case VideoCodec::kPng: return AV_CODEC_ID_PNG;
    case VideoCodec::kTscc: return AV_CODEC_ID_TSCC;
    case VideoCodec::kTscc2: return AV_CODEC_ID_TSCC2;
    case VideoCodec::kVmnc: return AV_CODEC_ID_VMNC;
    case VideoCodec::kVp3: return AV_CODEC_ID_VP3;
    case VideoCodec::kVp8: return AV_CODEC_ID_VP8;
    case VideoCodec::kIndeo3: return AV_CODEC_ID_INDEO3;
    case VideoCodec::kIndeo4: return AV_CODEC_ID_INDEO4;
    case VideoCodec::kIndeo5: return AV_CODEC_ID_INDEO5;
    case VideoCodec::kCineform: return AV_CODEC_ID_CFHD;
    case VideoCodec::kWmv1: return AV_CODEC_ID_WMV1;
    case VideoCodec::kWmv2: return AV_CODEC_ID_WMV2;
    case VideoCodec::kMpeg1: return AV_CODEC_ID_MPEG1VIDEO;
    case VideoCodec::kMpeg2: return AV_CODEC_ID_MPEG2VIDEO;
    case VideoCodec::kRawVideo: return AV_CODEC_ID_RAWVIDEO;
    case VideoCodec::kCinepak: return AV_CODEC_ID_CINEPAK;
    case VideoCodec::kVideo1: return AV_CODEC_ID_MSVIDEO1;
    case VideoCodec::kRle: return AV_CODEC_ID_MSRLE;
    case VideoCodec::kNone: break;
    }
    return AV_CODEC_ID_NONE;
}

// Codings whose pictures of 8 bits or fewer index a colour table that
// ffmpeg's AVI reader hands over with the first packet.
bool DrawsWithPalette(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::kRle:
    case VideoCodec::kVideo1:
    case VideoCodec::kTscc:
    case VideoCodec::kCinepak:
    case VideoCodec::kCamStudio:
        return true;
    // Raw video lands here too, so at 8 bits it neither needs a colour table nor has one handed
    // over.
    default:
        return false;
    }
}

}  // namespace

// `out` is written only on success; a refused stream leaves it as it was.
bool ReadOwnFormat(const ClipStream& stream, OwnFormat* out)
{
    const uint8_t* format = stream.format.begin();
    uint32_t format_bytes = stream.format.Count();
    // This has to come first: the fixed offsets read below rely on a whole header being there.
    if (!stream.IsVideo() || !IsSaneBitmapHeader(format, format_bytes))
        return false;
    OwnFormat facts;
    facts.codec = StreamVideoCodec(format, format_bytes);
    bool palette = DrawsWithPalette(facts.codec) && Le16(format + 14) <= 8;
    if (palette && !HoldsColourTable(format, format_bytes))
        return false;
    // A known coding may still have no decoder in the libavcodec that is linked, so both are
    // asked.
    AVCodecID id = CodecIdOf(facts.codec);
    if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id))
        return false;
    facts.codec_id = id;
    facts.tag = Le32(format + 16);
    // The MPEG-4 decoder adapts to the encoder by this tag, so a handler of XVID overrides
    // whatever biCompression says.
    if (facts.codec == VideoCodec::kMpeg4 &&
        Le32(stream.header + kStreamHandlerOffset) == MakeFourCC('X', 'V', 'I', 'D'))
        facts.tag = MakeFourCC('X', 'V', 'I', 'D');
    facts.width = int32_t(Le32(format + 4));
    int32_t height = int32_t(Le32(format + 8));
    // A negative height marks a top-down picture; only the number of rows is kept, so -480 gives
    // 480.
    facts.rows = height < 0 ? -height : height;
    facts.bit_count = Le16(format + 14);
    if (format_bytes > kBitmapInfoHeaderBytes) {
        // Starts at byte 40 even where biSize is larger, so the extradata also covers a longer
        // header's extra fields and the colour table.
        facts.extradata = format + kBitmapInfoHeaderBytes;
        facts.extradata_bytes = format_bytes - kBitmapInfoHeaderBytes;
        if (facts.extradata_bytes > kMaxOwnExtradataBytes)
            return false;
    }
    // A depth of 0 passes the test for 8 bits or fewer but gets no table, as it gives no number of
    // colours.
    if (palette && facts.bit_count > 0) {
        // HoldsColourTable has checked that the table lies in the format.
        uint32_t header_bytes = Le32(format);
        uint32_t used = Le32(format + 32);
        // A biClrUsed of zero means the full table for the depth: 16 colours at 4 bits, 256 at 8.
        facts.colour_count = used != 0 ? used : 1u << facts.bit_count;
        // The table follows the header's stated size, not byte 40; the two agree only when biSize
        // is 40.
        facts.colours = format + header_bytes;
    }
    *out = facts;
    return true;
}

uint32_t MaxOwnChunkBytes(const OwnFormat& format)
{
    // Computed in 64 bits so that doubling cannot wrap. A 640x480 picture takes 1228800 bytes at
    // 32 bits, so the limit is 2457600 + 1048576 = 3506176. The fixed slack matters most for tiny
    // pictures, whose headers can outweigh their pixels.
    uint64_t bytes = uint64_t(BitmapImageBytes(format.width, format.rows, 32)) * 2 + kChunkSlackBytes;
    // The cap also makes the narrowing to 32 bits lossless.
    return bytes > kMaxBitmapFrameBytes ? kMaxBitmapFrameBytes : uint32_t(bytes);
}
