/*
 * Times work, samples the process's private memory, and gives a run its own temporary folder and
 * registry branch. The memory sampler shares one heap-allocated state with its thread, which runs
 * from construction until Stop() joins it. Settings and plug-in loading are tied together by the
 * product name alone, so both need the same one.
 */
#include "bench/bench_common.h"

#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace bench {

double NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Multiplying as double before dividing keeps fractions of a millisecond: 25000 ticks at
    // 10000000 per second give 2.5.
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // An even count takes the mean of the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives
    // 2.5. With no values, n / 2 - 1 would wrap round, hence the early return.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static PROCESS_MEMORY_COUNTERS_EX Counters()
{
    PROCESS_MEMORY_COUNTERS_EX counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return counters;
}

std::string UseOwnTemporaryFolder(const char* purpose)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char dir[MAX_PATH];
    // GetTempPathA's result already ends in a backslash, so the format puts none before the name.
    wsprintfA(dir, "%sclipdec-%s-%lu\\", temp, purpose, GetCurrentProcessId());
    CreateDirectoryA(dir, nullptr);
    SetEnvironmentVariableA("TMP", dir);
    SetEnvironmentVariableA("TEMP", dir);
    return dir;
}

// Wine 8 leaves PrivateUsage at 0 and reports committed private memory as
// PagefileUsage; Windows fills both alike.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = Counters();
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// Wine 8's PeakPagefileUsage is the current figure, not a peak, so the peak
// is sampled by a thread of its own while the work runs.
struct PeakSampler::State {
    volatile LONG stop = 0;
    SIZE_T peak = 0;
    HANDLE thread = nullptr;
};

static DWORD WINAPI SampleLoop(void* argument)
{
    auto* state = static_cast<PeakSampler::State*>(argument);
    // Spins without sleeping, so that short-lived peaks are less likely to fall between two
    // samples.
    while (!state->stop) {
        SIZE_T now = PrivateBytes();
        if (now > state->peak)
            state->peak = now;
    }
    return 0;
}

PeakSampler::PeakSampler() : state_(new State)
{
    state_->peak = PrivateBytes();
    state_->thread = CreateThread(nullptr, 0, SampleLoop, state_, 0, nullptr);
    SetThreadPriority(state_->thread, THREAD_PRIORITY_ABOVE_NORMAL);
}

SIZE_T PeakSampler::Stop()
{
    InterlockedExchange(&state_->stop, 1);
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    // The thread has ended by now, so its peak can be read without a lock and the state freed.
    SIZE_T peak = state_->peak;
    SIZE_T now = PrivateBytes();
    delete state_;
    state_ = nullptr;
    return peak > now ? peak : now;
}

PeakSampler::~PeakSampler()
{
    // Stop() clears state_, so an earlier explicit call is not repeated here; it must not be
    // called twice.
    if (state_)
        Stop();
}

std::string KeyPath(const std::string& product)
{
    return "Software\\CLIPDEC-bench\\" + product + "\\PlugIns\\CLIPDEC";
}

void SetSetting(const std::string& product, const char* name, DWORD value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(product).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void DeleteSettings(const std::string& product)
{
    std::string base = "Software\\CLIPDEC-bench\\" + product;
    // RegDeleteKeyA refuses a key that has subkeys, so the innermost goes first.
    RegDeleteKeyA(HKEY_CURRENT_USER, (base + "\\PlugIns\\CLIPDEC").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, (base + "\\PlugIns").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, base.c_str());
}

bool LoadPlugin(const std::string& product, PluginExports* api, HMODULE* module)
{
    *module = StartPluginBesideProgram("CLIPDEC-bench", product.c_str(), api);
    return *module != nullptr;
}

}  // namespace bench
