#pragma once

#include <stdint.h>

#include "riff/picture_type.h"

// The picture coding type of an MPEG-1 or MPEG-2 video chunk (ISO/IEC
// 11172-2, 13818-2): the first picture header's, after any sequence and
// group of pictures headers in front of it, as ffmpeg's decoder reads it
// (libavcodec/mpeg12dec.c, mpeg1_decode_picture). kUnknown when the chunk
// holds no whole picture header.
PictureType MpegVideoPictureType(const uint8_t* data, uint32_t size);
