#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/clip_structure.h"

// Checks of what a walk found against the file's bytes as they stand now:
// the chunk headers in front of samples, which an index may have named
// wrongly, and the bytes in front of the movi list.

// Whether the 8-byte chunk header in front of each of samples [first, last]
// of `stream` (stream `stream_number` of the clip) is that sample's: its id
// the stream's two hex digits and the sample's two-character type, its size
// the sample's size. False also when a header cannot be read or `last` lies
// past the samples.
bool SampleChunksMatch(ByteSource& file, const ClipStream& stream, uint32_t stream_number, uint32_t first,
                       uint32_t last);

// The walk reads its headers from the bytes in front of the first movi
// list (the RIFF header, the header list, JUNK); at most this many of them
// are kept for a later comparison.
constexpr uint32_t kMaxHeadBytes = 512 * 1024;

// Where those bytes end: at the first movi list's type, or where the first
// RIFF's top-level chunks stop making sense; never past kMaxHeadBytes or
// the file. The same bytes always give the same answer.
uint32_t HeadBytes(ByteSource& file);
