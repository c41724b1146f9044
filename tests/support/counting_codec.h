#pragma once

// A decompressor for BI_RLE8 clips installed inside the test's own process,
// in place of the platform's RLE codec: it decodes nothing, and fills each
// 24-bit picture it gives with how many frames it has been handed since its
// getter began decoding. A page's picture then says how many frames its run
// decoded, so a test sees where the page decoded from. Nothing is written
// to the registry: other processes never see it.

#include <cstdint>
#include <vector>

// Installs it for the process's RLE clips; false when the platform refuses.
bool InstallCountingCodec();
// Undoes InstallCountingCodec.
void RemoveCountingCodec();

// The count a picture of the codec's carries, read from its first pixel
// (rows top first, blue-green-red); -1 for a picture that is not the
// codec's.
long FramesCounted(const std::vector<uint8_t>& bgr);
