#pragma once

#include <windows.h>
#include <vfw.h>

// How a time-limited fetch ended. After a fault or a timeout the codec is in
// an unknown state, and its getter must not be called again, closed included.
enum class FetchOutcome {
    kDelivered,
    kNotDelivered,               // the getter returned no frame
    kFaulted,
    kTimedOut,
    kNoWorker,                   // no event or thread could be had
};

// Decodes one frame on a worker thread under the exception guard and waits
// at most `limit_ms` for it. Returns the getter's frame, or null.
BITMAPINFOHEADER* FetchFrameWithTimeout(PGETFRAME getter, LONG position, DWORD limit_ms,
                                        FetchOutcome* outcome);
