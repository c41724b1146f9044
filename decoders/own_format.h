#pragma once

#include <stdint.h>

#include "riff/clip_structure.h"
#include "riff/video_codecs.h"

// A video stream's format as the plug-in's own decoders take it, checked
// before libavcodec sees any of it.

// Extradata beyond this is no codec's (avcC, VOLs, Huffman tables and
// colour tables are all far smaller); the walk keeps at most
// kMaxFormatBytes of a format anyway.
constexpr uint32_t kMaxOwnExtradataBytes = kMaxFormatBytes;

struct OwnFormat {
    VideoCodec codec = VideoCodec::kNone;
    int codec_id = 0;               // the AVCodecID of libavcodec's decoder
    uint32_t tag = 0;               // the codec_tag the decoder is given
    int32_t width = 0;
    int32_t rows = 0;               // |biHeight|
    uint16_t bit_count = 0;
    const uint8_t* extradata = nullptr;  // the format's bytes after its 40-byte header
    uint32_t extradata_bytes = 0;
    const uint8_t* colours = nullptr;    // a palette coding's colour table, after biSize
    uint32_t colour_count = 0;
};

// Reads and checks the format of a video stream: a sane BITMAPINFOHEADER
// (riff/bitmap_format.h, the rule the platform's codecs are held to, with
// the colour table asked of the codings that draw with one: 8 bits a pixel
// is grey or YUV to the others), a coding that maps to a decoder this
// libavcodec has, extradata within the format. As ffmpeg's AVI reader (avidec.c), biCompression names the
// coding and the tag; strh fccHandler only turns an MPEG-4 stream's tag to
// 'XVID'. False when the plug-in's decoders do not take the stream.
bool ReadOwnFormat(const ClipStream& stream, OwnFormat* out);

// The largest chunk a decode reads for one frame of `format`: twice the
// picture at 32 bits a pixel and 1 MB over, within the 1 GB frame bound.
uint32_t MaxOwnChunkBytes(const OwnFormat& format);
