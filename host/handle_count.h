#pragma once

#include <windows.h>

// The process's open handles, for a soak run or a test that checks none are
// kept. Wine 8's GetProcessHandleCount succeeds with 0, so there the handle
// values are probed one by one.
DWORD CountOpenHandles();
