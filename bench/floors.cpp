/*
 * Makes the bare calls to AVIFile, the registry and the file system that bound an open or a page
 * from below. ForEachVideoGetter brackets the AVIFile work and lends each getter to a callback, so
 * ProbeFloor and PageFloor copy what they need of a frame before the callback returns.
 * HeldOpenFloor spreads a similar sequence over a successful Open, its Page calls and one Close.
 * The caller owns the global block that PageFloor or FileStreamPage returns.
 */
#include "bench/floors.h"

#include <stdlib.h>
#include <string.h>

namespace bench {
namespace {

constexpr DWORD kVids = mmioFOURCC('v', 'i', 'd', 's');

// Takes streams 0 and 1 in file order, whatever their type, and stops at the first failure, so the
// copies below the returned count are filled. The caller releases them.
int CopyFirstTwoStreams(const char* path, PAVISTREAM (&copies)[2])
{
    PAVIFILE file = nullptr;
    AVIFileOpenA(&file, path, OF_READ, nullptr);
    if (!file)
        return 0;
    int count = 0;
    for (LONG i = 0; i < 2; ++i) {
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, 0, i) != 0 || !stream)
            break;
        PAVISTREAM copy = nullptr;
        HRESULT made = CreateEditableStream(&copy, stream);
        AVIStreamRelease(stream);
        if (made != 0 || !copy)
            break;
        copies[count++] = copy;
    }
    AVIFileRelease(file);
    return count;
}

// A nonzero biClrUsed wins, otherwise the depth decides: an 8-bit header gives 256 entries with
// biClrUsed 0 and 16 with biClrUsed 16.
DWORD Colours(const BITMAPINFOHEADER& h)
{
    if (h.biClrUsed)
        return h.biClrUsed;
    return h.biBitCount == 1 ? 2 : h.biBitCount == 4 ? 16 : h.biBitCount == 8 ? 256 : 0;
}

struct FetchBlock {
    PGETFRAME getter;
    LONG position;
    void* result;
    HANDLE event;
};

DWORD WINAPI FetchWorker(void* argument)
{
    FetchBlock* block = static_cast<FetchBlock*>(argument);
    block->result = AVIStreamGetFrame(block->getter, block->position);
    SetEvent(block->event);
    return 0;
}

// The reopen sequence that the plug-in's probe and extraction both make: the
// first two streams copied, and each video stream's getter handed to `use`;
// everything is released before it returns.
template <typename Use>
void ForEachVideoGetter(const char* path, Use use)
{
    AVIFileInit();
    PAVISTREAM copies[2] = {};
    int count = CopyFirstTwoStreams(path, copies);
    for (int k = 0; k < count; ++k) {
        AVISTREAMINFOA info;
        // Zeroed so that a failed information call leaves fccType 0, which is not taken for video.
        memset(&info, 0, sizeof info);
        AVIStreamInfoA(copies[k], &info, sizeof info);
        if (info.fccType == kVids) {
            PGETFRAME getter = AVIStreamGetFrameOpen(copies[k], nullptr);
            if (getter) {
                AVIStreamStart(copies[k]);
                use(getter);
                AVIStreamGetFrameClose(getter);
            }
        }
        AVIStreamRelease(copies[k]);
    }
    AVIFileExit();
}

}  // namespace

// If both streams give a frame, the second header overwrites the first; with no frame,
// *frame_header stays as it was.
bool ProbeFloor(const char* path, BITMAPINFOHEADER* frame_header)
{
    bool read = false;
    ForEachVideoGetter(path, [&](PGETFRAME getter) {
        FetchBlock block = {getter, 0, nullptr, CreateEventA(nullptr, FALSE, FALSE, nullptr)};
        HANDLE thread = CreateThread(nullptr, 0, FetchWorker, &block, 0, nullptr);
        WaitForSingleObject(block.event, 1500);
        CloseHandle(thread);
        CloseHandle(block.event);
        if (block.result) {
            *frame_header = *static_cast<BITMAPINFOHEADER*>(block.result);
            read = true;
        }
    });
    return read;
}

void SnapshotFloor(const char* key_path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const char* const names[] = {"Animate", "Frame", "frame_pos", "animate_pos", "animate_speed_pos"};
    for (const char* name : names) {
        // Set afresh for each name, because RegQueryValueExA overwrites size with the length it
        // found.
        DWORD value, size = sizeof value;
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    }
    RegCloseKey(key);
}

void HeaderReadFloor(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    static BYTE header[16 * 1024];
    DWORD got = 0;
    ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);
}

// The heap copy and the host's block of a getter's frame.
HGLOBAL CopyToBlock(const BITMAPINFOHEADER* frame)
{
    // Four bytes a colour: an 8-bit frame with biClrUsed 0 and biSizeImage 512 has a 1024-byte
    // table, and its global block takes 40 + 1024 + 512 = 1576 bytes.
    DWORD table = 4 * Colours(*frame);
    DWORD bytes = frame->biSize + table + frame->biSizeImage;
    BYTE* copy = static_cast<BYTE*>(malloc(bytes));
    memcpy(copy, frame, bytes);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 40 + table + frame->biSizeImage);
    BYTE* out = static_cast<BYTE*>(GlobalLock(block));
    memcpy(out, copy, 40);
    memcpy(out + 40, copy + 40, table);
    memcpy(out + 40 + table, copy + frame->biSize + table, frame->biSizeImage);
    GlobalUnlock(block);
    free(copy);
    return block;
}

HGLOBAL PageFloor(const char* path, LONG key, LONG position)
{
    HGLOBAL block = nullptr;
    ForEachVideoGetter(path, [&](PGETFRAME getter) {
        const BITMAPINFOHEADER* frame = nullptr;
        // Delta frames build on those before them, so key 5 and position 7 fetch 5, 6 and 7. A key
        // past position fetches nothing and the result is null.
        for (LONG n = key; n <= position; ++n)
            frame = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(getter, n));
        if (frame)
            block = CopyToBlock(frame);
    });
    return block;
}

// Asks for the first video stream wherever it stands in the file, while PageFloor looks at the
// first two streams only.
HGLOBAL FileStreamPage(const char* path, LONG position)
{
    HGLOBAL block = nullptr;
    AVIFileInit();
    PAVIFILE file = nullptr;
    AVIFileOpenA(&file, path, OF_READ, nullptr);
    PAVISTREAM stream = nullptr;
    if (file && AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0 && stream) {
        PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
        if (getter) {
            const void* frame = AVIStreamGetFrame(getter, position);
            if (frame)
                block = CopyToBlock(static_cast<const BITMAPINFOHEADER*>(frame));
            AVIStreamGetFrameClose(getter);
        }
        AVIStreamRelease(stream);
    }
    if (file)
        AVIFileRelease(file);
    AVIFileExit();
    return block;
}

std::vector<LONG> IndexKeyFrames(const char* path)
{
    std::vector<LONG> keys;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return keys;
    DWORD size = GetFileSize(file, nullptr);
    std::vector<BYTE> bytes(size);
    DWORD got = 0;
    ReadFile(file, bytes.data(), size, &got, nullptr);
    CloseHandle(file);
    // idx1 follows the movi list; its entries are 16 bytes: id, flags, offset, size.
    for (DWORD at = got >= 8 ? got - 8 : 0; at > 12; --at) {
        // The search runs backwards from the end, so the same four bytes inside frame data ahead
        // of the index are not reached.
        if (memcmp(&bytes[at], "idx1", 4) != 0)
            continue;
        DWORD length;
        memcpy(&length, &bytes[at + 4], 4);
        LONG sample = 0;
        // An entry must lie wholly inside both the bytes read and the chunk's length, so a cut-off
        // last entry is dropped.
        for (DWORD e = at + 8; e + 16 <= got && e + 16 <= at + 8 + length; e += 16) {
            // Other streams' entries do not raise sample, which therefore numbers the frames of
            // stream 00 alone, even when sound is interleaved.
            if (bytes[e] != '0' || bytes[e + 1] != '0')
                continue;
            DWORD flags;
            memcpy(&flags, &bytes[e + 4], 4);
            if (flags & AVIIF_KEYFRAME)
                keys.push_back(sample);
            ++sample;
        }
        break;
    }
    return keys;
}

bool HeldOpenFloor::Open(const char* path)
{
    AVIFileInit();
    PAVISTREAM copies[2] = {};
    int count = CopyFirstTwoStreams(path, copies);
    for (int k = 0; k < count; ++k) {
        AVISTREAMINFOA info;
        memset(&info, 0, sizeof info);
        AVIStreamInfoA(copies[k], &info, sizeof info);
        // The first video stream to yield a getter is kept; continue skips the release below, so
        // stream_ holds it until Close.
        if (!getter_ && info.fccType == kVids) {
            getter_ = AVIStreamGetFrameOpen(copies[k], nullptr);
            if (getter_) {
                stream_ = copies[k];
                continue;
            }
        }
        AVIStreamRelease(copies[k]);
    }
    return getter_ != nullptr;
}

// Needs an Open that returned true, as getter_ goes straight to AVIStreamGetFrame.
bool HeldOpenFloor::Page(LONG position)
{
    const BITMAPINFOHEADER* frame = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(getter_, position));
    if (!frame)
        return false;
    DWORD bytes = frame->biSize + 4 * Colours(*frame) + frame->biSizeImage;
    void* copy = malloc(bytes);
    memcpy(copy, frame, bytes);
    free(copy);
    return true;
}

// The getter goes before the stream it reads. Clearing both lets Open choose again, and
// AVIFileExit balances Open's AVIFileInit, so call this once for each Open, failed ones included.
void HeldOpenFloor::Close()
{
    if (getter_)
        AVIStreamGetFrameClose(getter_);
    if (stream_)
        AVIStreamRelease(stream_);
    getter_ = nullptr;
    stream_ = nullptr;
    AVIFileExit();
}

}  // namespace bench
