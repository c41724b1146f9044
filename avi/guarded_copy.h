#pragma once

#include <stddef.h>

// Copies `bytes` out of a getter's frame under the structured exception
// guard: the frame's header may promise more than the getter's block holds.
// False on a fault.
bool GuardedCopy(void* to, const void* from, size_t bytes);
