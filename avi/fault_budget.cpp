#include "avi/fault_budget.h"

namespace {

constexpr LONG kCodecs = 64;
// Files with faults charged, in an open-addressed table; files past it are
// held to their codec's budget alone.
constexpr LONG kFiles = 4096;
constexpr LONG kFileProbes = 32;

struct CodecCharge {
    uint32_t codec;
    SIZE_T bytes;
};

struct FileCharge {
    uint32_t codec;
    uint64_t file;
    SIZE_T bytes;
    bool used;
};

// Taken by the host's threads around the tables, never across a call.
SRWLOCK g_budget_lock = SRWLOCK_INIT;
CodecCharge g_codecs[kCodecs];
LONG g_codec_count;
// Charges of codecs past the table, which all share this budget: once it is
// used up, every codec not in the table is refused.
SIZE_T g_other_codecs_bytes;
FileCharge g_files[kFiles];
FaultTotals g_totals;

CodecCharge* CodecOf(uint32_t codec)
{
    for (LONG i = 0; i < g_codec_count; ++i)
        if (g_codecs[i].codec == codec)
            return &g_codecs[i];
    return nullptr;
}

LONG FileSlot(const FaultKey& key)
{
    uint64_t mixed = (key.file ^ key.codec) * 0x9E3779B97F4A7C15ull;
    return LONG((mixed >> 40) % uint64_t(kFiles));
}

// The key's entry, or where it goes (used false), or null when the probes
// find neither.
FileCharge* FileOf(const FaultKey& key)
{
    LONG first = FileSlot(key);
    for (LONG i = 0; i < kFileProbes; ++i) {
        FileCharge& entry = g_files[(first + i) % kFiles];
        if (!entry.used || (entry.codec == key.codec && entry.file == key.file))
            return &entry;
    }
    return nullptr;
}

}  // namespace

uint64_t FileIdentity(uint64_t size, const uint8_t* head, uint32_t head_bytes)
{
    // FNV-1a over the size and the bytes.
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 8; ++i)
        hash = (hash ^ uint8_t(size >> (8 * i))) * 1099511628211ull;
    for (uint32_t i = 0; i < head_bytes; ++i)
        hash = (hash ^ head[i]) * 1099511628211ull;
    return hash;
}

bool FaultBudgetRefuses(const FaultKey& key)
{
    bool refused = false;
    {
        AcquireSRWLockShared(&g_budget_lock);
        const CodecCharge* codec = CodecOf(key.codec);
        const FileCharge* file = FileOf(key);
        if (codec)
            refused = codec->bytes >= kCodecFaultBudget || (file && file->used && file->bytes >= kFileFaultBudget);
        else if (g_codec_count == kCodecs)
            refused = g_other_codecs_bytes >= kCodecFaultBudget;
        ReleaseSRWLockShared(&g_budget_lock);
    }
    if (refused)
        InterlockedIncrement(&g_totals.refusals);
    return refused;
}

void ChargeFault(const FaultKey& key, SIZE_T bytes)
{
    AcquireSRWLockExclusive(&g_budget_lock);
    CodecCharge* codec = CodecOf(key.codec);
    if (!codec && g_codec_count < kCodecs) {
        codec = &g_codecs[g_codec_count++];
        codec->codec = key.codec;
    }
    if (codec)
        codec->bytes += bytes;
    else
        g_other_codecs_bytes += bytes;
    FileCharge* file = FileOf(key);
    if (file) {
        file->used = true;
        file->codec = key.codec;
        file->file = key.file;
        file->bytes += bytes;
    }
    g_totals.bytes += bytes;
    ++g_totals.faults;
    ReleaseSRWLockExclusive(&g_budget_lock);
}

FaultTotals FaultTotalsSoFar()
{
    AcquireSRWLockShared(&g_budget_lock);
    FaultTotals totals = g_totals;
    ReleaseSRWLockShared(&g_budget_lock);
    totals.refusals = g_totals.refusals;
    return totals;
}
