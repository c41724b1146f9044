#include "decoders/run_plan.h"

#include "decoders/own_format.h"
#include "decoders/run_steps.h"
#include "riff/frame_keys.h"
#include "riff/h264_frames.h"
#include "riff/mpeg4_frames.h"

namespace {

enum class Reordering { kNone, kMpeg, kH264 };

Reordering ReorderingOf(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::kMpeg1:
    case VideoCodec::kMpeg2:
    case VideoCodec::kMpeg4:
        return Reordering::kMpeg;
    case VideoCodec::kH264:
        return Reordering::kH264;
    default:
        return Reordering::kNone;
    }
}

// Codings that do not reorder: each chunk with data is its own slot's
// picture, an empty chunk repeats the one before.
PlanResult PlanPlainRun(const ClipStream& stream, uint32_t key, uint32_t n, OwnRunPlan* plan)
{
    uint32_t shown = n;
    while (stream.samples[shown].size == 0)
        --shown;                       // DecodeStart found data at key <= n
    if (!StartPlan(stream, key, shown, plan))
        return PlanResult::kNoMemory;
    for (uint32_t c = key; c <= shown; ++c)
        if (stream.samples[c].size > 0)
            plan->slots[c - key] = c;
    plan->shown_slot = shown;
    return PlanResult::kOk;
}

// The stream headers a run that starts past the first frame may need: the
// format's extradata, or the bytes in front of the first frame's picture.
bool ReadStreamHeaders(ByteSource& file, const ClipStream& stream, const OwnFormat& format, ChunkBytes* chunk,
                       OwnRunPlan* plan, const uint8_t** headers, uint32_t* header_bytes)
{
    *headers = format.extradata;
    *header_bytes = format.extradata_bytes;
    if (format.extradata_bytes > 0 || format.codec == VideoCodec::kMpeg1 || format.codec == VideoCodec::kMpeg2)
        return true;
    uint32_t first = FirstSampleWithData(stream);
    if (first == kNoSample)
        return true;
    if (!chunk->Read(file, stream.samples[first], kPeekBytes))
        return false;
    uint32_t bytes;
    if (format.codec == VideoCodec::kMpeg4) {
        Mpeg4Headers unused;
        bytes = ReadMpeg4Headers(chunk->data(), chunk->size(), &unused);
    } else {
        bytes = H264BytesBeforeSlice(chunk->data(), chunk->size(), 0);
    }
    if (bytes == 0 || bytes == chunk->size())
        return true;
    *headers = chunk->data();
    *header_bytes = bytes;
    plan->header_sample = first;
    plan->header_bytes = bytes;
    return true;
}

PlanResult PlanResultOf(StepResult step)
{
    switch (step) {
    case StepResult::kUnreadable:
        return PlanResult::kUnreadable;
    case StepResult::kNoMemory:
        return PlanResult::kNoMemory;
    default:
        return PlanResult::kOk;
    }
}

PlanResult PlanReorderedRun(ByteSource& file, ClipStream& stream, const OwnFormat& format, Reordering reordering,
                            uint32_t n, OwnRunPlan* plan)
{
    ChunkBytes header_chunk;
    const uint8_t* headers;
    uint32_t header_bytes;
    if (!ReadStreamHeaders(file, stream, format, &header_chunk, plan, &headers, &header_bytes))
        return PlanResult::kUnreadable;
    uint32_t first_with_data = FirstSampleWithData(stream);
    FrameFormat bits_format = FrameFormatOf(stream.format.begin(), stream.format.Count());
    uint32_t header_sample = plan->header_sample;
    uint32_t start = n;
    // Each turn either ends or starts from an earlier key frame than the
    // turn before, or (H.264) from a later one no further than the page.
    for (;;) {
        uint32_t key;
        if (!DecodeStart(file, stream, start, &key))
            return PlanResult::kNoFrame;
        const Sample& sample = stream.samples[key];
        // An index may flag frames that do not start a decode (an H.264
        // I-picture that is no IDR picture): the bits must agree, but for
        // the stream's first frame, which is all there is.
        if (key != first_with_data && !FrameStandsAlone(bits_format, file, sample.offset, sample.size)) {
            start = key - 1;
            continue;
        }
        // The headers are the key frame's own when it is the first frame.
        if (header_sample == kNoSample || key <= header_sample) {
            plan->header_sample = kNoSample;
            plan->header_bytes = 0;
        } else {
            plan->header_sample = header_sample;
            plan->header_bytes = header_bytes;
        }
        StepResult step;
        if (reordering == Reordering::kMpeg) {
            step = PlanMpegRun(file, stream, format, key, key == first_with_data, n, headers, header_bytes, plan);
        } else {
            uint32_t later_key = kNoSample;
            // An IDR picture no index flags may end the period before the
            // page: plan again from there (each later, none past the page).
            for (uint32_t from = key; from != kNoSample; from = later_key) {
                step = PlanH264Run(file, stream, from, n, headers, header_bytes, bits_format.nal_length_bytes,
                                   plan, &later_key);
                if (step != StepResult::kPlanned)
                    break;
            }
        }
        if (step == StepResult::kEarlierKey) {
            start = key - 1;
            continue;
        }
        return PlanResultOf(step);
    }
}

}  // namespace

bool ChunkBytes::Read(ByteSource& file, const Sample& sample, uint32_t limit)
{
    uint32_t want = sample.size < limit ? sample.size : limit;
    if (!bytes_.Resize(want))
        return false;
    size_ = want == 0 ? 0 : file.Read(sample.offset, bytes_.begin(), want);
    return size_ == want;
}

bool StartPlan(const ClipStream& stream, uint32_t first, uint32_t last, OwnRunPlan* plan)
{
    uint32_t count = last - first + 1;
    if (!plan->fed.Resize(count) || !plan->slots.Resize(count))
        return false;
    for (uint32_t c = first; c <= last; ++c) {
        plan->fed[c - first] = stream.samples[c].size > 0;
        plan->slots[c - first] = kNoSlot;
    }
    plan->first = first;
    plan->last = last;
    plan->slots_known = true;
    plan->first_slot = first;
    return true;
}

uint32_t FirstSampleWithData(const ClipStream& stream)
{
    for (uint32_t c = 0; c < stream.samples.Count(); ++c)
        if (stream.samples[c].size > 0)
            return c;
    return kNoSample;
}

PlanResult PlanOwnRun(ByteSource& file, ClipStream& stream, uint32_t n, OwnRunPlan* plan)
{
    OwnFormat format;
    if (!ReadOwnFormat(stream, &format))
        return PlanResult::kUnsupported;
    if (n >= stream.samples.Count())
        return PlanResult::kNoFrame;
    plan->page = n;
    plan->header_sample = kNoSample;
    plan->header_bytes = 0;
    Reordering reordering = ReorderingOf(format.codec);
    if (reordering != Reordering::kNone)
        return PlanReorderedRun(file, stream, format, reordering, n, plan);
    uint32_t key;
    if (!DecodeStart(file, stream, n, &key))
        return PlanResult::kNoFrame;
    return PlanPlainRun(stream, key, n, plan);
}
