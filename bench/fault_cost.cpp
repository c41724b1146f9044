// What codec faults leave behind: OPENS opens, from THREADS threads, of
// FILES clips whose codec (the test codec) faults while frame 0 decodes, or
// with --hang never returns from that decode and is ended at the limit.
// After a fault the platform's objects are left alone for good, with the
// view they hold, and charged to the codec and the file; once a file's or
// the codec's charges reach their budget, its clips are refused at once,
// without the codec being called. The host must stay alive and its private
// bytes bounded.
//   faultcost OPENS [--threads N] [--files F] [--frames FRAMES] [--hang]
// FRAMES is the clips' frame count (4 194 304 unless given, for one file;
// 4 for more). Prints private bytes every tenth of the run, how many opens
// reached the codec, and what each fault kept before the budget cut in;
// exits 1 when an open did not fail as a fault does, when the faults that
// reached the codec kept more than kMaxBytesAFault each on average (a
// timeout kMaxBytesATimeout), or when private bytes grew by more than
// kMaxGrowth.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "support/bad_codec_install.h"
#include "support/sparse_avi.h"

namespace {

constexpr long long kMaxBytesAFault = 256 * 1024;
// A timeout leaves the ended worker's stack besides.
constexpr long long kMaxBytesATimeout = kMaxBytesAFault + (1LL << 20);
constexpr long long kMaxGrowth = 64LL << 20;

PluginExports g_api;

struct Clip {
    std::string path;
    HostImage image;
};

struct Run {
    std::vector<std::unique_ptr<Clip>>* clips;  // this thread's own images of them
    volatile LONG* next_open;
    LONG opens;
    LONG interval;
    volatile LONG* unexpected;
    double started;
};

SIZE_T g_after_first;

void PrintProgress(LONG done, double started)
{
    SIZE_T now = bench::PrivateBytes();
    printf("open %6ld  private bytes %10lu  (%+lld since the first fault)  %6ld reached the codec  %.1f ms an open\n",
           done, (unsigned long)now, (long long)now - (long long)g_after_first, BadCodecDecodes(),
           (bench::NowMs() - started) / done);
    fflush(stdout);
}

DWORD WINAPI RunOpens(void* parameter)
{
    Run* run = static_cast<Run*>(parameter);
    for (;;) {
        LONG i = InterlockedIncrement(run->next_open);
        if (i > run->opens)
            return 0;
        Clip& clip = *(*run->clips)[size_t(i) % run->clips->size()];
        ImageSource source = clip.image.Source();
        void* handle = nullptr;
        LONG result = g_api.OpenImage(&source, &handle);
        if (result != -6 || handle) {
            InterlockedIncrement(run->unexpected);
            if (handle)
                g_api.CloseImage(handle);
        }
        if (i % run->interval == 0 || i == run->opens)
            PrintProgress(i, run->started);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: faultcost OPENS [--threads N] [--files F] [--frames FRAMES] [--hang]\n");
        return 2;
    }
    int opens = atoi(argv[1]);
    int threads = 1, files = 1, frames = 0;
    uint32_t codec = bad_codec::kFault;
    for (int i = 2; i < argc; ++i) {
        bool has_value = i + 1 < argc;
        if (strcmp(argv[i], "--threads") == 0 && has_value)
            threads = atoi(argv[++i]);
        else if (strcmp(argv[i], "--files") == 0 && has_value)
            files = atoi(argv[++i]);
        else if (strcmp(argv[i], "--frames") == 0 && has_value)
            frames = atoi(argv[++i]);
        else if (strcmp(argv[i], "--hang") == 0)
            codec = bad_codec::kHang;
        else
            return 2;
    }
    if (frames == 0)
        frames = files == 1 ? 4194304 : 4;
    if (opens < 2 || threads < 1 || files < 1 || frames < 1)
        return 2;

    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe);
    folder.resize(folder.find_last_of('\\') + 1);
    if (!InstallBadCodec((folder + "bad_codec.dll").c_str(), codec)) {
        fprintf(stderr, "cannot install the test codec\n");
        return 2;
    }
    std::string dir = bench::UseOwnTemporaryFolder("faultcost");
    std::vector<std::string> paths;
    uint64_t file_bytes = 0;
    for (int f = 0; f < files; ++f) {
        // 1 x 1 pixel frames: the file is its chunk headers and its index.
        // Each file one frame longer than the one before: bytes of its own.
        test_avi::VideoStream video(1, 1, 24, frames + f);
        video.compression = video.handler = codec;
        paths.push_back(dir + "faulting" + std::to_string(f) + ".avi");
        if (!WriteSparseAvi(paths.back(), video, {0}, &file_bytes)) {
            fprintf(stderr, "cannot write %s\n", paths.back().c_str());
            return 2;
        }
    }
    std::vector<std::vector<std::unique_ptr<Clip>>> images(static_cast<size_t>(threads));
    for (auto& own : images)
        for (const std::string& path : paths) {
            own.push_back(std::make_unique<Clip>());
            own.back()->path = path;
            if (own.back()->image.OpenByName(path) != ImageLoad::kOk)
                return 2;
        }

    const char product[] = "faultcost";
    bench::DeleteSettings(product);
    HMODULE module;
    if (!bench::LoadPlugin(product, &g_api, &module))
        return 2;

    printf("%d clips of %d frames and more (%llu bytes the last), %d threads\n", files, frames,
           (unsigned long long)file_bytes, threads);
    SIZE_T start = bench::PrivateBytes();
    volatile LONG unexpected = 0;
    // The first open alone: what it loads stays for the life of the process.
    {
        ImageSource source = images[0][0]->image.Source();
        void* handle = nullptr;
        if (g_api.OpenImage(&source, &handle) != -6 || handle)
            ++unexpected;
    }
    g_after_first = bench::PrivateBytes();
    volatile LONG next_open = 1;
    double started = bench::NowMs();
    std::vector<Run> runs(static_cast<size_t>(threads));
    std::vector<HANDLE> handles;
    for (int t = 0; t < threads; ++t) {
        runs[size_t(t)] = Run{&images[size_t(t)], &next_open, opens, opens / 10 > 0 ? opens / 10 : 1, &unexpected,
                              started};
        handles.push_back(CreateThread(nullptr, 0, RunOpens, &runs[size_t(t)], 0, nullptr));
    }
    for (HANDLE thread : handles) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    // Each open that reached the codec faulted or hung in one decode.
    long reached = BadCodecDecodes();
    long long growth = (long long)bench::PrivateBytes() - (long long)g_after_first;
    long long kept = reached > 1 ? growth / (reached - 1) : 0;
    bool bounded = growth <= kMaxGrowth;
    bool small = kept <= (codec == bad_codec::kHang ? kMaxBytesATimeout : kMaxBytesAFault);
    bool pass = bounded && small && unexpected == 0;
    printf("%s: %d faulting opens from %d threads, %ld not failed as a fault; %ld reached the codec, the others "
           "refused at once; the first kept %lld bytes, each later one that reached the codec %lld; private bytes "
           "%+lld since the first fault\n",
           pass ? "PASS" : "FAIL", opens, threads, long(unexpected), reached,
           (long long)g_after_first - (long long)start, kept, growth);
    fflush(stdout);
    bench::DeleteSettings(product);
    for (const std::string& path : paths)
        DeleteFileA(path.c_str());
    // The faulted getters stay with the process; it ends without unloading.
    TerminateProcess(GetCurrentProcess(), pass ? 0 : 1);
    return 0;
}
