// The benchmark driver: each command measures the plug-in against its floor
// side by side in this one process and prints one JSON object a line.
//   clipbench pages ROUNDS CLIP...   page decode vs reopen floor vs held-open floor
//   clipbench open ROUNDS CLIP...    open + close vs the bare probe, snapshot and header read;
//                                    the view's own cost
//   clipbench keyframe ROUNDS CLIP... the frame before the second key frame vs the bare
//                                    sequence from its key frame and the file stream's getter
//   clipbench still ROUNDS CLIP...   the same for the still frame at 50 %
//   clipbench late ROUNDS CLIP...    the same for the still frame at 99 %
//   clipbench keytest ROUNDS CLIP... the key test on every video chunk vs a read of each chunk's head
//   clipbench rle8clip CLIP          writes the RLE8 clip the key test is timed on
//   clipbench orders ROUNDS CLIP     12 pages in order against the same 12 in reverse over 10 000 RLE8
//                                    frames whose bits alone hold a key frame every 100 (written)
//   clipbench stage MEGABYTES ROUNDS memory-only staging vs one bare WriteFile
//   clipbench memory plugin|floor CLIP  peak private bytes above the start of one page
//                                        (the peak sampled by a thread while the page runs)
//   clipbench limit hang|fault CODEC_DLL  open time with a misbehaving codec
//   clipbench uncompressed ROUNDS CLIP  an uncompressed still at 99 % vs at 1 % (the clip is written)
//   clipbench emptyrun ROUNDS CLIP   open and pages of frame 0 and 299 999 empty chunks (written)
//   clipbench span ROUNDS CLIP       pages spread over a long clip, and the frames it holds
//   clipbench truncated ROUNDS CLIP  the still at 10 % and 50 % of a clip cut short
//   clipbench cutindex ROUNDS PATH   a 1.5 GB clip of 140 000 chunks cut before its index against the
//                                    same clip whole (both written, sparse, as PATH.cut.avi, PATH.whole.avi):
//                                    their opens, the cut one's cost a chunk, and their pages in turns

#include <windows.h>
#include <vfw.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/floors.h"
#include "riff/canonical_view.h"
#include "riff/clip_structure.h"
#include "riff/file_byte_source.h"
#include "riff/frame_keys.h"
#include "support/avi_writer.h"
#include "support/bad_codec_install.h"
#include "support/sparse_avi.h"
#include "support/rle8.h"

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
        std::vector<double> plugin, floor, held_open, header;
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
                bench::HeaderReadFloor(clips[c]);
                double t4 = bench::NowMs();
                if (code != 0 || !block || !held_ok)
                    ++failures;
                plugin.push_back(t1 - t0);
                floor.push_back(t2 - t1);
                held_open.push_back(t3 - t2);
                header.push_back(t4 - t3);
            }
        }
        held.Close();
        api.CloseImage(handle);
        double p = bench::Median(plugin), f = bench::Median(floor), h = bench::Median(held_open);
        double r = bench::Median(header);
        printf("{\"kind\":\"page\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"frame_bytes\":%lu,"
               "\"plugin_ms\":%.4f,\"floor_ms\":%.4f,\"held_open_ms\":%.4f,\"ratio\":%.4f,"
               "\"reopen_cost\":%.4f,\"header_ms\":%.4f,\"ratio_with_header\":%.4f}\n",
               BaseName(clips[c]), unsigned(plugin.size()), failures, frame_bytes, p, f, h, f > 0 ? p / f : 0,
               h > 0 ? f / h : 0, r, f + r > 0 ? p / (f + r) : 0);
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
        std::vector<double> plugin, floor, snapshot, header, view;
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
            bench::HeaderReadFloor(clips[c]);
            double t4 = bench::NowMs();
            // The view the open hands the platform's reader, timed apart: the
            // file opened and walked, the view laid out.
            bool viewed = false;
            {
                FileByteSource file;
                ClipStructure structure;
                CanonicalView built;
                const SampleRange probe[kClipStreams] = {{0, 1}, {0, 1}};
                viewed = file.Open(clips[c]) && ReadClipStructure(file, &structure) && built.Build(structure, probe);
            }
            double t5 = bench::NowMs();
            if (code != 0 || !read || !viewed)
                ++failures;
            snapshot.push_back(t3 - t2);
            header.push_back(t4 - t3);
            view.push_back(t5 - t4);
        }
        double p = bench::Median(plugin), f = bench::Median(floor), s = bench::Median(snapshot);
        double h = bench::Median(header), v = bench::Median(view);
        printf("{\"kind\":\"open\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"plugin_ms\":%.4f,"
               "\"floor_ms\":%.4f,\"ratio\":%.4f,\"snapshot_ms\":%.4f,\"header_ms\":%.4f,"
               "\"ratio_with_snapshot_and_header\":%.4f,\"view_ms\":%.4f}\n",
               BaseName(clips[c]), unsigned(plugin.size()), failures, p, f, f > 0 ? p / f : 0, s, h,
               f + s + h > 0 ? p / (f + s + h) : 0, v);
        fflush(stdout);
    }
    bench::DeleteSettings(kProduct);
    return 0;
}

// A page decoded from its key frame: `position` is the frame one before the
// second key frame of the index (a still: the still frame at `still_percent`
// %), timed beside the bare sequence from the true key frame and the
// platform's own getter on the file's stream asked for the frame once.
int KeyFramePage(int rounds, DWORD still_percent, int count, char** clips)
{
    bool still = still_percent != 0;
    bench::DeleteSettings(kProduct);
    bench::SetSetting(kProduct, "Animate", still ? 0 : 1);
    bench::SetSetting(kProduct, "Frame", still ? 1 : 0);
    bench::SetSetting(kProduct, "frame_pos", still_percent);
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
        LONG position =
            still ? LONG(still_percent * length / 100) : (keys.size() > 1 ? keys[1] - 1 : LONG(length) - 1);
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
        const char* kind = !still ? "keyframe" : still_percent == 50 ? "still" : "late_still";
        printf("{\"kind\":\"%s\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"frame\":%ld,"
               "\"key\":%ld,\"plugin_ms\":%.4f,\"floor_ms\":%.4f,\"ratio\":%.4f,\"file_stream_ms\":%.4f,"
               "\"file_stream_ratio\":%.4f}\n",
               kind, BaseName(clips[c]), unsigned(plugin.size()), failures, position, key, p, f, f > 0 ? p / f : 0, o,
               p > 0 ? o / p : 0);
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

// One page of an open image, timed; its result in `code`.
double TimedPage(const PluginExports& api, void* handle, LONG page, LONG* code)
{
    DecodeRequest request = {0, page};
    DecodeResult result = {};
    double start = bench::NowMs();
    *code = api.PageDecode(handle, &request, &result);
    if (result.bitmap)
        GlobalFree(result.bitmap);
    return bench::NowMs() - start;
}

// Times the 20 pages of an open image, one after another; returns how
// many failed.
int TimePages(const PluginExports& api, void* handle, std::vector<double>* times)
{
    int failures = 0;
    for (LONG page = 0; page < kPages; ++page) {
        LONG code;
        times->push_back(TimedPage(api, handle, page, &code));
        if (code != 0)
            ++failures;
    }
    return failures;
}

// The plug-in's image of `path` by name, with the settings of `product` as
// they stand; null when it does not open.
void* OpenByName(const PluginExports& api, HostImage* image, const char* path)
{
    if (image->OpenByName(path) != ImageLoad::kOk)
        return nullptr;
    ImageSource source = image->Source();
    void* handle = nullptr;
    return api.OpenImage(&source, &handle) == 0 ? handle : nullptr;
}

// An uncompressed clip of 3 000 frames at 160x120 whose index flags only
// frame 0: the still frame at 99 % against the one at 1 %, in turns. Every
// uncompressed frame stands alone, so the two should cost the same.
int Uncompressed(int rounds, const char* path)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        test_avi::VideoStream video(160, 120, 24, 3000);
        video.key_interval = 1 << 30;
        if (!test_avi::WriteAviFile(test_avi::ClipLayout{video}, path))
            return 1;
    }
    bench::DeleteSettings(kProduct);
    bench::SetSetting(kProduct, "Animate", 0);
    bench::SetSetting(kProduct, "Frame", 1);
    PluginExports api;
    HMODULE module;
    if (!bench::LoadPlugin(kProduct, &api, &module))
        return 1;
    HostImage early_image, late_image;
    bench::SetSetting(kProduct, "frame_pos", 1);
    void* early = OpenByName(api, &early_image, path);
    bench::SetSetting(kProduct, "frame_pos", 99);
    void* late = OpenByName(api, &late_image, path);
    if (!early || !late)
        return 1;
    std::vector<double> at_1, at_99;
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            LONG code;
            bool first = (turn + r) % 2 == 0;
            (first ? at_1 : at_99).push_back(TimedPage(api, first ? early : late, 0, &code));
            if (code != 0)
                ++failures;
        }
    }
    api.CloseImage(early);
    api.CloseImage(late);
    double e = bench::Median(at_1), l = bench::Median(at_99);
    printf("{\"kind\":\"uncompressed\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"at_1_ms\":%.4f,"
           "\"at_99_ms\":%.4f,\"ratio\":%.4f}\n",
           BaseName(path), unsigned(at_1.size()), failures, e, l, e > 0 ? l / e : 0);
    bench::DeleteSettings(kProduct);
    return 0;
}

// Frame 0 then 299 999 empty chunks, no idx1, chunk types trusted: every
// open and page of 20 pages timed, the worst call reported.
int EmptyRun(int rounds, const char* path)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        test_avi::VideoStream video(32, 8, 24, 300000);
        video.chunks.resize(size_t(video.frames));
        video.chunks[0] = test_avi::FrameBits(video, 0);
        test_avi::ClipLayout clip{video};
        clip.write_index = false;
        clip.main.flags = 0x800;  // AVIF_TRUSTCKTYPE
        if (!test_avi::WriteAviFile(clip, path))
            return 1;
    }
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    std::vector<double> opens, pages;
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        HostImage image;
        double start = bench::NowMs();
        void* handle = OpenByName(api, &image, path);
        opens.push_back(bench::NowMs() - start);
        if (!handle)
            return 1;
        failures += TimePages(api, handle, &pages);
        api.CloseImage(handle);
    }
    double worst_open = *std::max_element(opens.begin(), opens.end());
    double worst_page = *std::max_element(pages.begin(), pages.end());
    printf("{\"kind\":\"emptyrun\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"open_ms\":%.4f,"
           "\"worst_open_ms\":%.4f,\"page_ms\":%.4f,\"worst_page_ms\":%.4f}\n",
           BaseName(path), unsigned(pages.size()), failures, bench::Median(opens), worst_open, bench::Median(pages),
           worst_page);
    bench::DeleteSettings(kProduct);
    return 0;
}

// The frames of the first video stream as the structure walk finds them.
uint32_t WalkedFrames(const char* path)
{
    FileByteSource file;
    ClipStructure structure;
    if (!file.Open(path) || !ReadClipStructure(file, &structure))
        return 0;
    for (uint32_t n = 0; n < structure.stream_count; ++n)
        if (structure.streams[n].IsVideo())
            return structure.streams[n].samples.Count();
    return 0;
}

// 20 pages spread over a long clip (an OpenDML clip of several GB): each
// page timed, with the frames the plug-in's view holds and the last page's.
int Span(int rounds, const char* clip)
{
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    HostImage image;
    double start = bench::NowMs();
    void* handle = OpenByName(api, &image, clip);
    double open_ms = bench::NowMs() - start;
    if (!handle)
        return 1;
    std::vector<double> pages;
    int failures = 0;
    for (int r = 0; r < rounds; ++r)
        failures += TimePages(api, handle, &pages);
    api.CloseImage(handle);
    uint32_t frames = WalkedFrames(clip);
    printf("{\"kind\":\"span\",\"clip\":\"%s\",\"file_bytes\":%llu,\"samples\":%u,\"failures\":%d,"
           "\"open_ms\":%.4f,\"page_ms\":%.4f,\"worst_page_ms\":%.4f,\"frames\":%u,"
           "\"last_page_frame\":%ld}\n",
           BaseName(clip), static_cast<unsigned long long>(image.file_size()), unsigned(pages.size()), failures,
           open_ms, bench::Median(pages), *std::max_element(pages.begin(), pages.end()), frames,
           FrameOfPage(kPages - 1, frames));
    bench::DeleteSettings(kProduct);
    return 0;
}

// The still frame of a long compressed clip cut short, as a download is:
// its index is lost, so a page decodes from the first frame. At 10 % and
// 50 % of the frames that stand whole.
int Truncated(int rounds, const char* clip)
{
    std::vector<double> times[2];
    LONG codes[2] = {-1, -1};
    const DWORD percents[2] = {10, 50};
    for (int i = 0; i < 2; ++i) {
        bench::DeleteSettings(kProduct);
        bench::SetSetting(kProduct, "Animate", 0);
        bench::SetSetting(kProduct, "Frame", 1);
        bench::SetSetting(kProduct, "frame_pos", percents[i]);
        PluginExports api;
        HMODULE module;
        if (!bench::LoadPlugin(kProduct, &api, &module))
            return 1;
        HostImage image;
        void* handle = OpenByName(api, &image, clip);
        if (!handle)
            return 1;
        for (int r = 0; r < rounds; ++r)
            times[i].push_back(TimedPage(api, handle, 0, &codes[i]));
        api.CloseImage(handle);
        FreeLibrary(module);
    }
    uint32_t frames = WalkedFrames(clip);
    printf("{\"kind\":\"truncated\",\"clip\":\"%s\",\"frames\":%u,\"samples\":%u,"
           "\"frame_10\":%lu,\"result_10\":%ld,\"ms_10\":%.4f,\"frame_50\":%lu,\"result_50\":%ld,"
           "\"ms_50\":%.4f}\n",
           BaseName(clip), frames, unsigned(times[0].size()), 10ul * frames / 100, codes[0],
           bench::Median(times[0]), 50ul * frames / 100, codes[1], bench::Median(times[1]));
    bench::DeleteSettings(kProduct);
    return 0;
}

// The clip of `chunks` uncompressed 64x56 frames in one RIFF with its idx1,
// sparse (only the frames the 20 pages show are written), and the same clip
// cut where its idx1 began, as a download that stopped there.
bool WriteCutIndexClips(const std::string& whole, const std::string& cut, int chunks)
{
    if (GetFileAttributesA(whole.c_str()) != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesA(cut.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    test_avi::VideoStream video(64, 56, 24, chunks);
    std::set<int> shown;
    for (LONG page = 0; page < kPages; ++page)
        shown.insert(int(FrameOfPage(page, DWORD(chunks))));
    uint64_t bytes = 0;
    if (!WriteSparseAvi(whole, video, shown, &bytes) || !WriteSparseAvi(cut, video, shown, &bytes))
        return false;
    HANDLE file = CreateFileA(cut.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(bytes - 8 - 16 * uint64_t(chunks));
    bool cut_short = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return cut_short;
}

// A page costs what it uses: 20 pages of the clip cut before its index, whose
// open scanned its 140 000 chunk headers, against the pages of the same clip
// with its index, in turns; and the opens of both, in turns, the cut one's
// cost given a chunk.
int CutIndex(int rounds, const char* path)
{
    constexpr int kChunks = 140000;
    std::string whole = std::string(path) + ".whole.avi", cut = std::string(path) + ".cut.avi";
    if (!WriteCutIndexClips(whole, cut, kChunks)) {
        fprintf(stderr, "cannot write %s\n", whole.c_str());
        return 1;
    }
    PluginExports api;
    HMODULE module;
    if (!Start(&api, &module))
        return 1;
    const std::string* paths[2] = {&whole, &cut};
    std::vector<double> opens[2], pages[2];
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            int which = (turn + r) % 2;
            HostImage image;
            double start = bench::NowMs();
            void* handle = OpenByName(api, &image, paths[which]->c_str());
            opens[which].push_back(bench::NowMs() - start);
            if (!handle)
                return 1;
            api.CloseImage(handle);
        }
    }
    HostImage images[2];
    void* handles[2] = {OpenByName(api, &images[0], whole.c_str()), OpenByName(api, &images[1], cut.c_str())};
    if (!handles[0] || !handles[1])
        return 1;
    for (int r = 0; r < rounds; ++r) {
        for (LONG page = 0; page < kPages; ++page) {
            for (int turn = 0; turn < 2; ++turn) {
                int which = (turn + r + int(page)) % 2;
                LONG code;
                pages[which].push_back(TimedPage(api, handles[which], page, &code));
                if (code != 0)
                    ++failures;
            }
        }
    }
    api.CloseImage(handles[0]);
    api.CloseImage(handles[1]);
    double open_whole = bench::Median(opens[0]), open_cut = bench::Median(opens[1]);
    double page_whole = bench::Median(pages[0]), page_cut = bench::Median(pages[1]);
    printf("{\"kind\":\"cutindex\",\"clip\":\"%s\",\"chunks\":%d,\"file_bytes\":%llu,\"samples\":%u,"
           "\"failures\":%d,\"open_whole_ms\":%.4f,\"open_cut_ms\":%.4f,\"open_cut_us_per_chunk\":%.4f,"
           "\"page_whole_ms\":%.4f,\"page_cut_ms\":%.4f,\"worst_page_cut_ms\":%.4f,\"ratio\":%.4f}\n",
           BaseName(cut.c_str()), kChunks, static_cast<unsigned long long>(images[1].file_size()),
           unsigned(pages[1].size()), failures, open_whole, open_cut, open_cut * 1000.0 / kChunks, page_whole,
           page_cut, *std::max_element(pages[1].begin(), pages[1].end()), page_whole > 0 ? page_cut / page_whole : 0);
    bench::DeleteSettings(kProduct);
    return 0;
}

// The key test's cost a chunk: every chunk with data of the first video
// stream tested (FrameStandsAlone), last to first as a page walks back to its
// key frame, against a floor that reads each chunk's first 12 bytes in the
// same order, in turns, through one file source. The keys it finds must be
// the index's where the clip has one.
int KeyTest(int rounds, int count, char** clips)
{
    for (int c = 0; c < count; ++c) {
        FileByteSource file;
        ClipStructure clip;
        if (!file.Open(clips[c]) || !ReadClipStructure(file, &clip)) {
            fprintf(stderr, "cannot walk %s\n", clips[c]);
            return 1;
        }
        uint32_t k = 0;
        while (k < clip.stream_count && !clip.streams[k].IsVideo())
            ++k;
        if (k == clip.stream_count)
            return 1;
        const ClipStream& video = clip.streams[k];
        FrameFormat format = FrameFormatOf(video.format.begin(), video.format.Count());
        std::vector<double> test, floor;
        uint32_t chunks = 0, keys = 0, index_keys = 0, disagreements = 0;
        for (int r = 0; r < rounds; ++r) {
            for (int turn = 0; turn < 2; ++turn) {
                bool testing = (turn + r) % 2 == 0;
                uint8_t head[12];
                uint32_t found = 0, n = 0;
                double start = bench::NowMs();
                for (uint32_t i = video.samples.Count(); i-- > 0;) {
                    const Sample& sample = video.samples[i];
                    if (sample.size == 0)
                        continue;
                    ++n;
                    if (testing)
                        found += FrameStandsAlone(format, file, sample.offset, sample.size);
                    else
                        file.Read(sample.offset, head, sizeof head);
                }
                (testing ? test : floor).push_back((bench::NowMs() - start) * 1000.0 / (n ? n : 1));
                if (testing) {
                    chunks = n;
                    keys = found;
                }
            }
        }
        if (clip.source == SampleSource::kIndex1)
            for (const Sample& sample : video.samples)
                if (sample.size > 0) {
                    index_keys += sample.key == kSampleKey;
                    disagreements += (sample.key == kSampleKey) != FrameStandsAlone(format, file, sample.offset,
                                                                                    sample.size);
                }
        double t = bench::Median(test), f = bench::Median(floor);
        printf("{\"kind\":\"keytest\",\"clip\":\"%s\",\"samples\":%u,\"chunks\":%u,\"keys\":%u,"
               "\"index_keys\":%u,\"disagreements\":%u,\"test_us\":%.4f,\"floor_us\":%.4f,\"ratio\":%.4f}\n",
               BaseName(clips[c]), unsigned(test.size()), chunks, keys, index_keys, disagreements, t, f,
               f > 0 ? t / f : 0);
        fflush(stdout);
    }
    return 0;
}

// An RLE8 clip of `frames` frames at 320x240, a whole picture every
// `key_every` frames and delta frames between (the tests' own encoder;
// ffmpeg on Debian 12 has none), whose idx1 flags every `index_every`th: a
// pattern of 64 colours over which a block moves and a bar grows.
int WriteRle8Clip(const char* path, int frames = 1000, int key_every = 25, int index_every = 25)
{
    test_avi::VideoStream video(320, 240, 8, frames);
    video.compression = 1;  // BI_RLE8
    video.clr_used = 64;
    video.key_interval = index_every;
    uint32_t stride = test_avi::RowStride(video.width, 8);
    std::vector<uint8_t> previous;
    for (int i = 0; i < video.frames; ++i) {
        std::vector<uint8_t> picture(stride * uint32_t(video.height));
        for (int y = 0; y < video.height; ++y)
            for (int x = 0; x < video.width; ++x)
                picture[stride * uint32_t(y) + uint32_t(x)] = uint8_t(1 + (x / 8 + y / 6) % 60);
        for (int y = 100; y < 140; ++y)
            for (int x = 0; x < 40; ++x)
                picture[stride * uint32_t(y) + uint32_t((i * 3 + x) % video.width)] = 62;
        for (int x = 0; x < i % video.width; ++x)
            picture[stride * 10 + uint32_t(x)] = 63;
        bool key = i % key_every == 0;
        video.chunks.push_back(
            test_avi::EncodeRle8(picture, key ? nullptr : &previous, video.width, video.height));
        previous = picture;
    }
    return test_avi::WriteAviFile(test_avi::ClipLayout{video}, path) ? 0 : 1;
}

// 12 pages of an animation in order against the same 12 in reverse, over
// 10 000 RLE8 frames at 320x240 whose idx1 flags frame 0 alone and whose
// bits hold a whole picture every 100: each page decodes from the key frame
// nearest before it, so both orders cost the same. Each round opens the clip
// afresh and takes both sweeps, the order going first by turns (the first
// sweep also tests the frames' bits, which the second finds kept).
int Orders(int rounds, const char* path)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && WriteRle8Clip(path, 10000, 100, 1 << 30) != 0)
        return 1;
    constexpr LONG kOrderPages = 12;
    bench::DeleteSettings(kProduct);
    bench::SetSetting(kProduct, "Animate", 1);
    bench::SetSetting(kProduct, "animate_pos", kOrderPages);
    PluginExports api;
    HMODULE module;
    if (!bench::LoadPlugin(kProduct, &api, &module))
        return 1;
    std::vector<double> sweeps[2], pages[2];
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        HostImage image;
        void* handle = OpenByName(api, &image, path);
        if (!handle)
            return 1;
        for (int turn = 0; turn < 2; ++turn) {
            int reverse = (turn + r) % 2;
            double sweep = 0;
            for (LONG i = 0; i < kOrderPages; ++i) {
                LONG code;
                double ms = TimedPage(api, handle, reverse ? kOrderPages - 1 - i : i, &code);
                pages[reverse].push_back(ms);
                sweep += ms;
                if (code != 0)
                    ++failures;
            }
            sweeps[reverse].push_back(sweep);
        }
        api.CloseImage(handle);
    }
    double forward = bench::Median(sweeps[0]), backward = bench::Median(sweeps[1]);
    printf("{\"kind\":\"orders\",\"clip\":\"%s\",\"samples\":%u,\"failures\":%d,\"forward_ms\":%.4f,"
           "\"reverse_ms\":%.4f,\"ratio\":%.4f,\"worst_forward_page_ms\":%.4f,\"worst_reverse_page_ms\":%.4f}\n",
           BaseName(path), unsigned(sweeps[0].size()), failures, forward, backward,
           forward > 0 ? backward / forward : 0, *std::max_element(pages[0].begin(), pages[0].end()),
           *std::max_element(pages[1].begin(), pages[1].end()));
    bench::DeleteSettings(kProduct);
    return 0;
}

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pages" && argc > 3)
        return Pages(atoi(argv[2]), argc - 3, argv + 3);
    if (command == "open" && argc > 3)
        return Open(atoi(argv[2]), argc - 3, argv + 3);
    if ((command == "keyframe" || command == "still" || command == "late") && argc > 3)
        return KeyFramePage(atoi(argv[2]), command == "still" ? 50 : command == "late" ? 99 : 0, argc - 3, argv + 3);
    if (command == "keytest" && argc > 3)
        return KeyTest(atoi(argv[2]), argc - 3, argv + 3);
    if (command == "rle8clip" && argc > 2)
        return WriteRle8Clip(argv[2]);
    if (command == "stage" && argc > 3)
        return Stage(atoi(argv[2]), atoi(argv[3]));
    if (command == "memory" && argc > 3)
        return Memory(std::string(argv[2]) == "plugin", argv[3]);
    if (command == "limit" && argc > 3)
        return Limit(std::string(argv[2]) == "hang", argv[3]);
    if (command == "uncompressed" && argc > 3)
        return Uncompressed(atoi(argv[2]), argv[3]);
    if (command == "emptyrun" && argc > 3)
        return EmptyRun(atoi(argv[2]), argv[3]);
    if (command == "span" && argc > 3)
        return Span(atoi(argv[2]), argv[3]);
    if (command == "truncated" && argc > 3)
        return Truncated(atoi(argv[2]), argv[3]);
    if (command == "cutindex" && argc > 3)
        return CutIndex(atoi(argv[2]), argv[3]);
    if (command == "orders" && argc > 3)
        return Orders(atoi(argv[2]), argv[3]);
    fprintf(stderr, "usage: clipbench pages|open|keyframe|still|late|keytest ROUNDS CLIP... | stage MB ROUNDS"
                    " | memory plugin|floor CLIP | limit hang|fault CODEC_DLL"
                    " | uncompressed|emptyrun|span|truncated|cutindex|orders ROUNDS CLIP\n");
    return 2;
}
