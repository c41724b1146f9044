#include "settings/registry_value.h"

#include <string.h>

void ReadFixedValue(HKEY key, const char* name, void* field, DWORD bytes)
{
    // The query goes into a scratch copy: for a value that does not fit, the
    // system leaves the buffer's contents undefined.
    BYTE scratch[8];
    if (bytes > sizeof scratch)
        return;
    memcpy(scratch, field, bytes);
    DWORD size = bytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, scratch, &size) == ERROR_SUCCESS)
        memcpy(field, scratch, bytes);
}
