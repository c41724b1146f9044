// The benchmark driver: each command measures the plug-in against its floor
// side by side in this one process and prints one JSON object a line.
//   clipbench pages ROUNDS CLIP...   page decode vs reopen floor vs held-open floor
//   clipbench open ROUNDS CLIP...    open + close vs the bare probe; the structure walk's share
//   clipbench keyframe ROUNDS CLIP... the frame before the second key frame vs the bare
//                                    sequence from its key frame and the file stream's getter
//   clipbench still ROUNDS CLIP...   the same for the still frame at 50 %
//   clipbench stage MEGABYTES ROUNDS memory-only staging vs one bare WriteFile
//   clipbench memory plugin|floor CLIP  peak private bytes above the start of one page
//                                        (the peak sampled by a thread while the page runs)
//   clipbench limit hang|fault CODEC_DLL  open time with a misbehaving codec

#include <windows.h>
#include <vfw.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/floors.h"
#include "riff/clip_structure.h"
#include "riff/file_byte_source.h"
#include "support/avi_writer.h"
#include "support/bad_codec_install.h"

namespace {

const char kProduct[] = "clipbench";
constexpr LONG kPages = 20;  // animate_pos: pages spread over the whole clip

// The frame that the plug-in decodes for `page` in animation mode.
LONG FrameOfPage(LONG page, DWORD length)
{
    if (LONG(length) < kPages)
        return page;
    DWORD step = length / kPages;
    return LONG(step * DWORD(page) + step / 2);
}

DWORD StreamLength(const char* path)
{
    AVIFileInit();
    DWORD length = 0;
    PAVIFILE file = nullptr;
    AVIFileOpenA(&file, path, OF_READ, nullptr);
    if (file) {
        for (LONG i = 0; i < 2 && !length; ++i) {
            PAVISTREAM stream = nullptr;
            if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0 && stream) {
                AVISTREAMINFOA info;
                AVIStreamInfoA(stream, &info, sizeof info);
                length = info.dwLength;
                AVIStreamRelease(stream);
            }
        }
        AVIFileRelease(file);
    }
    AVIFileExit();
    return length;
}

// The true key frame at or before `position`, from the file's index.
LONG KeyAtOrBefore(const std::vector<LONG>& keys, LONG position)
{
    LONG key = 0;
    for (LONG k : keys)
        if (k <= position)
            key = k;
    return key;
}

// The file's name without its folder, for the report.
const char* BaseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

bool Start(PluginExports* api, HMODULE* module)
{
    bench::DeleteSettings(kProduct);
    bench::SetSetting(kProduct, "Animate", 1);
    bench::SetSetting(kProduct, "animate_pos", kPages);
    return bench::LoadPlugin(kProduct, api, module);
}

int Pages(int rounds, int count, char** clips)
{
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    for (int c = 0; c < count; ++c) {
        HostImage image;
        if (image.OpenByName(clips[c]) != ImageLoad::kOk) {
            fprintf(stderr, "cannot read %s\n", clips[c]);
            return 1;
        }
        DWORD length = StreamLength(clips[c]);
        std::vector<LONG> keys = bench::IndexKeyFrames(clips[c]);
        ImageSource source = image.Source();
        void* handle = nullptr;
        if (api.OpenImage(&source, &handle) != 0) {
            fprintf(stderr, "the plug-in does not open %s\n", clips[c]);
            return 1;
        }
        bench::HeldOpenFloor held;
        if (!held.Open(clips[c])) {
            fprintf(stderr, "no getter for %s\n", clips[c]);
            return 1;
        }
        std::vector<double> plugin, floor, held_open;
        int failures = 0;
        DWORD frame_bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            for (LONG page = 0; page < kPages; ++page) {
                LONG position = FrameOfPage(page, length);
                DecodeRequest request = {0, page};
                DecodeResult result = {};
                double t0 = bench::NowMs();
                LONG code = api.PageDecode(handle, &request, &result);
                if (result.bitmap)
                    GlobalFree(result.bitmap);
                double t1 = bench::NowMs();
                HGLOBAL block = bench::PageFloor(clips[c], KeyAtOrBefore(keys, position), position);
                if (block) {
                    frame_bytes = DWORD(GlobalSize(block));
                    GlobalFree(block);
                }
                double t2 = bench::NowMs();
                bool held_ok = held.Page(position);
                double t3 = bench::NowMs();
                if (code != 0 || !block || !held_ok)
                    ++failures;
                plugin.push_back(t1 - t0);
                floor.push_back(t2 - t1);
                held_open.push_back(t3 - t2);
            }
        }
        held.Close();
        api.CloseImage(handle);
        double p = bench::Median(plugin), f = bench::Median(floor), h = bench::Median(held_open);
        printf("{\"kind\":\"page\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"frame_bytes\":%lu,"
               "\"plugin_ms\":%.4f,\"floor_ms\":%.4f,\"held_open_ms\":%.4f,\"ratio\":%.4f,"
               "\"reopen_cost\":%.4f}\n",
               BaseName(clips[c]), unsigned(plugin.size()), failures, frame_bytes, p, f, h, f > 0 ? p / f : 0,
               h > 0 ? f / h : 0);
        fflush(stdout);
    }
    bench::DeleteSettings(kProduct);
    return 0;
}

int Open(int rounds, int count, char** clips)
{
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    for (int c = 0; c < count; ++c) {
        HostImage image;
        if (image.OpenByName(clips[c]) != ImageLoad::kOk)
            return 1;
        std::vector<double> plugin, floor, snapshot, walk;
        std::string key_path = bench::KeyPath(kProduct);
        int failures = 0;
        // The plug-in's open and the bare probe take turns at going first in
        // each round, so that neither always runs with the other's caches.
        for (int r = 0; r < rounds; ++r) {
            LONG code = -1;
            bool read = false;
            for (int turn = 0; turn < 2; ++turn) {
                double start = bench::NowMs();
                if ((turn + r) % 2 == 0) {
                    ImageSource source = image.Source();
                    void* handle = nullptr;
                    code = api.OpenImage(&source, &handle);
                    if (code == 0)
                        api.CloseImage(handle);
                    plugin.push_back(bench::NowMs() - start);
                } else {
                    BITMAPINFOHEADER header;
                    read = bench::ProbeFloor(clips[c], &header);
                    floor.push_back(bench::NowMs() - start);
                }
            }
            double t2 = bench::NowMs();
            bench::SnapshotFloor(key_path.c_str());
            double t3 = bench::NowMs();
            // The structure walk that the open makes before the platform's
            // reader sees the file, timed apart: the open without it is the
            // difference.
            FileByteSource file;
            ClipStructure structure;
            bool walked = file.Open(clips[c]) && ReadClipStructure(file, &structure);
            double t4 = bench::NowMs();
            if (code != 0 || !read || !walked)
                ++failures;
            snapshot.push_back(t3 - t2);
            walk.push_back(t4 - t3);
        }
        double p = bench::Median(plugin), f = bench::Median(floor), s = bench::Median(snapshot);
        double w = bench::Median(walk);
        printf("{\"kind\":\"open\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"plugin_ms\":%.4f,"
               "\"floor_ms\":%.4f,\"ratio\":%.4f,\"snapshot_ms\":%.4f,\"ratio_with_snapshot\":%.4f,"
               "\"walk_ms\":%.4f,\"walk_ratio\":%.4f}\n",
               BaseName(clips[c]), unsigned(plugin.size()), failures, p, f, f > 0 ? p / f : 0, s,
               f + s > 0 ? p / (f + s) : 0, w, p > w ? p / (p - w) : 0);
        fflush(stdout);
    }
    bench::DeleteSettings(kProduct);
    return 0;
}

// A page decoded from its key frame: `position` is the frame one before the
// second key frame of the index (`still`: the still frame at 50 %), timed
// beside the bare sequence from the true key frame and the platform's own
// getter on the file's stream asked for the frame once.
int KeyFramePage(int rounds, bool still, int count, char** clips)
{
    bench::DeleteSettings(kProduct);
    bench::SetSetting(kProduct, "Animate", still ? 0 : 1);
    bench::SetSetting(kProduct, "Frame", still ? 1 : 0);
    bench::SetSetting(kProduct, "frame_pos", 50);
    bench::SetSetting(kProduct, "animate_pos", 0x7FFFFFFF);  // page n is frame n
    PluginExports api;
    HMODULE module;
    if (!bench::LoadPlugin(kProduct, &api, &module))
        return 1;
    for (int c = 0; c < count; ++c) {
        HostImage image;
        if (image.OpenByName(clips[c]) != ImageLoad::kOk)
            return 1;
        DWORD length = StreamLength(clips[c]);
        std::vector<LONG> keys = bench::IndexKeyFrames(clips[c]);
        LONG position = still ? LONG(50 * length / 100) : (keys.size() > 1 ? keys[1] - 1 : LONG(length) - 1);
        LONG key = KeyAtOrBefore(keys, position);
        ImageSource source = image.Source();
        void* handle = nullptr;
        if (api.OpenImage(&source, &handle) != 0) {
            fprintf(stderr, "the plug-in does not open %s\n", clips[c]);
            return 1;
        }
        std::vector<double> plugin, floor, file_stream;
        int failures = 0;
        // The file stream's getter runs first in each round; the plug-in and
        // the floor then take turns at going first, so that neither always
        // follows the long decode with cold caches.
        for (int r = 0; r < rounds; ++r) {
            double t0 = bench::NowMs();
            HGLOBAL own = bench::FileStreamPage(clips[c], position);
            double t1 = bench::NowMs();
            file_stream.push_back(t1 - t0);
            LONG code = -1;
            HGLOBAL block = nullptr;
            for (int turn = 0; turn < 2; ++turn) {
                double start = bench::NowMs();
                if ((turn + r) % 2 == 0) {
                    DecodeRequest request = {0, still ? 0 : position};
                    DecodeResult result = {};
                    code = api.PageDecode(handle, &request, &result);
                    if (result.bitmap)
                        GlobalFree(result.bitmap);
                    plugin.push_back(bench::NowMs() - start);
                } else {
                    block = bench::PageFloor(clips[c], key, position);
                    floor.push_back(bench::NowMs() - start);
                }
            }
            if (code != 0 || !block || !own)
                ++failures;
            if (block)
                GlobalFree(block);
            if (own)
                GlobalFree(own);
        }
        api.CloseImage(handle);
        double p = bench::Median(plugin), f = bench::Median(floor), o = bench::Median(file_stream);
        printf("{\"kind\":\"%s\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"frame\":%ld,"
               "\"key\":%ld,\"plugin_ms\":%.4f,\"floor_ms\":%.4f,\"ratio\":%.4f,\"file_stream_ms\":%.4f,"
               "\"file_stream_ratio\":%.4f}\n",
               still ? "still" : "keyframe", BaseName(clips[c]), unsigned(plugin.size()), failures, position, key,
               p, f, f > 0 ? p / f : 0, o, p > 0 ? o / p : 0);
        fflush(stdout);
    }
    bench::DeleteSettings(kProduct);
    return 0;
}

// One bare write of the same bytes to a fresh temporary file, then deleted.
bool BareStage(const uint8_t* bytes, uint32_t size)
{
    char folder[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    if (!GetTempFileNameA(folder, "bnc", 0, name))
        return false;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, bytes, size, &written, nullptr);
        CloseHandle(file);
    }
    DeleteFileA(name);
    return written == size;
}

int Stage(int megabytes, int rounds)
{
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    // A RIFF image of another form type: the plug-in stages all of it, then
    // refuses the signature and deletes the copy, so the open is the staging.
    uint32_t size = uint32_t(megabytes) << 20;
    HostImage image;
    uint8_t* bytes = image.MakeInMemory(size, "staged.bin");
    if (!bytes) {
        fprintf(stderr, "no block of %d MB\n", megabytes);
        return 1;
    }
    memset(bytes, 0, size);
    for (uint32_t i = 0; i < size; i += 4096)
        bytes[i] = BYTE(i >> 12);
    memcpy(bytes, "RIFF\0\0\0\0WAVE", 12);
    std::vector<double> plugin, floor;
    int failures = 0;
    // Copies that other runs left behind in the same folder are not this run's.
    int copies_before = CountTempCopies();
    for (int r = 0; r < rounds; ++r) {
        ImageSource source = image.Source();
        void* handle = nullptr;
        double t0 = bench::NowMs();
        LONG code = api.OpenImage(&source, &handle);
        double t1 = bench::NowMs();
        bool ok = BareStage(image.data(), image.size());
        double t2 = bench::NowMs();
        if (code != -6 || !ok)
            ++failures;
        plugin.push_back(t1 - t0);
        floor.push_back(t2 - t1);
    }
    double p = bench::Median(plugin), f = bench::Median(floor);
    printf("{\"kind\":\"stage\",\"megabytes\":%d,\"samples\":%u,\"failures\":%d,\"plugin_ms\":%.4f,"
           "\"floor_ms\":%.4f,\"ratio\":%.4f,\"zol_left\":%d}\n",
           megabytes, unsigned(plugin.size()), failures, p, f, f > 0 ? p / f : 0,
           CountTempCopies() - copies_before);
    bench::DeleteSettings(kProduct);
    return 0;
}

// Peak private bytes of one page above the bytes in use before it. The
// process has done the same open first on both sides (the plug-in's or the
// bare probe), so the library, the codec and the heap are warmed alike.
int Memory(bool plugin_side, const char* clip)
{
    SIZE_T before = 0, peak = 0;
    DWORD frame_bytes = 0;
    LONG code = -1;
    if (plugin_side) {
        PluginExports api;
        HMODULE module;
        if (!Start(&api, &module))
            return 1;
        HostImage image;
        if (image.OpenByName(clip) != ImageLoad::kOk)
            return 1;
        ImageSource source = image.Source();
        void* handle = nullptr;
        if (api.OpenImage(&source, &handle) != 0)
            return 1;
        before = bench::PrivateBytes();
        bench::PeakSampler sampler;
        DecodeRequest request = {0, 0};
        DecodeResult result = {};
        code = api.PageDecode(handle, &request, &result);
        peak = sampler.Stop();
        if (result.bitmap) {
            frame_bytes = DWORD(GlobalSize(result.bitmap));
            GlobalFree(result.bitmap);
        }
        api.CloseImage(handle);
        bench::DeleteSettings(kProduct);
    } else {
        BITMAPINFOHEADER header;
        bench::ProbeFloor(clip, &header);
        LONG position = FrameOfPage(0, StreamLength(clip));
        LONG key = KeyAtOrBefore(bench::IndexKeyFrames(clip), position);
        before = bench::PrivateBytes();
        bench::PeakSampler sampler;
        HGLOBAL block = bench::PageFloor(clip, key, position);
        peak = sampler.Stop();
        if (block) {
            code = 0;
            frame_bytes = DWORD(GlobalSize(block));
            GlobalFree(block);
        }
    }
    printf("{\"kind\":\"memory\",\"side\":\"%s\",\"clip\":\"%s\",\"result\":%ld,\"frame_bytes\":%lu,"
           "\"before\":%lu,\"peak\":%lu,\"above\":%ld}\n",
           plugin_side ? "plugin" : "floor", BaseName(clip), code, frame_bytes, (unsigned long)before,
           (unsigned long)peak, long(peak) - long(before));
    return 0;
}

int Limit(bool hang, const char* codec_dll)
{
    uint32_t fourcc = hang ? bad_codec::kHang : bad_codec::kFault;
    if (!InstallBadCodec(codec_dll, fourcc)) {
        fprintf(stderr, "cannot install %s\n", codec_dll);
        return 1;
    }
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + (hang ? "clipbench-hang.avi" : "clipbench-fault.avi");
    test_avi::VideoStream video(16, 16, 24, 4);
    video.compression = fourcc;
    video.handler = fourcc;
    if (!test_avi::WriteAviFile(test_avi::ClipLayout{video}, path))
        return 1;
    HostImage image;
    if (image.OpenByName(path) != ImageLoad::kOk)
        return 1;
    // By name: a worker terminated at the limit keeps the platform's file
    // handle, and a staged copy could then not be deleted.
    ImageSource source = image.Source();
    void* handle = nullptr;
    double t0 = bench::NowMs();
    LONG code = api.OpenImage(&source, &handle);
    double t1 = bench::NowMs();
    if (code == 0)
        api.CloseImage(handle);
    printf("{\"kind\":\"limit\",\"codec\":\"%s\",\"result\":%ld,\"ms\":%.1f}\n", hang ? "hang" : "fault", code,
           t1 - t0);
    fflush(stdout);
    bench::DeleteSettings(kProduct);
    // A hanging worker was terminated; the process ends without unloading.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pages" && argc > 3)
        return Pages(atoi(argv[2]), argc - 3, argv + 3);
    if (command == "open" && argc > 3)
        return Open(atoi(argv[2]), argc - 3, argv + 3);
    if ((command == "keyframe" || command == "still") && argc > 3)
        return KeyFramePage(atoi(argv[2]), command == "still", argc - 3, argv + 3);
    if (command == "stage" && argc > 3)
        return Stage(atoi(argv[2]), atoi(argv[3]));
    if (command == "memory" && argc > 3)
        return Memory(std::string(argv[2]) == "plugin", argv[3]);
    if (command == "limit" && argc > 3)
        return Limit(std::string(argv[2]) == "hang", argv[3]);
    fprintf(stderr, "usage: clipbench pages|open|keyframe|still ROUNDS CLIP... | stage MB ROUNDS"
                    " | memory plugin|floor CLIP"
                    " | limit hang|fault CODEC_DLL\n");
    return 2;
}
