#pragma once

#include <stdint.h>

#include "riff/growable_array.h"

// The format the platform's reader is handed for a video stream whose
// frames are their bits. Its getter passes BI_RGB frames through as they
// are and hands anything else to whatever codec takes it (BI_BITFIELDS goes
// to the RLE decoder, which makes garbage of it), so bits that BI_RGB can
// describe are described so: 15 bits (5-5-5, as older writers marked them)
// as 16; BI_BITFIELDS with the masks of 5-5-5 at 16 bits or of 8-8-8 at 32
// as BI_RGB of that depth; 5-6-5 as BI_RGB 16, whose bits the plug-in then
// turns into 5-5-5 for the host. Other masks and depths are refused.
enum class PassThrough {
    kCompressed,    // not uncompressed, or no BITMAPINFOHEADER: left as it is
    kDirect,        // BI_RGB (written so, or rewritten): the bits are the picture
    kRgb565,        // rewritten as BI_RGB 16; the bits are 5-6-5
    kRefused,       // BI_BITFIELDS that no BI_RGB layout describes
};

// Rewrites a video stream's format (strf) in place as above: a rewritten
// one is a 40-byte BITMAPINFOHEADER whose biSizeImage is that of the bits.
// A format already rewritten stays as it is, and then tells kDirect: only
// the file's own format tells 5-6-5.
PassThrough RewritePassThroughFormat(GrowableArray<uint8_t>* format);

// Turns 5-6-5 pixels into 5-5-5 in place: `bytes` bytes, two a pixel.
void Rgb565ToRgb555(uint8_t* bits, uint32_t bytes);
