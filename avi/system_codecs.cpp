#include "avi/system_codecs.h"

#include "riff/fourcc.h"

namespace {

// Keys and faulted codecs remembered; a key past the table is located
// afresh at each operation and decodes exclusively, and nothing is kept
// for it.
constexpr LONG kCodecKinds = 32;
constexpr LONG kAbandonedCodecs = 64;
// ICInfo numbers the installed codecs; no system has this many.
constexpr DWORD kMaxCandidates = 256;

struct CodecEntry {
    CodecKey key;
    TurnMode decodes;
    HIC volatile kept;
};

// Written under the exclusive turn only; the count is raised once an entry
// is whole. Kept instances are taken out with an interlocked exchange.
CodecEntry g_codecs[kCodecKinds];
volatile LONG g_codec_count;
volatile DWORD g_abandoned[kAbandonedCodecs];
volatile LONG g_abandoned_count;

bool SameKey(const CodecKey& a, const CodecKey& b)
{
    return a.handler == b.handler && a.compression == b.compression && a.bit_count == b.bit_count;
}

// Wine's own codecs, by the DLL that ICInfo names for them, and how their
// source lets them decode.
struct PlatformCodec {
    const wchar_t* dll;
    TurnMode decodes;
};

const PlatformCodec kPlatformCodecs[] = {
    // msrle32.c: every piece of decoding state is in the instance's CodecInfo.
    {L"msrle32.dll", TurnMode::kShared},
    // msvideo1.c: the same, in its Msvideo1Context.
    {L"msvidc32.dll", TurnMode::kShared},
    // iccvid.c: decode_cinepak reads through the global in_buffer, and
    // decode_cinepak_init fills the global uiclip table on first use.
    {L"iccvid.dll", TurnMode::kExclusive},
};

bool RunningOnWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The platform codec in `driver` (a DLL's name or path), or null.
const PlatformCodec* PlatformCodecIn(const wchar_t* driver)
{
    const wchar_t* name = driver;
    for (const wchar_t* p = driver; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    for (const PlatformCodec& codec : kPlatformCodecs)
        if (lstrcmpiW(name, codec.dll) == 0)
            return &codec;
    return nullptr;
}

bool Abandoned(DWORD identity)
{
    LONG count = g_abandoned_count < kAbandonedCodecs ? g_abandoned_count : kAbandonedCodecs;
    for (LONG i = 0; i < count; ++i)
        if (g_abandoned[i] == identity)
            return true;
    // A table full of faulted codecs keeps nothing more.
    return g_abandoned_count >= kAbandonedCodecs;
}

// The DLL that ICInfo names for the codec registered as `handler`, or "".
void DriverOf(DWORD handler, WCHAR (&driver)[128])
{
    ICINFO info = {};
    info.dwSize = sizeof info;
    driver[0] = L'\0';
    if (ICInfo(ICTYPE_VIDEO, handler, &info))
        lstrcpynW(driver, info.szDriver, 128);
}

// Mirrors msvfw32's ICLocate for decompression (msvideo_main.c): the codec
// registered for the handler first, then every installed codec in ICInfo's
// order; the first that takes the format. `driver` names its DLL.
HIC Locate(DWORD handler, const BITMAPINFOHEADER* format, WCHAR (&driver)[128])
{
    BITMAPINFOHEADER* in = const_cast<BITMAPINFOHEADER*>(format);
    HIC hic = ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS);
    if (hic) {
        if (ICDecompressQuery(hic, in, nullptr) == ICERR_OK) {
            DriverOf(handler, driver);
            return hic;
        }
        ICClose(hic);
    }
    ICINFO info = {};
    info.dwSize = sizeof info;
    for (DWORD i = 0; i < kMaxCandidates && ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        hic = ICOpen(info.fccType, info.fccHandler, ICMODE_DECOMPRESS);
        if (!hic)
            continue;
        if (ICDecompressQuery(hic, in, nullptr) == ICERR_OK) {
            lstrcpynW(driver, info.szDriver, 128);
            return hic;
        }
        ICClose(hic);
    }
    driver[0] = L'\0';
    return nullptr;
}

}  // namespace

DWORD CodecHandler(DWORD stream_handler, const BITMAPINFOHEADER& format)
{
    return format.biCompression == BI_RLE8 ? MakeFourCC('R', 'L', 'E', ' ') : stream_handler;
}

DWORD CodecIdentity(DWORD compression)
{
    DWORD upper = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE c = BYTE(compression >> (8 * i));
        if (c >= 'a' && c <= 'z')
            c = BYTE(c - 'a' + 'A');
        upper |= DWORD(c) << (8 * i);
    }
    return upper;
}

bool FindCodec(const CodecKey& key, TurnMode* decodes)
{
    for (LONG i = 0; i < g_codec_count; ++i) {
        if (SameKey(g_codecs[i].key, key)) {
            *decodes = g_codecs[i].decodes;
            return true;
        }
    }
    return false;
}

void LocateCodec(const CodecKey& key, const BITMAPINFOHEADER* format, LocatedCodec* located)
{
    *located = LocatedCodec{false, TurnMode::kExclusive, nullptr};
    WCHAR driver[128];
    HIC hic = Locate(key.handler, format, driver);
    const PlatformCodec* platform = hic && RunningOnWine() ? PlatformCodecIn(driver) : nullptr;
    if (platform)
        located->decodes = platform->decodes;
    bool keep = platform && !Abandoned(CodecIdentity(key.compression)) && g_codec_count < kCodecKinds;
    if (keep)
        located->kept = hic;
    else if (hic)
        ICClose(hic);
    located->searched = true;
}

void RecordCodec(const CodecKey& key, const LocatedCodec& located)
{
    TurnMode known;
    LONG count = g_codec_count;
    if (!located.searched || count >= kCodecKinds || FindCodec(key, &known))
        return;
    g_codecs[count].key = key;
    g_codecs[count].decodes = located.decodes;
    g_codecs[count].kept = located.kept;
    InterlockedIncrement(&g_codec_count);
}

void AbandonCodec(DWORD identity)
{
    if (!Abandoned(identity)) {
        LONG slot = InterlockedIncrement(&g_abandoned_count) - 1;
        if (slot < kAbandonedCodecs)
            g_abandoned[slot] = identity;
    }
    for (LONG i = 0; i < g_codec_count; ++i)
        if (CodecIdentity(g_codecs[i].key.compression) == identity)
            InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_codecs[i].kept), nullptr);
}

LONG KeptCodecCount()
{
    LONG kept = 0;
    for (LONG i = 0; i < g_codec_count; ++i)
        kept += g_codecs[i].kept != nullptr;
    return kept;
}

void CloseKeptCodecs()
{
    for (LONG i = 0; i < g_codec_count; ++i) {
        HIC kept = static_cast<HIC>(
            InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_codecs[i].kept), nullptr));
        if (kept)
            ICClose(kept);
    }
}
