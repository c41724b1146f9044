// A page of one clip at a time, set against the platform's own sequences,
// for bench/threads.sh. Pages are those of an 8-page animation, in turn.
//   pagefloors plugin PAGES CLIP             ms a page through CLIPDEC.dll, one thread
//   pagefloors today PAGES CLIP              ms a page of the platform sequence the plug-in
//                                            made before: everything opened afresh, the
//                                            getter and its codec too, no codec kept loaded
//   pagefloors share PAGES CLIP              the plug-in's own code built in: ms a page and
//                                            how much of it is spent in the platform turn
//   pagefloors serial SECONDS CLIP...        pages a second of the bare platform sequence at
//                                            1, 2, 4, 8 and 16 threads, one page at a time,
//                                            with one instance of each codec kept open, and
//                                            the private bytes those instances hold
//   pagefloors compare ROUNDS PAGES CLIP...  each clip 'plugin' against 'today', in child
//                                            processes that take turns; the medians, and the
//                                            plug-in's against today's
//   pagefloors rle8 PATH                     writes the 320x240 RLE8 clip of the benchmark
// The first pages of each run are not timed: they load what stays loaded.

#include <windows.h>
#include <vfw.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "avi/avi_decoder.h"
#include "avi/platform_turn.h"
#include "avi/view_handover.h"
#include "bench/bench_common.h"
#include "bench/floors.h"
#include "bench/own_clips.h"
#include "pages/page_model.h"

namespace {

constexpr LONG kAnimationPages = 8;
constexpr int kUntimedPages = 8;
const char kProduct[] = "pagefloors";

// The frames of the animation's pages, and for each the key frame it is
// decoded from, read from the clip's own index.
struct PagePlan {
    std::vector<LONG> frames;
    std::vector<LONG> keys;
};

PagePlan PlanPages(const char* path)
{
    PagePlan plan;
    AVIFileInit();
    LONG length = 0;
    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, path, OF_READ, nullptr) == 0 && file) {
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0 && stream) {
            length = AVIStreamLength(stream);
            AVIStreamRelease(stream);
        }
        AVIFileRelease(file);
    }
    AVIFileExit();
    std::vector<LONG> keys = bench::IndexKeyFrames(path);
    PageRules rules = {1, 0, 10, kAnimationPages, 5, length};
    for (LONG page = 0; page < kAnimationPages && length > 0; ++page) {
        LONG frame = PageToFrame(rules, page, DWORD(length));
        LONG key = 0;
        for (LONG k : keys)
            if (k <= frame)
                key = k;
        plan.frames.push_back(frame);
        plan.keys.push_back(key);
    }
    return plan;
}

// One page of the plan's, the bare platform sequence, from its key frame.
bool BarePage(const char* path, const PagePlan& plan, size_t i)
{
    size_t page = i % plan.frames.size();
    HGLOBAL block = bench::PageFloor(path, plan.keys[page], plan.frames[page]);
    GlobalFree(block);
    return block != nullptr;
}

// The median milliseconds of a page over `pages` pages after the untimed
// ones (the machine is shared: a mean would follow its other loads); -1
// when a page fails. `timed(i, ms)` hears of each timed page.
template <typename Page, typename Timed>
double TimePages(int pages, Page page, Timed timed)
{
    for (int i = 0; i < kUntimedPages; ++i)
        if (!page(i))
            return -1;
    std::vector<double> times;
    for (int i = 0; i < pages; ++i) {
        double started = bench::NowMs();
        if (!page(i))
            return -1;
        times.push_back(bench::NowMs() - started);
        timed(i, times.back());
    }
    return bench::Median(times);
}

int Report(double ms)
{
    printf("ms-a-page %.4f\n", ms);
    return ms < 0 ? 1 : 0;
}

int RunPlugin(int pages, const char* path)
{
    bench::DeleteSettings(kProduct);
    bench::SetSetting(kProduct, "Animate", 1);
    bench::SetSetting(kProduct, "animate_pos", kAnimationPages);
    PluginExports api;
    HMODULE module;
    HostImage image;
    if (!bench::LoadPlugin(kProduct, &api, &module) || image.OpenByName(path) != ImageLoad::kOk)
        return 2;
    ImageSource source = image.Source();
    void* handle = nullptr;
    if (api.OpenImage(&source, &handle) != 0)
        return 1;
    double ms = TimePages(
        pages,
        [&](int i) {
            DecodeRequest request = {0, LONG(i % kAnimationPages)};
            DecodeResult result = {};
            if (api.PageDecode(handle, &request, &result) != 0)
                return false;
            GlobalFree(result.bitmap);
            return true;
        },
        [](int, double) {});
    api.CloseImage(handle);
    bench::DeleteSettings(kProduct);
    return Report(ms);
}

int RunToday(int pages, const char* path)
{
    PagePlan plan = PlanPages(path);
    if (plan.frames.empty())
        return 2;
    return Report(TimePages(
        pages, [&](int i) { return BarePage(path, plan, size_t(i)); }, [](int, double) {}));
}

int RunShare(int pages, const char* path)
{
    ThumbnailSettings settings = kDefaultThumbnailSettings;
    settings.Animate = 1;
    settings.animate_pos = kAnimationPages;
    std::string key = bench::KeyPath(kProduct);
    HostImage image;
    if (!InstallViewProcedure() || image.OpenByName(path) != ImageLoad::kOk)
        return 2;
    ImageSource source = image.Source();
    AviDecoder* decoder = CreateDecoder(&source, &settings, key.c_str());
    if (!decoder)
        return 1;
    // Each page's own times in the turn, read around it.
    TurnTimes before = TurnTimesSoFar();
    std::vector<double> exclusive, shared;
    LONG holds[2] = {0, 0};
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double tick_ms = 1000.0 / double(frequency.QuadPart);
    double ms = TimePages(
        pages,
        [&](int i) {
            before = TurnTimesSoFar();
            DecodeRequest request = {0, LONG(i % kAnimationPages)};
            DecodeResult result = {};
            if (decoder->PageDecode(&request, &result) != 0)
                return false;
            GlobalFree(result.bitmap);
            return true;
        },
        [&](int, double) {
            TurnTimes after = TurnTimesSoFar();
            exclusive.push_back(double(after.exclusive_ticks - before.exclusive_ticks) * tick_ms);
            shared.push_back(double(after.shared_ticks - before.shared_ticks) * tick_ms);
            holds[0] += after.exclusive_holds - before.exclusive_holds;
            holds[1] += after.shared_holds - before.shared_holds;
        });
    delete decoder;
    double in_exclusive = bench::Median(exclusive), in_shared = bench::Median(shared);
    printf("ms-a-page %.4f exclusive %.4f (%.0f %%, %.1f holds) shared %.4f (%.0f %%, %.1f holds)\n", ms, in_exclusive,
           ms > 0 ? 100 * in_exclusive / ms : 0, double(holds[0]) / pages, in_shared, ms > 0 ? 100 * in_shared / ms : 0,
           double(holds[1]) / pages);
    return ms < 0 ? 1 : 0;
}

// Threads that make the bare platform sequence of pages, one page at a time
// under one lock, for a given time.
struct SerialRun {
    const std::vector<std::string>* paths;
    const std::vector<PagePlan>* plans;
    CRITICAL_SECTION* one_at_a_time;
    DWORD until;
    volatile LONG* pages;
    volatile LONG* failures;
    uint32_t seed;
};

DWORD WINAPI RunSerialThread(void* parameter)
{
    SerialRun* run = static_cast<SerialRun*>(parameter);
    uint32_t state = run->seed | 1;
    while (LONG(run->until - GetTickCount()) > 0) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t clip = state % run->paths->size();
        EnterCriticalSection(run->one_at_a_time);
        bool shown = BarePage((*run->paths)[clip].c_str(), (*run->plans)[clip], state >> 8);
        LeaveCriticalSection(run->one_at_a_time);
        InterlockedIncrement(shown ? run->pages : run->failures);
    }
    return 0;
}

// One instance of each clip's codec, located as the getter locates it.
std::vector<HIC> KeepCodecs(const std::vector<std::string>& paths)
{
    std::vector<HIC> kept;
    AVIFileInit();
    for (const std::string& path : paths) {
        PAVIFILE file = nullptr;
        if (AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr) != 0 || !file)
            continue;
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0 && stream) {
            AVISTREAMINFOA info = {};
            AVIStreamInfoA(stream, &info, sizeof info);
            std::vector<BYTE> format(4096);
            LONG size = LONG(format.size());
            BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
            if (AVIStreamReadFormat(stream, 0, header, &size) == 0 && header->biCompression != BI_RGB) {
                DWORD handler = header->biCompression == BI_RLE8 ? mmioFOURCC('R', 'L', 'E', ' ') : info.fccHandler;
                HIC hic = ICLocate(ICTYPE_VIDEO, handler, header, nullptr, ICMODE_DECOMPRESS);
                if (hic)
                    kept.push_back(hic);
            }
            AVIStreamRelease(stream);
        }
        AVIFileRelease(file);
    }
    return kept;
}

int RunSerial(DWORD seconds, const std::vector<std::string>& paths)
{
    std::vector<PagePlan> plans;
    for (const std::string& path : paths) {
        plans.push_back(PlanPages(path.c_str()));
        if (plans.back().frames.empty())
            return 2;
    }
    SIZE_T before = bench::PrivateBytes();
    std::vector<HIC> kept = KeepCodecs(paths);
    printf("%u codec instances kept open: %+ld bytes private\n", unsigned(kept.size()),
           long(bench::PrivateBytes()) - long(before));
    CRITICAL_SECTION one_at_a_time;
    InitializeCriticalSection(&one_at_a_time);
    const int counts[] = {1, 2, 4, 8, 16};
    double one = 0;
    LONG failures = 0;
    printf("threads  pages/s  against 1 thread\n");
    for (int count : counts) {
        volatile LONG pages = 0;
        std::vector<SerialRun> runs;
        DWORD until = GetTickCount() + seconds * 1000;
        for (int t = 0; t < count; ++t)
            runs.push_back(SerialRun{&paths, &plans, &one_at_a_time, until, &pages, &failures, uint32_t(t * 7919 + 1)});
        double started = bench::NowMs();
        std::vector<HANDLE> threads;
        for (SerialRun& run : runs)
            threads.push_back(CreateThread(nullptr, 0, RunSerialThread, &run, 0, nullptr));
        for (HANDLE thread : threads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        double rate = pages * 1000.0 / (bench::NowMs() - started);
        if (count == 1)
            one = rate;
        printf("%7d  %7.1f  %5.2f x\n", count, rate, one > 0 ? rate / one : 0);
    }
    DeleteCriticalSection(&one_at_a_time);
    for (HIC hic : kept)
        ICClose(hic);
    printf("%s: %ld pages failed\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}

// Runs this program with `arguments` and returns what it printed after
// "ms-a-page", or -1.
double ChildMsAPage(const std::string& arguments)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = "\"" + std::string(exe) + "\" " + arguments;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    std::string output;
    char buffer[256];
    DWORD got = 0;
    while (started && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(read_end);
    if (!started)
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    size_t at = output.find("ms-a-page ");
    return at == std::string::npos ? -1 : atof(output.c_str() + at + 10);
}

int RunCompare(int rounds, int pages, const std::vector<std::string>& paths)
{
    bool all_ran = true;
    printf("%-40s %12s %12s %8s\n", "clip", "plug-in ms", "today ms", "ratio");
    for (const std::string& path : paths) {
        std::vector<double> plugin, today;
        for (int round = 0; round < rounds; ++round) {
            std::string tail = std::to_string(pages) + " \"" + path + "\"";
            plugin.push_back(ChildMsAPage("plugin " + tail));
            today.push_back(ChildMsAPage("today " + tail));
            all_ran = all_ran && plugin.back() > 0 && today.back() > 0;
        }
        double a = bench::Median(plugin), b = bench::Median(today);
        std::string name = path.substr(path.find_last_of("\\/") + 1);
        printf("%-40s %12.3f %12.3f %7.2f x\n", name.c_str(), a, b, b > 0 ? a / b : 0);
    }
    return all_ran ? 0 : 1;
}

int WriteRle8(const char* path)
{
    test_avi::ClipLayout clip{Rle8Stream(320, 240, 100, 12)};
    return test_avi::WriteAviFile(clip, path) ? 0 : 1;
}

int Usage()
{
    fprintf(stderr, "usage: pagefloors plugin|today|share PAGES CLIP | serial SECONDS CLIP... | "
                    "compare ROUNDS PAGES CLIP... | rle8 PATH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    std::string mode = argv[1];
    if (mode == "rle8")
        return WriteRle8(argv[2]);
    int count = atoi(argv[2]);
    if (count < 1 || argc < 4)
        return Usage();
    if (mode == "plugin")
        return RunPlugin(count, argv[3]);
    if (mode == "today")
        return RunToday(count, argv[3]);
    if (mode == "share")
        return RunShare(count, argv[3]);
    if (mode == "serial")
        return RunSerial(DWORD(count), std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "compare" && argc >= 5 && atoi(argv[3]) > 0)
        return RunCompare(count, atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
    return Usage();
}
