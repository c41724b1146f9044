#pragma once

#include <stdint.h>

#include "decoders/own_format.h"
#include "decoders/run_plan.h"
#include "riff/byte_source.h"
#include "riff/clip_structure.h"
#include "riff/growable_array.h"

// The parts of a run plan that the codings share, and the plans of the
// codings that reorder (decoders/mpeg_run.cpp, decoders/h264_run.cpp).

// A chunk's bytes read into one buffer that grows as needed.
class ChunkBytes {
public:
    // Reads at most `limit` bytes of `sample`; false when they cannot be
    // read or held.
    bool Read(ByteSource& file, const Sample& sample, uint32_t limit);
    const uint8_t* data() const { return bytes_.begin(); }
    uint32_t size() const { return size_; }

private:
    GrowableArray<uint8_t> bytes_;
    uint32_t size_ = 0;
};

// The first bytes of a chunk that header peeks read.
constexpr uint32_t kPeekBytes = 16 * 1024;

// Sizes the plan's arrays for samples [first, last]: every chunk with data
// fed, no slot told yet. False when memory runs out.
bool StartPlan(const ClipStream& stream, uint32_t first, uint32_t last, OwnRunPlan* plan);

// The first sample with data, kNoSample when none.
uint32_t FirstSampleWithData(const ClipStream& stream);

// How a reordering plan came out: done, or the page lies before the
// slots that the run from this key frame shows (take the key frame before).
enum class StepResult { kPlanned, kEarlierKey, kUnreadable, kNoMemory };

// MPEG-1, -2 and -4 from key frame `key`; `headers` holds the stream
// headers' bytes (extradata, or the header sample's) for MPEG-4. With
// `first_key` (the stream's first frame) a page before the key frame's
// slot shows the key frame's picture.
StepResult PlanMpegRun(ByteSource& file, const ClipStream& stream, const OwnFormat& format, uint32_t key,
                       bool first_key, uint32_t n, const uint8_t* headers, uint32_t header_bytes,
                       OwnRunPlan* plan);

// H.264 from IDR picture `key`. `later_key` is set when the IDR period
// ends at an IDR picture at or before the page, to plan from there.
StepResult PlanH264Run(ByteSource& file, const ClipStream& stream, uint32_t key, uint32_t n,
                       const uint8_t* headers, uint32_t header_bytes, uint8_t nal_length_bytes,
                       OwnRunPlan* plan, uint32_t* later_key);
