#include "counting_codec.h"

#include <windows.h>
#include <vfw.h>

namespace {

const DWORD kHandler = mmioFOURCC('R', 'L', 'E', ' ');
// The red byte of every pixel the codec draws: a picture of its own.
constexpr BYTE kMark = 0x5A;

// One opened instance: the frames handed to it since ICM_DECOMPRESS_BEGIN.
struct Instance {
    DWORD counted;
};

DWORD Stride24(LONG width) { return (DWORD(width) * 24 + 31) / 32 * 4; }
LONG Rows(LONG height) { return height < 0 ? -height : height; }

bool TakesInput(const BITMAPINFOHEADER* in) { return in && in->biCompression == BI_RLE8 && in->biBitCount == 8; }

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

LRESULT Decompress(Instance* instance, const ICDECOMPRESS* request)
{
    if (!instance || !request || !TakesInput(request->lpbiInput) || !request->lpbiOutput)
        return ICERR_BADPARAM;
    ++instance->counted;
    const BITMAPINFOHEADER* out = request->lpbiOutput;
    BYTE* bits = static_cast<BYTE*>(request->lpOutput);
    DWORD stride = Stride24(out->biWidth);
    for (LONG y = 0; y < Rows(out->biHeight); ++y) {
        for (LONG x = 0; x < out->biWidth; ++x) {
            BYTE* pixel = bits + stride * DWORD(y) + 3 * DWORD(x);
            pixel[0] = BYTE(instance->counted);
            pixel[1] = BYTE(instance->counted >> 8);
            pixel[2] = kMark;
        }
    }
    return ICERR_OK;
}

LRESULT WINAPI CountingDriverProc(DWORD_PTR id, HDRVR, UINT message, LPARAM param1, LPARAM param2)
{
    Instance* instance = reinterpret_cast<Instance*>(id);
    switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
        return 1;
    case DRV_OPEN: {
        ICOPEN* open = reinterpret_cast<ICOPEN*>(param2);
        if (open && open->fccType != ICTYPE_VIDEO)
            return 0;
        Instance* opened = static_cast<Instance*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Instance)));
        if (open)
            open->dwError = opened ? ICERR_OK : ICERR_MEMORY;
        return reinterpret_cast<LRESULT>(opened);
    }
    case DRV_CLOSE:
        if (instance)
            HeapFree(GetProcessHeap(), 0, instance);
        return 1;
    case ICM_DECOMPRESS_QUERY:
        return Query(reinterpret_cast<const BITMAPINFOHEADER*>(param1),
                     reinterpret_cast<const BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS_GET_FORMAT:
        return GetFormat(reinterpret_cast<const BITMAPINFOHEADER*>(param1),
                         reinterpret_cast<BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS_BEGIN:
        if (instance)
            instance->counted = 0;
        return Query(reinterpret_cast<const BITMAPINFOHEADER*>(param1),
                     reinterpret_cast<const BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS:
        return Decompress(instance, reinterpret_cast<const ICDECOMPRESS*>(param1));
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    default:
        return message < DRV_USER ? 0 : ICERR_UNSUPPORTED;
    }
}

}  // namespace

bool InstallCountingCodec()
{
    return ICInstall(ICTYPE_VIDEO, kHandler, reinterpret_cast<LPARAM>(CountingDriverProc), nullptr,
                     ICINSTALL_FUNCTION) != FALSE;
}

void RemoveCountingCodec() { ICRemove(ICTYPE_VIDEO, kHandler, 0); }

long FramesCounted(const std::vector<uint8_t>& bgr)
{
    if (bgr.size() < 3 || bgr[2] != kMark)
        return -1;
    return long(bgr[0]) | long(bgr[1]) << 8;
}
