// The stress host: images opened, shown and closed by many threads at once,
// as a viewer's thumbnail workers do, each result checked against the one
// the same image gave on one thread.
//   stress [--threads N] [--seconds S] [--legs L]   N threads for S seconds
//          [--results-only]                          handles and bytes printed, not judged
//   stress --scaling S                               pages a second at 1..16 threads
//   stress [--threads N] --burst N                   N images open at once from N threads
// followed by [--fixtures DIR] [CLIP...]; the clips are added to the ones it
// writes itself (uncompressed, RLE8 with delta frames, with sound), or with
// --clips-only stand alone. Every clip is opened by name and, up to 32 MB,
// from memory.
//
// It prints handles, private bytes and "zol" files after every leg of the
// run (the first leg is the warm-up) and exits 0 when every result matched
// and all three stayed flat, 1 when not, 3 on a hang (no call returned for
// 60 s), 4 on a crash (an exception nothing caught).

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/own_clips.h"
#include "host/handle_count.h"

namespace {

constexpr uint32_t kLargestInMemory = 32u << 20;
constexpr int kPagesAnImage = 8;
constexpr DWORD kHangMs = 60000;

// What one image gave: the open's result, its information and each page's
// result with a digest of the host's block.
struct PageOutcome {
    LONG result = -100;
    uint64_t digest = 0;
    bool operator==(const PageOutcome& o) const { return result == o.result && digest == o.digest; }
};

struct ImageOutcome {
    LONG open = -100;
    ImageInfo info = {};
    std::vector<PageOutcome> pages;
};

bool SameInfo(const ImageInfo& a, const ImageInfo& b) { return memcmp(&a, &b, sizeof a) == 0; }

uint64_t Digest(uint64_t hash, const uint8_t* p, SIZE_T bytes)
{
    for (SIZE_T i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// The whole host block: header, colours and bits, the rows' padding too,
// which the plug-in clears.
uint64_t DigestOfBitmap(const uint8_t* bytes, SIZE_T size)
{
    return Digest(14695981039346656037ull, bytes, size);
}

PluginExports g_api;
volatile LONG g_calls;           // calls returned, for the hang watchdog

PageOutcome DecodePage(void* handle, LONG page)
{
    DecodeRequest request = {0, page};
    DecodeResult result = {};
    PageOutcome outcome;
    outcome.result = g_api.PageDecode(handle, &request, &result);
    InterlockedIncrement(&g_calls);
    if (result.bitmap) {
        outcome.digest = DigestOfBitmap(static_cast<const uint8_t*>(GlobalLock(result.bitmap)),
                                        GlobalSize(result.bitmap));
        GlobalUnlock(result.bitmap);
        GlobalFree(result.bitmap);
    }
    return outcome;
}

// Opens an image; its information when the open succeeded.
void* OpenImage(HostImage& image, ImageOutcome* outcome)
{
    ImageSource source = image.Source();
    void* handle = nullptr;
    outcome->open = g_api.OpenImage(&source, &handle);
    InterlockedIncrement(&g_calls);
    if (outcome->open != 0)
        return nullptr;
    g_api.GetImageInfo(handle, &outcome->info);
    return handle;
}

// One clip as each thread holds it: the loader of a host image writes into
// the image's own buffer, so no two threads share one.
struct ClipImages {
    HostImage by_name;
    HostImage in_memory;
    bool has_memory = false;
};

struct Clip {
    std::string path;
    bool small = false;
    ImageOutcome expected[2];    // by name, from memory
};

std::vector<Clip> g_clips;

bool LoadImages(const Clip& clip, ClipImages* images)
{
    if (images->by_name.OpenByName(clip.path) != ImageLoad::kOk)
        return false;
    images->has_memory = clip.small && images->in_memory.ReadIntoMemory(clip.path) == ImageLoad::kOk;
    return true;
}

// A thread's own images of every clip.
struct ThreadImages {
    std::vector<std::unique_ptr<ClipImages>> clips;
    bool Load()
    {
        for (const Clip& clip : g_clips) {
            clips.push_back(std::make_unique<ClipImages>());
            if (!LoadImages(clip, clips.back().get()))
                return false;
        }
        return true;
    }
};

// Every page of one image, on this thread alone.
ImageOutcome ShowWhole(HostImage& image)
{
    ImageOutcome outcome;
    void* handle = OpenImage(image, &outcome);
    if (!handle)
        return outcome;
    LONG pages = std::min<LONG>(outcome.info.page_count, kPagesAnImage);
    for (LONG page = 0; page < pages; ++page)
        outcome.pages.push_back(DecodePage(handle, page));
    g_api.CloseImage(handle);
    return outcome;
}

struct Counters {
    volatile LONG pages;
    volatile LONG opens;
    volatile LONG mismatches;
};

Counters g_counts;

void ReportMismatch(const Clip& clip, bool in_memory, const char* what, LONG page, LONG got, LONG expected)
{
    if (InterlockedIncrement(&g_counts.mismatches) <= 10)
        fprintf(stderr, "MISMATCH %s (%s) %s page %ld: result %ld, alone %ld\n", clip.path.c_str(),
                in_memory ? "memory" : "name", what, page, got, expected);
}

// A small random number source of each thread's own.
struct Random {
    uint32_t state;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

struct Worker {
    ThreadImages* images;
    DWORD until;                 // GetTickCount at which to stop
    uint32_t seed;
};

// Opens images at random, decodes one to three of their pages, closes
// them, and compares every result with the image's own on one thread.
DWORD WINAPI RunWorker(void* parameter)
{
    Worker* worker = static_cast<Worker*>(parameter);
    Random random{worker->seed | 1};
    while (LONG(worker->until - GetTickCount()) > 0) {
        size_t c = random.Next() % g_clips.size();
        ClipImages& images = *worker->images->clips[c];
        bool in_memory = images.has_memory && random.Next() % 2;
        const Clip& clip = g_clips[c];
        const ImageOutcome& expected = clip.expected[in_memory];
        ImageOutcome got;
        void* handle = OpenImage(in_memory ? images.in_memory : images.by_name, &got);
        InterlockedIncrement(&g_counts.opens);
        if (got.open != expected.open) {
            ReportMismatch(clip, in_memory, "open", -1, got.open, expected.open);
        } else if (handle && !SameInfo(got.info, expected.info)) {
            ReportMismatch(clip, in_memory, "information", -1, got.info.page_count, expected.info.page_count);
        }
        if (!handle)
            continue;
        int count = 1 + int(random.Next() % 3);
        for (int i = 0; i < count && !expected.pages.empty(); ++i) {
            LONG page = LONG(random.Next() % expected.pages.size());
            PageOutcome outcome = DecodePage(handle, page);
            InterlockedIncrement(&g_counts.pages);
            if (!(outcome == expected.pages[size_t(page)]))
                ReportMismatch(clip, in_memory, "decode", page, outcome.result, expected.pages[size_t(page)].result);
        }
        g_api.CloseImage(handle);
        InterlockedIncrement(&g_calls);
    }
    return 0;
}

// Waits for `count` threads, one after the other (a wait takes at most 64
// handles), ending the process as hung when no call has returned for kHangMs.
void WaitOrDeclareHang(HANDLE* threads, DWORD count)
{
    LONG seen = g_calls;
    DWORD quiet_since = GetTickCount();
    for (DWORD i = 0; i < count;) {
        if (WaitForSingleObject(threads[i], 1000) != WAIT_TIMEOUT) {
            ++i;
            continue;
        }
        if (g_calls != seen) {
            seen = g_calls;
            quiet_since = GetTickCount();
        } else if (GetTickCount() - quiet_since > kHangMs) {
            printf("HANG: no call returned for %lu s\n", kHangMs / 1000);
            fflush(stdout);
            ExitProcess(3);
        }
    }
}

// Runs `thread_count` workers for `ms`; the pages they decoded.
LONG RunThreads(std::vector<ThreadImages>& images, int thread_count, DWORD ms, uint32_t seed)
{
    LONG pages_before = g_counts.pages;
    std::vector<Worker> workers(static_cast<size_t>(thread_count));
    std::vector<HANDLE> threads;
    DWORD until = GetTickCount() + ms;
    for (int t = 0; t < thread_count; ++t) {
        workers[size_t(t)] = Worker{&images[size_t(t)], until, seed * 7919u + uint32_t(t) * 104729u};
        HANDLE thread = CreateThread(nullptr, 0, RunWorker, &workers[size_t(t)], 0, nullptr);
        if (thread)
            threads.push_back(thread);
    }
    WaitOrDeclareHang(threads.data(), DWORD(threads.size()));
    for (HANDLE thread : threads)
        CloseHandle(thread);
    return g_counts.pages - pages_before;
}

struct Reading {
    DWORD handles;
    SIZE_T private_bytes;
    int temp_copies;
};

Reading Read() { return {CountOpenHandles(), bench::PrivateBytes(), CountTempCopies()}; }

void Print(const char* label, const Reading& r)
{
    printf("%-12s handles %5lu  private bytes %10lu  zol files %d  opens %ld  pages %ld  mismatches %ld\n", label,
           r.handles, (unsigned long)r.private_bytes, r.temp_copies, g_counts.opens, g_counts.pages,
           g_counts.mismatches);
    fflush(stdout);
}

// Within the soak's bounds of the first reading, the warm-up: handles
// within 4 (the threads' own come and go), private bytes within 4 MB (the
// heap of 16 threads settles), no copy left.
bool Flat(const Reading& base, const Reading& r)
{
    long handles = long(r.handles) - long(base.handles);
    long long bytes = (long long)r.private_bytes - (long long)base.private_bytes;
    return handles >= -4 && handles <= 4 && bytes <= (4 << 20) && r.temp_copies == 0;
}

int RunLegs(std::vector<ThreadImages>& images, int threads, DWORD seconds, int legs, bool judge_flat)
{
    std::vector<Reading> readings;
    DWORD leg_ms = seconds * 1000 / DWORD(legs);
    for (int leg = 0; leg < legs; ++leg) {
        RunThreads(images, threads, leg_ms, uint32_t(leg + 1));
        readings.push_back(Read());
        char label[32];
        wsprintfA(label, leg == 0 ? "warm-up" : "leg %d", leg);
        Print(label, readings.back());
    }
    bool flat = true;
    for (const Reading& r : readings)
        flat = flat && (judge_flat ? Flat(readings.front(), r) : r.temp_copies == 0);
    const Reading& last = readings.back();
    printf("%s: %d threads, %lu s, %ld opens, %ld pages, %ld mismatches; after warm-up handles %+ld, private "
           "bytes %+lld, zol files %d\n",
           flat && g_counts.mismatches == 0 ? "PASS" : "FAIL", threads, seconds, g_counts.opens, g_counts.pages,
           g_counts.mismatches, long(last.handles) - long(readings.front().handles),
           (long long)last.private_bytes - (long long)readings.front().private_bytes, last.temp_copies);
    return flat && g_counts.mismatches == 0 ? 0 : 1;
}

// Pages a second at 1, 2, 4, 8 and 16 threads over the same clips, each
// count run twice, up the counts and down again, so that drift of the
// machine falls on all of them alike.
int RunScaling(std::vector<ThreadImages>& images, DWORD seconds)
{
    const int counts[] = {1, 2, 4, 8, 16};
    std::vector<double> rates[5];
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 5; ++i) {
            int k = round == 0 ? i : 4 - i;
            double started = bench::NowMs();
            LONG pages = RunThreads(images, counts[k], seconds * 1000, uint32_t(round * 5 + k + 1));
            rates[k].push_back(pages * 1000.0 / (bench::NowMs() - started));
        }
    double one = bench::Median(rates[0]);
    printf("threads  pages/s  against 1 thread\n");
    for (int k = 0; k < 5; ++k) {
        double rate = bench::Median(rates[k]);
        printf("%7d  %7.1f  %5.2f x\n", counts[k], rate, one > 0 ? rate / one : 0);
    }
    printf("%s: %ld mismatches\n", g_counts.mismatches == 0 ? "PASS" : "FAIL", g_counts.mismatches);
    return g_counts.mismatches == 0 ? 0 : 1;
}

// `total` images opened at once from several threads, by name and from memory in
// turn, then every page of every one decoded from 8 threads, then all
// closed; each result against the image's own alone.
struct BurstSlice {
    ThreadImages* images;
    int first;
    int step;
    int total;
    std::vector<void*>* handles;
    int phase;                   // 0 open, 1 decode, 2 close
};

DWORD WINAPI RunBurstSlice(void* parameter)
{
    BurstSlice* slice = static_cast<BurstSlice*>(parameter);
    for (int i = slice->first; i < slice->total; i += slice->step) {
        size_t c = size_t(i) % g_clips.size();
        ClipImages& images = *slice->images->clips[c];
        bool in_memory = images.has_memory && (i / int(g_clips.size())) % 2;
        const ImageOutcome& expected = g_clips[c].expected[in_memory];
        void*& handle = (*slice->handles)[size_t(i)];
        if (slice->phase == 0) {
            ImageOutcome got;
            handle = OpenImage(in_memory ? images.in_memory : images.by_name, &got);
            InterlockedIncrement(&g_counts.opens);
            if (got.open != expected.open || (handle && !SameInfo(got.info, expected.info)))
                ReportMismatch(g_clips[c], in_memory, "open", -1, got.open, expected.open);
        } else if (slice->phase == 1 && handle) {
            for (size_t page = 0; page < expected.pages.size(); ++page) {
                PageOutcome outcome = DecodePage(handle, LONG(page));
                InterlockedIncrement(&g_counts.pages);
                if (!(outcome == expected.pages[page]))
                    ReportMismatch(g_clips[c], in_memory, "decode", LONG(page), outcome.result,
                                   expected.pages[page].result);
            }
        } else if (slice->phase == 2 && handle) {
            g_api.CloseImage(handle);
            handle = nullptr;
        }
    }
    return 0;
}

// Each thread works on images of its own, with host images of its own.
int RunBurst(std::vector<ThreadImages>& images, int total, int thread_count)
{
    std::vector<void*> handles(size_t(total), nullptr);
    Reading before = Read();
    int opened_at_once = 0;
    for (int phase = 0; phase < 3; ++phase) {
        std::vector<BurstSlice> slices;
        for (int t = 0; t < thread_count; ++t)
            slices.push_back(BurstSlice{&images[size_t(t)], t, thread_count, total, &handles, phase});
        std::vector<HANDLE> threads;
        for (BurstSlice& slice : slices) {
            HANDLE thread = CreateThread(nullptr, 0, RunBurstSlice, &slice, 0, nullptr);
            if (thread)
                threads.push_back(thread);
        }
        WaitOrDeclareHang(threads.data(), DWORD(threads.size()));
        for (HANDLE thread : threads)
            CloseHandle(thread);
        if (phase == 0)
            for (void* handle : handles)
                opened_at_once += handle != nullptr;
    }
    Reading after = Read();
    int should_open = 0;
    for (int i = 0; i < total; ++i) {
        size_t c = size_t(i) % g_clips.size();
        bool in_memory = images[size_t(i % thread_count)].clips[c]->has_memory && (i / int(g_clips.size())) % 2;
        should_open += g_clips[c].expected[in_memory].open == 0;
    }
    bool clean = after.temp_copies == 0;
    printf("%s: %d images at once from %d threads, %d open together (%d open alone), %ld pages, %ld mismatches, "
           "zol files %d, handles %+ld\n",
           g_counts.mismatches == 0 && clean && opened_at_once == should_open ? "PASS" : "FAIL", total,
           thread_count, opened_at_once, should_open, g_counts.pages, g_counts.mismatches, after.temp_copies,
           long(after.handles) - long(before.handles));
    return g_counts.mismatches == 0 && clean && opened_at_once == should_open ? 0 : 1;
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* pointers)
{
    printf("CRASH: exception %08lx at %p on thread %lu\n", pointers->ExceptionRecord->ExceptionCode,
           pointers->ExceptionRecord->ExceptionAddress, GetCurrentThreadId());
    fflush(stdout);
    ExitProcess(4);
}


void AddFixtures(const std::string& folder, std::vector<std::string>* paths)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '\\')
        base += '\\';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "*.avi").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        paths->push_back(base + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = 8;
    DWORD seconds = 10;
    int legs = 5;
    DWORD scaling = 0;
    int burst = 0;
    bool judge_flat = true;
    bool own_clips = true;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--threads" && has_value)
            threads = atoi(argv[++i]);
        else if (arg == "--seconds" && has_value)
            seconds = DWORD(atoi(argv[++i]));
        else if (arg == "--legs" && has_value)
            legs = atoi(argv[++i]);
        else if (arg == "--scaling" && has_value)
            scaling = DWORD(atoi(argv[++i]));
        else if (arg == "--burst" && has_value)
            burst = atoi(argv[++i]);
        else if (arg == "--results-only")
            judge_flat = false;
        else if (arg == "--clips-only")
            own_clips = false;
        else if (arg == "--fixtures" && has_value)
            AddFixtures(argv[++i], &extra);
        else if (arg.compare(0, 2, "--") == 0) {
            fprintf(stderr, "usage: stress [--threads N] [--seconds S] [--legs L] [--results-only] | --scaling S | "
                            "[--threads N] --burst N; then [--clips-only] [--fixtures DIR] [CLIP...]\n");
            return 2;
        } else
            extra.push_back(arg);
    }
    if (threads < 1 || legs < 1 || seconds < 1)
        return 2;
    SetUnhandledExceptionFilter(ReportCrash);

    std::string dir = bench::UseOwnTemporaryFolder("stress");
    std::vector<std::string> paths = own_clips ? WriteOwnClips(dir) : std::vector<std::string>();
    paths.insert(paths.end(), extra.begin(), extra.end());
    if (paths.empty())
        return 2;
    for (const std::string& path : paths) {
        Clip clip;
        clip.path = path;
        HostImage probe;
        if (probe.OpenByName(path) != ImageLoad::kOk) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        clip.small = probe.file_size() <= kLargestInMemory;
        g_clips.push_back(clip);
    }

    // Animation of 8 pages spread over each clip.
    const char product[] = "stress";
    bench::DeleteSettings(product);
    bench::SetSetting(product, "Animate", 1);
    bench::SetSetting(product, "animate_pos", kPagesAnImage);
    HMODULE module;
    if (!bench::LoadPlugin(product, &g_api, &module))
        return 2;

    int most_threads = std::max(threads, scaling ? 16 : 0);
    std::vector<ThreadImages> images(static_cast<size_t>(most_threads));
    for (ThreadImages& own : images)
        if (!own.Load()) {
            fprintf(stderr, "cannot hold the clips\n");
            return 2;
        }
    // The single-thread results, from the first thread's images.
    for (size_t c = 0; c < g_clips.size(); ++c) {
        g_clips[c].expected[0] = ShowWhole(images[0].clips[c]->by_name);
        if (images[0].clips[c]->has_memory)
            g_clips[c].expected[1] = ShowWhole(images[0].clips[c]->in_memory);
    }
    printf("%u clips, alone:\n", unsigned(g_clips.size()));
    for (const Clip& clip : g_clips)
        printf("  open %ld, %u pages: %s\n", clip.expected[0].open, unsigned(clip.expected[0].pages.size()),
               clip.path.c_str());
    fflush(stdout);

    int status;
    if (scaling)
        status = RunScaling(images, scaling);
    else if (burst)
        status = RunBurst(images, burst, threads);
    else
        status = RunLegs(images, threads, seconds, legs, judge_flat);

    bench::DeleteSettings(product);
    for (const std::string& path : paths)
        if (path.compare(0, dir.size(), dir) == 0)
            DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    return status;
}
