// A Video for Windows decompressor that misbehaves on purpose, so that tests
// can show that the plug-in survives codecs that hang or fault. What it
// does depends on the FourCC it is opened for (bad_codec_fourcc.h); it takes
// only input whose biCompression is that FourCC and gives 24-bit BI_RGB output.
// Install it only inside the process that tests it: for plain uncompressed
// clips the system asks every installed codec.

#include <windows.h>
#include <vfw.h>

#include "bad_codec_fourcc.h"

namespace {

// Messages this DLL has been sent about a format, and the decodes among
// them, for tests that show a clip was refused without the codec being asked.
volatile LONG g_format_messages;
volatile LONG g_decodes;

// The state of one opened instance: the FourCC it was opened for.
struct CodecInstance {
    DWORD fourcc;
};

DWORD UpperFourCC(DWORD code)
{
    DWORD upper = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE c = BYTE(code >> (8 * i));
        if (c >= 'a' && c <= 'z')
            c = BYTE(c - 'a' + 'A');
        upper |= DWORD(c) << (8 * i);
    }
    return upper;
}

bool IsKnownFourCC(DWORD code)
{
    return code == bad_codec::kHang || code == bad_codec::kHangOnOpen || code == bad_codec::kFault ||
           code == bad_codec::kFaultOnOpen || code == bad_codec::kCopy || code == bad_codec::kFaultAfterFirst ||
           code == bad_codec::kFaultInHeap || code == bad_codec::kFaultInHeapAfterFirst ||
           code == bad_codec::kFaultUnderLoaderLock || code == bad_codec::kHangAllocating;
}

// The FourCC that decides the behaviour for this input, or 0 when the input
// is not for this instance.
DWORD BehaviourFor(const CodecInstance* instance, const BITMAPINFOHEADER* in)
{
    if (!in)
        return 0;
    DWORD code = UpperFourCC(in->biCompression);
    if (!IsKnownFourCC(code))
        return 0;
    if (instance && instance->fourcc && UpperFourCC(instance->fourcc) != code)
        return 0;
    return code;
}

DWORD Stride24(LONG width)
{
    return (DWORD(width) * 24 + 31) / 32 * 4;
}

LONG AbsHeight(LONG height)
{
    return height < 0 ? -height : height;
}

bool IsMatchingOutput(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
{
    return out->biCompression == BI_RGB && out->biBitCount == 24 && out->biWidth == in->biWidth &&
           AbsHeight(out->biHeight) == AbsHeight(in->biHeight);
}

// Writes through a pointer whose null value the compiler cannot see, so the
// store stays and raises an access violation.
void RaiseAccessViolation()
{
    static int* volatile target = nullptr;
    *static_cast<volatile int*>(target) = 1;
}

// A stray write into a heap block's header, as a codec that overruns the
// block before makes: Wine's header (size, flags, tail, base offset, type)
// then says the block before is free, and the four bytes in front of the
// header, the link to that free block, point nowhere. The free follows them.
// Blocks of 40 KB: above the sizes that a low-fragmentation front end
// (Wine 10's) frees without the heap's lock, below those of their own. The
// link is written into the end of a block of the codec's own that lies
// right in front (tried a few times), never into someone else's.
void FaultInsideHeapFree()
{
    constexpr SIZE_T kBlockBytes = 40960;
    constexpr SIZE_T kHeaderBytes = 8;
    HANDLE heap = GetProcessHeap();
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The block in front is never freed: its end holds the link.
        BYTE* front = static_cast<BYTE*>(HeapAlloc(heap, 0, kBlockBytes));
        BYTE* block = static_cast<BYTE*>(HeapAlloc(heap, 0, kBlockBytes));
        if (!front || !block)
            return;
        if (block != front + kBlockBytes + kHeaderBytes) {
            HeapFree(heap, 0, block);
            continue;
        }
        block[-6] |= 0x02;
        *reinterpret_cast<void**>(block - 12) = reinterpret_cast<void*>(0x10);
        HeapFree(heap, 0, block);
        return;
    }
}

void FaultUnderLoaderLock()
{
    typedef LONG(WINAPI * LockLoader)(ULONG, ULONG*, ULONG_PTR*);
    LockLoader lock = reinterpret_cast<LockLoader>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrLockLoaderLock")));
    ULONG_PTR cookie = 0;
    if (lock)
        lock(0, nullptr, &cookie);
    RaiseAccessViolation();
}

// Whether the frame's first row (in storage order) holds a non-zero byte
// among its first 32 pixels: frame 0 of the tests' writer does not.
bool FirstRowLit(const ICDECOMPRESS* request)
{
    const BYTE* first_row = static_cast<const BYTE*>(request->lpInput);
    DWORD width = DWORD(request->lpbiInput->biWidth);
    for (DWORD i = 0; i < 3 * (width < 32 ? width : 32); ++i)
        if (first_row[i] != 0)
            return true;
    return false;
}

LRESULT DecompressQuery(const CodecInstance* instance, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
{
    DWORD behaviour = BehaviourFor(instance, in);
    if (!behaviour)
        return ICERR_BADFORMAT;
    if (behaviour == bad_codec::kFaultOnOpen)
        RaiseAccessViolation();
    if (behaviour == bad_codec::kHangOnOpen)
        for (;;)
            Sleep(100);
    if (out && !IsMatchingOutput(in, out))
        return ICERR_BADFORMAT;
    return ICERR_OK;
}

LRESULT DecompressGetFormat(const CodecInstance* instance, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out)
{
    if (!BehaviourFor(instance, in))
        return ICERR_BADFORMAT;
    if (!out)
        return sizeof(BITMAPINFOHEADER);
    ZeroMemory(out, sizeof(*out));
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biWidth = in->biWidth;
    out->biHeight = AbsHeight(in->biHeight);
    out->biPlanes = 1;
    out->biBitCount = 24;
    out->biCompression = BI_RGB;
    out->biSizeImage = Stride24(in->biWidth) * DWORD(out->biHeight);
    return ICERR_OK;
}

LRESULT Decompress(const CodecInstance* instance, const ICDECOMPRESS* request)
{
    if (!request)
        return ICERR_BADPARAM;
    switch (BehaviourFor(instance, request->lpbiInput)) {
    case bad_codec::kHang:
        for (;;)
            Sleep(100);
    case bad_codec::kFault:
        RaiseAccessViolation();
        return ICERR_ERROR;
    case bad_codec::kFaultInHeap:
        FaultInsideHeapFree();
        RaiseAccessViolation();
        return ICERR_ERROR;
    case bad_codec::kFaultUnderLoaderLock:
        FaultUnderLoaderLock();
        return ICERR_ERROR;
    case bad_codec::kHangAllocating:
        for (;;)
            HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 256));
    case bad_codec::kFaultInHeapAfterFirst:
        if (FirstRowLit(request)) {
            FaultInsideHeapFree();
            RaiseAccessViolation();
        }
        [[fallthrough]];
    case bad_codec::kFaultAfterFirst:
        if (FirstRowLit(request))
            RaiseAccessViolation();
        [[fallthrough]];
    case bad_codec::kCopy: {
        const BITMAPINFOHEADER* in = request->lpbiInput;
        const BITMAPINFOHEADER* out = request->lpbiOutput;
        if (in->biBitCount != 24 || !IsMatchingOutput(in, out))
            return ICERR_BADFORMAT;
        CopyMemory(request->lpOutput, request->lpInput, Stride24(out->biWidth) * DWORD(AbsHeight(out->biHeight)));
        return ICERR_OK;
    }
    case 0:
        return ICERR_BADFORMAT;
    }
    return ICERR_ERROR;
}

LRESULT GetInfo(const CodecInstance* instance, ICINFO* info, DWORD size)
{
    if (!info)
        return sizeof(ICINFO);
    if (size < sizeof(ICINFO))
        return 0;
    ZeroMemory(info, sizeof(*info));
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = instance ? instance->fourcc : 0;
    info->dwVersion = 1;
    info->dwVersionICM = ICVERSION;
    lstrcpyW(info->szName, L"BadCodec");
    lstrcpyW(info->szDescription, L"Misbehaving test decompressor");
    return sizeof(ICINFO);
}

}  // namespace

extern "C" LONG WINAPI FormatMessagesSeen() { return g_format_messages; }
extern "C" LONG WINAPI DecodesSeen() { return g_decodes; }

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT message, LPARAM param1, LPARAM param2)
{
    CodecInstance* instance = reinterpret_cast<CodecInstance*>(driver_id);
    if (message >= ICM_DECOMPRESS_GET_FORMAT && message <= ICM_DECOMPRESS_END)
        InterlockedIncrement(&g_format_messages);
    if (message == ICM_DECOMPRESS)
        InterlockedIncrement(&g_decodes);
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
        CodecInstance* opened = static_cast<CodecInstance*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CodecInstance)));
        if (!opened)
            return 0;
        opened->fourcc = open ? open->fccHandler : 0;
        if (open)
            open->dwError = ICERR_OK;
        return reinterpret_cast<LRESULT>(opened);
    }
    case DRV_CLOSE:
        if (instance)
            HeapFree(GetProcessHeap(), 0, instance);
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    case ICM_GETINFO:
        return GetInfo(instance, reinterpret_cast<ICINFO*>(param1), DWORD(param2));
    case ICM_DECOMPRESS_QUERY:
        return DecompressQuery(instance, reinterpret_cast<const BITMAPINFOHEADER*>(param1),
                               reinterpret_cast<const BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS_GET_FORMAT:
        return DecompressGetFormat(instance, reinterpret_cast<const BITMAPINFOHEADER*>(param1),
                                   reinterpret_cast<BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS_BEGIN:
        return DecompressQuery(instance, reinterpret_cast<const BITMAPINFOHEADER*>(param1),
                               reinterpret_cast<const BITMAPINFOHEADER*>(param2));
    case ICM_DECOMPRESS:
        return Decompress(instance, reinterpret_cast<const ICDECOMPRESS*>(param1));
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    }
    if (message < DRV_USER)
        return DefDriverProc(driver_id, driver, message, param1, param2);
    return ICERR_UNSUPPORTED;
}
