// What a codec fault leaves behind: OPENS opens of a clip whose index lists
// FRAMES frames (4 194 304 unless given), each faulting in the test codec
// while frame 0 decodes. After a fault the platform's objects are left alone
// for good, with the view they hold; the host must stay alive, and what each
// fault keeps must stay small. Prints private bytes every tenth of the run
// and exits 1 when an open did not fail as a fault does or when the faults
// after the first kept more than kMaxBytesAFault each on average.
//   faultcost OPENS [FRAMES]

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bench/bench_common.h"
#include "support/bad_codec_install.h"
#include "support/sparse_avi.h"

namespace {

constexpr long long kMaxBytesAFault = 256 * 1024;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: faultcost OPENS [FRAMES]\n");
        return 2;
    }
    int opens = atoi(argv[1]);
    int frames = argc > 2 ? atoi(argv[2]) : 4194304;
    if (opens < 2 || frames < 1)
        return 2;

    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe);
    folder.resize(folder.find_last_of('\\') + 1);
    if (!InstallBadCodec((folder + "bad_codec.dll").c_str(), bad_codec::kFault)) {
        fprintf(stderr, "cannot install the test codec\n");
        return 2;
    }
    std::string dir = bench::UseOwnTemporaryFolder("faultcost");
    std::string path = dir + "faulting.avi";
    // 1 x 1 pixel frames: the file is its chunk headers and its index.
    test_avi::VideoStream video(1, 1, 24, frames);
    video.compression = video.handler = bad_codec::kFault;
    uint64_t file_bytes = 0;
    if (!WriteSparseAvi(path, video, {0}, &file_bytes)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 2;
    }
    HostImage image;
    if (image.OpenByName(path) != ImageLoad::kOk)
        return 2;

    const char product[] = "faultcost";
    bench::DeleteSettings(product);
    PluginExports api;
    HMODULE module;
    if (!bench::LoadPlugin(product, &api, &module))
        return 2;

    printf("clip of %d frames, %llu bytes\n", frames, (unsigned long long)file_bytes);
    int interval = opens / 10 > 0 ? opens / 10 : 1;
    SIZE_T start = bench::PrivateBytes(), after_first = 0;
    int unexpected = 0;
    double started = bench::NowMs();
    for (int i = 1; i <= opens; ++i) {
        ImageSource source = image.Source();
        void* handle = nullptr;
        LONG result = api.OpenImage(&source, &handle);
        if (result != -6 || handle) {
            ++unexpected;
            if (handle)
                api.CloseImage(handle);
        }
        if (i == 1)
            after_first = bench::PrivateBytes();
        if (i % interval == 0 || i == opens) {
            printf("open %5d  private bytes %10lu  (%+lld since the first fault)  %.0f ms an open\n", i,
                   (unsigned long)bench::PrivateBytes(), (long long)bench::PrivateBytes() - (long long)after_first,
                   (bench::NowMs() - started) / i);
            fflush(stdout);
        }
    }
    long long kept = ((long long)bench::PrivateBytes() - (long long)after_first) / (opens - 1);
    bool small = kept <= kMaxBytesAFault;
    printf("%s: %d faulting opens, %d not failed as a fault; the first kept %lld bytes, each later one %lld\n",
           small && unexpected == 0 ? "PASS" : "FAIL", opens, unexpected, (long long)after_first - (long long)start,
           kept);
    fflush(stdout);
    bench::DeleteSettings(product);
    DeleteFileA(path.c_str());
    // The faulted getters stay with the process; it ends without unloading.
    TerminateProcess(GetCurrentProcess(), small && unexpected == 0 ? 0 : 1);
    return 0;
}
