#pragma once

#include <windows.h>

// Runs `call(context)` under a structured exception handler that accepts
// every exception. Returns false, with the exception's code, when the call
// raised one; the call's own frames are then unwound and abandoned, and
// the heap's and the loader's locks that they held are let go.
bool CallGuarded(void (*call)(void* context), void* context, DWORD* exception_code);
