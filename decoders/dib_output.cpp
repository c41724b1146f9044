/*
 * Turns a decoded frame into one malloc block, a 40-byte header followed by 24-bit pixels. The
 * size is checked first, then the scaler is set up, and only then is the block allocated and
 * filled. The caller frees the block with free; on failure it gets null and `*bytes` is left
 * untouched.
 */
#include "decoders/dib_output.h"

#include <stdlib.h>
#include <string.h>

#include "decoders/av_owners.h"
#include "riff/bitmap_format.h"
#include "riff/little_endian.h"

namespace {

void WriteHeader(uint8_t* header, int32_t width, int32_t rows, uint32_t bits_bytes)
{
    memset(header, 0, kBitmapInfoHeaderBytes);
    Put32(header, kBitmapInfoHeaderBytes);
    Put32(header + 4, uint32_t(width));
    // A positive height marks the rows as bottom-up, so it must agree with the negative stride
    // used for scaling.
    Put32(header + 8, uint32_t(rows));
    Put16(header + 12, 1);               // planes
    Put16(header + 14, 24);              // bits a pixel; biCompression 0 (BI_RGB)
    Put32(header + 20, bits_bytes);
}

}  // namespace

uint8_t* ConvertToDib(const AVFrame& frame, int32_t width, int32_t rows, uint32_t* bytes)
{
    uint32_t bits_bytes = BitmapImageBytes(width, rows, 24);
    if (bits_bytes == 0 || bits_bytes > kMaxBitmapFrameBytes || frame.width <= 0 || frame.height <= 0)
        return nullptr;
    ScalerOwner scaler(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), width, rows,
                                      AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return nullptr;
    uint8_t* dib = static_cast<uint8_t*>(malloc(size_t(kBitmapInfoHeaderBytes) + bits_bytes));
    if (!dib)
        return nullptr;
    WriteHeader(dib, width, rows, bits_bytes);
    // The DIB's rows run bottom first: the scaler writes from the last row
    // up, with a negative stride; the padding of each row is cleared.
    int stride = int(bits_bytes / uint32_t(rows));
    uint8_t* bits = dib + kBitmapInfoHeaderBytes;
    memset(bits, 0, bits_bytes);
    // Points at the top picture row, stored last: with width 5 and 4 rows, the stride is 16 (15
    // rounded up to 4) and this is offset 48.
    uint8_t* planes[4] = {bits + size_t(stride) * size_t(rows - 1), nullptr, nullptr, nullptr};
    int strides[4] = {-stride, 0, 0, 0};
    int written = sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    // A short or negative count means an incomplete picture; the raw block has no owner, so it is
    // freed here.
    if (written != rows) {
        free(dib);
        return nullptr;
    }
    *bytes = kBitmapInfoHeaderBytes + bits_bytes;
    return dib;
}
