#pragma once

#include <windows.h>
#include <vfw.h>

// Whether a stream's first sample number can be read; a stream whose start
// the library cannot tell is passed over.
bool StreamStartKnown(PAVISTREAM stream);
