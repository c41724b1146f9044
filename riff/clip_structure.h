#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/key_frame_table.h"

// What the platform's AVI reader would run into when it opens a file, found
// by walking the file's chunks the way that reader walks them: the same
// searches, the same 32-bit positions and bounds, the same index blocks,
// never trusting a chunk size beyond the bytes that are there.
enum class StructureFault {
    kNone,
    kStreamSlotNotList,       // a header slot of a stream is not LIST 'strl'
    kChunkForMissingStream,   // an index entry or movi chunk numbered dwStreams
    kHugeStoredChunk,         // a chunk the reader copies whole is 2 GiB or more
    kIndexTableOverrun,       // more samples than the reader's wrapped index table holds
    kEndlessWalk,             // chunk sizes that lead the reader round in a circle
};

// The key frames of a video stream among the first two, as the platform will
// number its samples; empty where the platform builds its own index by
// scanning the movi list (no usable idx1), which carries no key flags.
struct ClipStructure {
    StructureFault fault = StructureFault::kNone;
    KeyFrameTable key_frames[2];
};

void ReadClipStructure(ByteSource& source, ClipStructure* out);
