#pragma once

#include <stdint.h>

#include "riff/byte_source.h"

// Whether a frame decodes without the frame before it, told from its own
// bits, for the codecs whose bitstreams say so. Where a file's index does
// not speak for a chunk, this is how a page finds the key frame to decode
// from. A chunk is read from its start only until its answer is sure, and
// never more than kMaxKeyTestBytes of it: for Cinepak until a strip is
// inter-coded or leans on codebook entries the frame has not set, or else
// the whole frame; for Video 1 and RLE the codes until the whole picture is
// drawn or a code leaves pixels as they were; for MPEG-4 and H.264 the
// headers up to the first picture's, within kMaxHeaderPeekBytes.

// How a stream's frames are coded, as far as the key test tells them apart.
enum class FrameCoding {
    kUncompressed,      // BI_RGB, BI_BITFIELDS: every frame stands alone
    kCinepak,           // 'cvid'
    kVideo1Palette,     // Microsoft Video 1 ('CRAM', 'MSVC', 'WHAM') at 8 bits
    kVideo1Rgb,         // the same at 16 bits
    kRle8,              // BI_RLE8
    kRle4,              // BI_RLE4
    kIntraOnly,         // codings whose every frame stands alone (MJPEG, DV, raw YUV, ...)
    kMpeg4,             // MPEG-4 Part 2: a coded I-VOP
    kH264,              // an IDR access unit
    kMpegVideo,         // MPEG-1 and MPEG-2 video: an I-picture
    kZmbv,              // the frame's key flag (zmbv.c, ZMBV_KEYFRAME)
    kCamStudio,         // the same (cscd.c)
    kVp8,               // a key frame's tag and start code (vp8.c)
    kUnknown,           // no frame is known to stand alone
};

struct FrameFormat {
    FrameCoding coding;
    uint32_t width;
    uint32_t height;    // rows, whatever the sign of biHeight
    // H.264 whose extradata is an avcC record: the NAL length's bytes
    // (0: start codes). MPEG-4 whose extradata holds a VOL: the width of
    // its time increment (0: not known).
    uint8_t nal_length_bytes = 0;
    uint8_t vop_time_bits = 0;
};

// A frame that has not drawn its picture within this many bytes is not
// taken for a key frame: far more than any whole frame up to 2560x1440
// takes (Cinepak at most 4 bytes a 4x4 block besides its codebooks, Video 1
// at most 18 bytes a block, RLE8 written by real encoders about a byte a
// pixel).
constexpr uint32_t kMaxKeyTestBytes = 4u << 20;
// An MPEG-4 or H.264 chunk whose first picture header does not begin
// within this many bytes is not taken for a key frame: the headers in front
// of it (VOL and user data, parameter sets and SEI) are far smaller.
constexpr uint32_t kMaxHeaderPeekBytes = 16 * 1024;

// What a stream's format (strf: a BITMAPINFOHEADER) says of its frames.
// FourCCs are compared without regard to case, as the codecs are found.
FrameFormat FrameFormatOf(const uint8_t* format, uint32_t format_bytes);

// True when the `size` bytes at `offset` of `source` are a frame that draws
// the whole picture on its own:
// - Cinepak: 1 to 31 strips, every one intra-coded and covering its rows
//   from codebooks that the frame loads itself, as both the platform's
//   decoder and ffmpeg's read it (CinepakFrameStandsAlone);
// - Video 1: every 4x4 block coded, none a skip;
// - RLE: every row drawn to its last pixel, with no delta code, and the
//   picture ended;
// - uncompressed and intra-only codings: always;
// - MPEG-4 Part 2: its first VOP an I-VOP that is coded (after any VOL,
//   user data or group of VOPs in front of it);
// - H.264: its first slice an IDR slice;
// - MPEG-1 and MPEG-2 video: its first picture an I-picture;
// - ZMBV, CamStudio: the key flag of the frame's first byte;
// - VP8: a key frame's tag with its start code.
// False for a frame that needs the one before it, one cut short or damaged,
// and any other coding.
bool FrameStandsAlone(const FrameFormat& format, ByteSource& source, uint64_t offset, uint32_t size);
