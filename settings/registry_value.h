#pragma once

#include <windows.h>

// Reads a value of at most `bytes` bytes straight over `field`, whatever its
// stored type. A shorter value overwrites only its own bytes; a missing one,
// or one too long for the field, leaves the field as it was.
void ReadFixedValue(HKEY key, const char* name, void* field, DWORD bytes);
