// The soak run: CYCLES rounds of open (by name and memory-only in turn),
// image and page information, one page decoded and freed, close, over a mix
// of clips. Prints handles, private bytes and "zol" files at the start, at
// every checkpoint and at the end, and exits 1 unless all three stay flat
// after the first checkpoint (the warm-up): handles within 2, private bytes
// within 1 MB, no temporary copy left.
//   soak CYCLES [CLIP...]   the clips are added to the ones it writes itself

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "host/handle_count.h"
#include "support/avi_writer.h"

namespace {

// Each clip as the viewer holds it either way.
struct ClipImages {
    HostImage by_name;
    HostImage in_memory;
};

struct Reading {
    int cycle;
    DWORD handles;
    SIZE_T private_bytes;
    int temp_copies;
};

Reading Read(int cycle)
{
    return {cycle, CountOpenHandles(), bench::PrivateBytes(), CountTempCopies()};
}

void Print(const Reading& r, const char* label)
{
    printf("%-10s cycle %6d  handles %5lu  private bytes %10lu  zol files %d\n", label, r.cycle, r.handles,
           (unsigned long)r.private_bytes, r.temp_copies);
    fflush(stdout);
}

std::vector<std::string> WriteOwnClips(const std::string& dir)
{
    using test_avi::AudioStream;
    using test_avi::ClipLayout;
    using test_avi::VideoStream;
    std::vector<std::pair<std::string, ClipLayout>> layouts;
    layouts.push_back({"rgb24.avi", ClipLayout{VideoStream(64, 48, 24, 10)}});
    layouts.push_back({"pal8.avi", ClipLayout{VideoStream(32, 16, 8, 6)}});
    layouts.push_back({"rgb16.avi", ClipLayout{VideoStream(40, 30, 16, 5)}});
    layouts.push_back({"audio_video.avi", ClipLayout{AudioStream(4), VideoStream(48, 32, 24, 4)}});
    VideoStream few(20, 10, 8, 3);
    few.clr_used = 16;
    layouts.push_back({"pal8_16.avi", ClipLayout{few}});
    std::vector<std::string> paths;
    for (auto& layout : layouts) {
        std::string path = dir + layout.first;
        if (test_avi::WriteAviFile(layout.second, path))
            paths.push_back(path);
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: soak CYCLES [CLIP...]\n");
        return 2;
    }
    int cycles = atoi(argv[1]);
    std::string dir = bench::UseOwnTemporaryFolder("soak");
    std::vector<std::string> paths = WriteOwnClips(dir);
    for (int i = 2; i < argc; ++i)
        paths.push_back(argv[i]);
    std::vector<ClipImages> images(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        if (images[i].by_name.OpenByName(paths[i]) != ImageLoad::kOk ||
            images[i].in_memory.ReadIntoMemory(paths[i]) != ImageLoad::kOk) {
            fprintf(stderr, "cannot read %s\n", paths[i].c_str());
            return 2;
        }

    const char product[] = "soak";
    bench::DeleteSettings(product);
    PluginExports api;
    HMODULE module;
    if (!bench::LoadPlugin(product, &api, &module))
        return 2;

    int interval = cycles >= 3000 ? 1000 : (cycles / 3 > 0 ? cycles / 3 : 1);
    std::vector<Reading> readings;
    readings.push_back(Read(0));
    Print(readings.back(), "start");
    int failures = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        ClipImages& clip = images[cycle % images.size()];
        ImageSource source = cycle % 2 == 0 ? clip.in_memory.Source() : clip.by_name.Source();
        void* handle = nullptr;
        bool ok = api.OpenImage(&source, &handle) == 0;
        if (ok) {
            ImageInfo info = {};
            PageInfo page = {};
            DecodeRequest request = {0, 0};
            DecodeResult result = {};
            ok = api.GetImageInfo(handle, &info) == 0 && api.GetPageInfo(handle, 0, &page) == 0 &&
                 api.PageDecode(handle, &request, &result) == 0 && result.bitmap;
            if (result.bitmap)
                GlobalFree(result.bitmap);
            api.CloseImage(handle);
        }
        if (!ok && ++failures <= 5)
            fprintf(stderr, "cycle %d: %s failed\n", cycle, paths[cycle % images.size()].c_str());
        if (cycle % interval == 0 || cycle == cycles) {
            readings.push_back(Read(cycle));
            Print(readings.back(), cycle == cycles ? "end" : "checkpoint");
        }
    }

    // Flat after the warm-up: every later reading against the first checkpoint.
    const Reading& base = readings.size() > 1 ? readings[1] : readings[0];
    bool flat = failures == 0;
    for (size_t i = 1; i < readings.size(); ++i) {
        const Reading& r = readings[i];
        long handles = long(r.handles) - long(base.handles);
        long long bytes = (long long)r.private_bytes - (long long)base.private_bytes;
        if (handles < -2 || handles > 2 || bytes > (1 << 20) || bytes < -(1 << 20) || r.temp_copies != 0)
            flat = false;
    }
    printf("%s: %d cycles over %u clips, %d failed cycles; after warm-up handles %+ld, private bytes %+lld,"
           " zol files %d\n",
           flat ? "FLAT" : "NOT FLAT", cycles, unsigned(paths.size()), failures,
           long(readings.back().handles) - long(base.handles),
           (long long)readings.back().private_bytes - (long long)base.private_bytes, readings.back().temp_copies);
    bench::DeleteSettings(product);
    for (const std::string& path : paths)
        if (path.compare(0, dir.size(), dir) == 0)
            DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    return flat ? 0 : 1;
}
