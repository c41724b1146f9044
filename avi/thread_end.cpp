#include "avi/thread_end.h"

bool ThreadHasEnded(DWORD thread_id)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, thread_id);
    if (!thread)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}
