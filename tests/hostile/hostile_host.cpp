// A host that feeds hostile AVIs to the plug-in. For every file named in
// LIST (one Windows path a line), memory-only and then by name: open, image
// and page information, decode of the first, middle and last page, close.
// Prints "B path mode" before and one "R ..." line of results after each
// run (zol: temporary copies this run left behind), flushed, so that a runner can tell which file a dead process was on.
//   hostile_host LIST

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "bench/bench_common.h"

namespace {

double g_longest;

template <typename Call>
LONG Timed(Call call)
{
    double t0 = bench::NowMs();
    LONG code = call();
    double spent = bench::NowMs() - t0;
    if (spent > g_longest)
        g_longest = spent;
    return code;
}

// 0 with a block whose header is the 40-byte one and that holds its colour
// table, or -1 with no block: anything else is a wrong result.
bool DecodeResultSound(LONG code, const DecodeResult& result)
{
    if (code == -1)
        return result.bitmap == nullptr;
    if (code != 0 || !result.bitmap)
        return false;
    SIZE_T size = GlobalSize(result.bitmap);
    if (size < 40)
        return false;
    const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(result.bitmap));
    DWORD colours = header->biClrUsed;
    if (!colours)
        colours = header->biBitCount == 1 ? 2 : header->biBitCount == 4 ? 16 : header->biBitCount == 8 ? 256 : 0;
    bool sound = header->biSize == 40 && header->biSizeImage == 0 && colours <= 256 && size >= 40 + 4 * colours;
    GlobalUnlock(result.bitmap);
    return sound;
}

void RunOne(const PluginExports& api, const std::string& path, bool in_memory)
{
    const char* mode = in_memory ? "memory" : "name";
    printf("B\t%s\t%s\n", path.c_str(), mode);
    fflush(stdout);
    g_longest = 0;
    int copies_before = CountTempCopies();
    // A file that cannot be read is still handed over, as an empty image.
    HostImage image;
    if (in_memory)
        image.ReadIntoMemory(path);
    else
        image.OpenByName(path);
    ImageSource source = image.Source();
    void* handle = nullptr;
    LONG open = Timed([&] { return api.OpenImage(&source, &handle); });
    LONG info_code = 1, pages = 0, decodes[3] = {1, 1, 1};
    int wrong = 0;
    if (open == 0) {
        ImageInfo info = {};
        info_code = Timed([&] { return api.GetImageInfo(handle, &info); });
        pages = info.page_count;
        PageInfo page_info = {};
        Timed([&] { return api.GetPageInfo(handle, 0, &page_info); });
        LONG last = pages > 0 ? pages - 1 : 0;
        LONG which[3] = {0, last / 2, last};
        for (int i = 0; i < 3; ++i) {
            DecodeRequest request = {0, which[i]};
            DecodeResult result = {};
            result.bitmap = reinterpret_cast<HGLOBAL>(1);  // must be overwritten
            decodes[i] = Timed([&] { return api.PageDecode(handle, &request, &result); });
            if (!DecodeResultSound(decodes[i], result))
                ++wrong;
            if (decodes[i] == 0 && result.bitmap)
                GlobalFree(result.bitmap);
        }
        Timed([&] { return api.CloseImage(handle); });
    }
    printf("R\t%s\t%s\topen=%ld\tinfo=%ld\tpages=%ld\tdecode=%ld/%ld/%ld\twrong=%d\tmaxms=%.1f\tzol=%d\tpriv=%lu\n",
           path.c_str(), mode, open, info_code, pages, decodes[0], decodes[1], decodes[2], wrong, g_longest,
           CountTempCopies() - copies_before, (unsigned long)bench::PrivateBytes());
    fflush(stdout);
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* pointers)
{
    printf("CRASH\t%08lx\t%p\n", pointers->ExceptionRecord->ExceptionCode,
           pointers->ExceptionRecord->ExceptionAddress);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: hostile_host LIST\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    // A temporary folder of this process's own: only its copies are counted.
    char temp[MAX_PATH], dir[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    wsprintfA(dir, "%sclipdec-hostile-%lu", temp, GetCurrentProcessId());
    CreateDirectoryA(dir, nullptr);
    SetEnvironmentVariableA("TMP", dir);
    SetEnvironmentVariableA("TEMP", dir);

    const char product[] = "hostile";
    bench::DeleteSettings(product);
    bench::SetSetting(product, "Animate", 1);
    bench::SetSetting(product, "animate_pos", 20);
    PluginExports api;
    HMODULE module;
    if (!bench::LoadPlugin(product, &api, &module))
        return 2;
    FILE* list = fopen(argv[1], "r");
    if (!list)
        return 2;
    char line[1024];
    while (fgets(line, sizeof line, list)) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        if (path.empty())
            continue;
        RunOne(api, path, true);
        RunOne(api, path, false);
    }
    fclose(list);
    printf("DONE\n");
    fflush(stdout);
    // Workers terminated at the time limit may hold the platform's locks:
    // the process ends without unloading anything.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
