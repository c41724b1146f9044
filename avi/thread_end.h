#pragma once

#include <windows.h>

// Whether the thread with this id has ended: it no longer exists, or its
// handle is signalled. A thread that cannot be looked up for another reason
// counts as running. An id that a new thread has taken over also counts as
// running.
bool ThreadHasEnded(DWORD thread_id);
