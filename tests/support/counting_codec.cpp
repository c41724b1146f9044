/*
 * Acts as a Video for Windows decompressor that draws a frame count instead of the picture.
 * CountingDriverProc receives the driver messages: a begin sets the shared count to zero, and each
 * accepted decode raises it and paints it into every pixel. FramesCounted reads it back from the
 * first pixel.
 */
#include "counting_codec.h"

#include <windows.h>
#include <vfw.h>

namespace {

const DWORD kHandler = mmioFOURCC('R', 'L', 'E', ' ');
// The red byte of every pixel the codec draws: a picture of its own.
constexpr BYTE kMark = 0x5A;

// The frames handed to the codec since the last ICM_DECOMPRESS_BEGIN: the
// plug-in decodes one getter at a time, so one count serves every instance.
LONG g_counted = 0;

// Rows are padded to 4 bytes: a width of 5 needs 15 bytes and takes 16.
DWORD Stride24(LONG width) { return (DWORD(width) * 24 + 31) / 32 * 4; }
LONG Rows(LONG height) { return height < 0 ? -height : height; }

bool TakesInput(const BITMAPINFOHEADER* in) { return in && in->biCompression == BI_RLE8 && in->biBitCount == 8; }

// A null output asks about the input format alone. Heights are compared without their sign, so
// top-down and bottom-up pictures both pass.
LRESULT Query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
{
    if (!TakesInput(in))
        return ICERR_BADFORMAT;
    if (out && (out->biCompression != BI_RGB || out->biBitCount != 24 || out->biWidth != in->biWidth ||
                Rows(out->biHeight) != Rows(in->biHeight)))
        return ICERR_BADFORMAT;
    return ICERR_OK;
}

LRESULT GetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out)
{
    if (!TakesInput(in))
        return ICERR_BADFORMAT;
    // With no output to fill, the answer is the size the caller must provide.
    if (!out)
        return sizeof(BITMAPINFOHEADER);
    ZeroMemory(out, sizeof *out);
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biWidth = in->biWidth;
    out->biHeight = Rows(in->biHeight);
    out->biPlanes = 1;
    out->biBitCount = 24;
    out->biCompression = BI_RGB;
    out->biSizeImage = Stride24(in->biWidth) * DWORD(out->biHeight);
    return ICERR_OK;
}

LRESULT Decompress(const ICDECOMPRESS* request)
{
    if (!request || !TakesInput(request->lpbiInput) || !request->lpbiOutput)
        return ICERR_BADPARAM;
    // The increment returns the new value, so the first frame after a begin is marked 1, not 0.
    DWORD counted = DWORD(InterlockedIncrement(&g_counted));
    const BITMAPINFOHEADER* out = request->lpbiOutput;
    BYTE* bits = static_cast<BYTE*>(request->lpOutput);
    DWORD stride = Stride24(out->biWidth);
    for (LONG y = 0; y < Rows(out->biHeight); ++y) {
        for (LONG x = 0; x < out->biWidth; ++x) {
            // All pixels are alike, so the row order of the output does not matter.
            BYTE* pixel = bits + stride * DWORD(y) + 3 * DWORD(x);
            pixel[0] = BYTE(counted);
            pixel[1] = BYTE(counted >> 8);
            pixel[2] = kMark;
        }
    }
    return ICERR_OK;
}

LRESULT WINAPI CountingDriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM param1, LPARAM param2)
{
    const BITMAPINFOHEADER* in = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
    switch (message) {
    case DRV_OPEN: {
        const ICOPEN* open = reinterpret_cast<const ICOPEN*>(param2);
        return !open || open->fccType == ICTYPE_VIDEO;  // the instance's id: no state of its own
    }
    case ICM_DECOMPRESS_QUERY:
        return Query(in, reinterpret_cast<const BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS_GET_FORMAT:
        return GetFormat(in, reinterpret_cast<BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS_BEGIN:
        // The count is reset even if the query below then refuses the formats.
        InterlockedExchange(&g_counted, 0);
        return Query(in, reinterpret_cast<const BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS:
        return Decompress(reinterpret_cast<const ICDECOMPRESS*>(param1));
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    default:
        // The driver messages (load, enable, close, free) succeed; other
        // codec messages are not supported.
        return message < DRV_USER ? 1 : ICERR_UNSUPPORTED;
    }
}

}  // namespace

bool InstallCountingCodec()
{
    return ICInstall(ICTYPE_VIDEO, kHandler, reinterpret_cast<LPARAM>(CountingDriverProc), nullptr,
                     ICINSTALL_FUNCTION) != FALSE;
}

void RemoveCountingCodec() { ICRemove(ICTYPE_VIDEO, kHandler, 0); }

// Blue holds the low byte and green the high one: 300 is stored as 44 and 1 and read as 44 + 256.
// Counts wrap at 65536.
long FramesCounted(const std::vector<uint8_t>& bgr)
{
    if (bgr.size() < 3 || bgr[2] != kMark)
        return -1;
    return long(bgr[0]) | long(bgr[1]) << 8;
}
