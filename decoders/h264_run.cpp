// The run plan of H.264: from an IDR picture, the pictures up to the next
// IDR picture are shown in the order of their picture order counts; an
// empty chunk repeats the picture decoded before it, shown right after it.

#include <algorithm>

#include "decoders/run_steps.h"
#include "riff/h264_frames.h"

namespace {

struct Entry {
    uint32_t sample;
    int64_t order;       // twice the picture order count, +1 for an empty chunk
    bool reference;
    bool empty;
};

// Where the order cannot be read, the decoder's outputs are counted: the
// run feeds every chunk to the reorder bound past the page and drains.
StepResult PlanCountedRun(const ClipStream& stream, uint32_t key, uint32_t n, uint32_t end, OwnRunPlan* plan)
{
    if (!StartPlan(stream, key, end - 1, plan))
        return StepResult::kNoMemory;
    uint32_t empties = 0;
    for (uint32_t c = key + 1; c <= n; ++c)
        empties += stream.samples[c].size == 0;
    plan->slots_known = false;
    plan->first_slot = key;
    plan->shown_slot = n - empties;
    return StepResult::kPlanned;
}

}  // namespace

StepResult PlanH264Run(ByteSource& file, const ClipStream& stream, uint32_t key, uint32_t n,
                       const uint8_t* headers, uint32_t header_bytes, uint8_t nal_length_bytes,
                       OwnRunPlan* plan, uint32_t* later_key)
{
    *later_key = kNoSample;
    H264Headers parameter_sets;
    parameter_sets.nal_length_bytes = nal_length_bytes;
    if (header_bytes > 0)
        ReadH264Extradata(headers, header_bytes, &parameter_sets);
    uint32_t count = stream.samples.Count();
    uint32_t end = n + kH264MaxReorder + 1 < count ? n + kH264MaxReorder + 1 : count;
    GrowableArray<Entry> entries;
    H264OrderCounter counter;
    ChunkBytes chunk;
    bool order_known = true;
    int64_t previous = 0;
    for (uint32_t c = key; c < end; ++c) {
        const Sample& sample = stream.samples[c];
        if (sample.size == 0) {
            if (!entries.Append(Entry{c, 2 * previous + 1, false, true}))
                return StepResult::kNoMemory;
            continue;
        }
        if (!chunk.Read(file, sample, kPeekBytes))
            return StepResult::kUnreadable;
        H264Picture picture;
        bool read = ReadH264Picture(chunk.data(), chunk.size(), &parameter_sets, &picture);
        if (c > key && read && picture.type == PictureType::kIntra) {
            if (c <= n) {
                *later_key = c;
                return StepResult::kPlanned;
            }
            end = c;
            break;
        }
        int64_t order = 0;
        if (!read || !counter.Next(picture, &order))
            order_known = false;
        if (!entries.Append(Entry{c, 2 * order, picture.reference, false}))
            return StepResult::kNoMemory;
        previous = order;
    }
    if (!order_known)
        return PlanCountedRun(stream, key, n, end, plan);

    GrowableArray<uint32_t> ranked;
    if (!ranked.Resize(entries.Count()))
        return StepResult::kNoMemory;
    for (uint32_t i = 0; i < entries.Count(); ++i)
        ranked[i] = i;
    std::sort(ranked.begin(), ranked.end(), [&](uint32_t a, uint32_t b) {
        return entries[a].order != entries[b].order ? entries[a].order < entries[b].order : a < b;
    });
    uint32_t rank = n - key < ranked.Count() ? n - key : ranked.Count() - 1;
    uint32_t shown_rank = rank;
    while (entries[ranked[shown_rank]].empty)
        --shown_rank;                  // the key frame, first of all, has data
    uint32_t last = key;
    for (uint32_t r = 0; r <= shown_rank; ++r)
        last = std::max(last, entries[ranked[r]].sample);
    if (!StartPlan(stream, key, last, plan))
        return StepResult::kNoMemory;
    uint32_t shown_sample = entries[ranked[shown_rank]].sample;
    for (uint32_t r = 0; r < ranked.Count(); ++r) {
        const Entry& entry = entries[ranked[r]];
        if (entry.sample > last || entry.empty)
            continue;
        plan->slots[entry.sample - key] = key + r;
        // Pictures nothing references, but the page's own, are not fed.
        if (!entry.reference && entry.sample != shown_sample)
            plan->fed[entry.sample - key] = 0;
    }
    plan->shown_slot = key + shown_rank;
    return StepResult::kPlanned;
}
