#pragma once

#include <windows.h>
#include <stdint.h>

// What the faults and timeouts of codecs leave behind. After a codec call
// faults or runs past its time limit, the objects it was working on are
// left alone, since calling into a codec in an unknown state could end the
// host: the platform's getter and stream copies with the file they hold
// open and the view it reads, or a decoder's own context. They stay until
// the process ends. To keep them bounded, every fault is charged what it
// left behind, counted per codec and per codec and file; a clip whose codec
// has left its budget behind, in all or for that file, is refused at once,
// without the codec being called again.
//
// Any decoder that leaves its state behind after a fault counts it here,
// keyed by its codec's identity (a FourCC) and the file's.

struct FaultKey {
    uint32_t codec;              // CodecIdentity (avi/system_codecs.h), or the FourCC a decoder decodes
    uint64_t file;               // FileIdentity
};

// What the faults of one codec may leave behind in all, and for one file.
constexpr SIZE_T kCodecFaultBudget = SIZE_T(16) << 20;
constexpr SIZE_T kFileFaultBudget = SIZE_T(1) << 20;

// An identity of a clip's bytes, from its size and the bytes in front of its
// frames: a clip opened by name and from memory has the same one.
uint64_t FileIdentity(uint64_t size, const uint8_t* head, uint32_t head_bytes);

// Whether a clip is refused: its codec has faults charged, and they have
// used up the codec's budget or the file's.
bool FaultBudgetRefuses(const FaultKey& key);

// One fault or timeout of the codec on the file, which left `bytes` behind.
void ChargeFault(const FaultKey& key, SIZE_T bytes);

// What has been charged and refused since the module was loaded, for the
// benchmarks.
struct FaultTotals {
    SIZE_T bytes;
    LONG faults;
    LONG refusals;
};

FaultTotals FaultTotalsSoFar();
