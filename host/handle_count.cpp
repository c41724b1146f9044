/*
 * Takes the system's own count when it is nonzero, and otherwise probes the handle values 4 to
 * 0xFFFC in steps of 4.
 */
#include "host/handle_count.h"

DWORD CountOpenHandles()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count)
        return count;
    count = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}
