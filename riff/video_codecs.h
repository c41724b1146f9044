#pragma once

#include <stdint.h>

// Which coding a video stream's FourCC names, as ffmpeg's AVI reader finds
// it (libavformat/riff.c, ff_codec_bmp_tags): the codings the plug-in's own
// decoders cover and those the platform has. A tag is matched as it is
// first and then without regard to case, as ff_codec_get_id does.
enum class VideoCodec : uint8_t {
    kNone,        // a FourCC of none of these (BI_RGB and BI_BITFIELDS among them)
    kMjpeg,
    kMpeg4,       // MPEG-4 Part 2: XviD, DivX 4/5, FMP4 ...
    kMsMpeg4v1,
    kMsMpeg4v2,
    kMsMpeg4v3,   // DivX 3 among them
    kH264,
    kH263,
    kH263Intel,
    kDv,
    kHuffyuv,
    kFfvhuff,
    kFfv1,
    kUtVideo,
    kMagicYuv,
    kLagarith,
    kZmbv,
    kLclZlib,
    kLclMszh,
    kCamStudio,
    kFraps,
    kPng,
    kTscc,
    kTscc2,
    kVmnc,
    kVp3,
    kVp8,
    kIndeo3,
    kIndeo4,
    kIndeo5,
    kCineform,
    kWmv1,
    kWmv2,
    kMpeg1,
    kMpeg2,
    kRawVideo,    // YUV layouts, grey and RGB layouts named by a FourCC
    kCinepak,
    kVideo1,
    kRle,
};

// The coding a FourCC names.
VideoCodec VideoCodecOfTag(uint32_t tag);

// The coding of a video stream: its strf biCompression decides, as in
// ffmpeg's avi_read_header (libavformat/avidec.c), which reads the codec
// from the format and keeps strh fccHandler only as a hint for the
// decoder (an MPEG-4 stream whose handler is 'XVID' is decoded as XviD
// output). kNone for a format shorter than a BITMAPINFOHEADER.
VideoCodec StreamVideoCodec(const uint8_t* format, uint32_t format_bytes);

// Whether every frame of the coding decodes on its own (ffmpeg's codec
// descriptors say AV_CODEC_PROP_INTRA_ONLY, and PNG, whose every frame in
// AVI is a whole picture).
bool IsIntraOnly(VideoCodec codec);

// A short lower-case name of the coding ("h264", "mjpeg"), never null.
const char* VideoCodecName(VideoCodec codec);
