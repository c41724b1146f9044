#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decoders/run_plan.h"
#include "riff/byte_source.h"
#include "riff/clip_structure.h"

// The plug-in's own decoders: libavcodec inside the module, for the video
// codings the platform has no codec for. A page is planned (PlanOwnRun,
// decoders/run_plan.h: cheap, reads only chunk headers and first bytes),
// the caller checks the plan's chunk headers [plan.first, plan.last] against
// the file (riff/chunk_check.h, SampleChunksMatch), and then decodes it
// (DecodeOwnRun) on whatever thread and under whatever guard it likes.
//
// Each decode opens a codec context of its own and frees everything it
// opened before it returns: decodes of different images run side by side
// on different threads, and nothing is kept between calls but libavcodec's
// own constant tables. libavcodec runs on the caller's thread only (one
// thread a context unless asked for more), so a fault it makes is the
// caller's guard's to catch.

// Whether the plug-in's decoders take the stream: its format passes the
// checks (decoders/own_format.h) and names a coding this libavcodec has a
// decoder for.
bool OwnDecoderTakes(const ClipStream& stream);

// The decoder's name for the user, e.g. "libavcodec 59.37.100 h264",
// written with its terminating zero into `out` (cut to fit). False, with
// `out` empty, when the plug-in's decoders do not take the stream.
bool OwnDecoderName(const ClipStream& stream, char* out, size_t out_bytes);

// When a decode is to give up: `clock_ms` (a monotonic clock in
// milliseconds, called with `context`) is read before each packet and
// before the conversion, and the decode ends once it reaches `at_ms`. A
// null clock sets no limit.
struct OwnDeadline {
    uint64_t (*clock_ms)(void* context) = nullptr;
    void* context = nullptr;
    uint64_t at_ms = 0;
};

// How a decode runs: libavcodec's threads a context (1: none of its own).
struct OwnDecodeOptions {
    OwnDeadline deadline;
    int threads = 1;
};

// A packed bottom-up 24-bit DIB: a 40-byte BITMAPINFOHEADER (biCompression
// 0, biHeight positive) followed by the bits, rows padded to 4 bytes, in
// one block from malloc that the receiver frees with free().
struct OwnDib {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

enum class OwnResult {
    kOk,
    kUnsupported,    // the plug-in's decoders do not take the stream
    kNoFrame,        // no such page, or no chunk with data at or before it
    kUnreadable,     // a chunk of the run could not be read whole
    kUndecodable,    // libavcodec gave no picture for the page
    kDeadline,       // the deadline passed
    kNoMemory,
};

// Decodes the page that `plan` (from PlanOwnRun on the same stream)
// describes and converts it with libswscale into `out`, at the stream's
// width and rows (scaled where the bitstream's picture differs). Frames
// before the page's are decoded but not converted. On any result but kOk,
// `out` is left empty.
OwnResult DecodeOwnRun(ByteSource& file, const ClipStream& stream, const OwnRunPlan& plan,
                       const OwnDecodeOptions& options, OwnDib* out);
