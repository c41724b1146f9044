// The run plan of MPEG-1, -2 and -4 video: pictures in decoding order,
// shown with a delay of one reference picture (B-pictures at once), and for
// MPEG-4 DivX's packed bitstream, whose decoder holds one VOP back from a
// packet and decodes it in place of the next.

#include "decoders/run_steps.h"
#include "riff/mpeg4_frames.h"
#include "riff/mpeg_video_frames.h"

namespace {

// What one packet makes the decoder do.
enum class Event : uint8_t {
    kReference,      // decodes an I- or P-picture
    kBidirectional,  // decodes a B-picture, shown at once
    kDropped,        // a B-picture without its references: nothing
    kRepeat,         // an empty chunk or a not-coded VOP: the picture before stays
};

// Replays ff_h263_decode_frame and ff_mpeg4_frame_end for one packet: a
// VOP held back from the packet before is decoded first (and dropped when
// this packet starts a visual object sequence); after a decoded VOP, the
// packet's next I- or B-VOP is held back, where more than 7 bytes follow.
class Mpeg4Replay {
public:
    explicit Mpeg4Replay(const Mpeg4Headers& headers) : headers_(headers) {}

    Event Packet(const uint8_t* data, uint32_t size)
    {
        Mpeg4Vops vops = ReadMpeg4Vops(data, size, &headers_, headers_.packed);
        if (held_ && vops.starts_sequence)
            held_ = false;
        PictureType decoded;
        if (held_) {
            decoded = held_type_;
            held_ = false;
            if (Decodes(decoded) && headers_.packed && size > 7 && vops.count > 0 && (vops.codings[0] & 1) == 0)
                Hold(vops.types[0]);
        } else {
            decoded = vops.count > 0 ? vops.types[0] : PictureType::kUnknown;
            if (Decodes(decoded) && headers_.packed && vops.count > 1 && (vops.codings[1] & 1) == 0)
                Hold(vops.types[1]);
        }
        return Count(decoded);
    }

private:
    bool Decodes(PictureType type) const
    {
        return type != PictureType::kNotCoded && !(type == PictureType::kBidirectional && references_ < 2);
    }

    void Hold(PictureType type)
    {
        held_ = true;
        held_type_ = type;
    }

    Event Count(PictureType type)
    {
        if (type == PictureType::kNotCoded)
            return Event::kRepeat;
        if (type == PictureType::kBidirectional)
            return references_ < 2 ? Event::kDropped : Event::kBidirectional;
        // A damaged header is taken for a reference picture, as the
        // decoder decodes what it can.
        ++references_;
        return Event::kReference;
    }

    Mpeg4Headers headers_;
    bool held_ = false;
    PictureType held_type_ = PictureType::kUnknown;
    uint32_t references_ = 0;
};

// MPEG-1 and MPEG-2: one picture a packet (mpeg12dec.c drops B-pictures
// before two references, as the MPEG-4 decoder does).
class MpegVideoReplay {
public:
    Event Packet(const uint8_t* data, uint32_t size)
    {
        PictureType type = MpegVideoPictureType(data, size);
        if (type == PictureType::kBidirectional)
            return references_ < 2 ? Event::kDropped : Event::kBidirectional;
        ++references_;
        return Event::kReference;
    }

private:
    uint32_t references_ = 0;
};

// Slots as the pictures are shown: the key frame's picture after the
// packets up to the next reference (which show slots before it), then each
// B-picture and repeat at once and each reference when the next one comes.
class SlotCounter {
public:
    // With `first_key` the run starts at the stream's first frame, so a
    // page before its picture's slot shows that picture.
    SlotCounter(uint32_t key, uint32_t n, bool first_key, GrowableArray<uint32_t>* slots)
        : key_(key), n_(n), first_key_(first_key), slots_(slots), pending_(key), next_slot_(key)
    {
    }

    // False when memory runs out.
    bool Add(uint32_t sample, Event event)
    {
        uint32_t index = slots_->Count();
        if (!slots_->Append(kNoSlot))
            return false;
        if (leading_) {
            if (index == 0)
                return true;            // the key frame's own picture
            if (event != Event::kReference) {
                ++next_slot_;           // shown before the key frame's picture
                return true;
            }
            leading_ = false;
            if (EndLeading())
                return true;
        }
        switch (event) {
        case Event::kReference:
            Show(pending_, sample);
            pending_ = sample;
            break;
        case Event::kBidirectional:
            Show(sample, sample);
            break;
        case Event::kRepeat:
        case Event::kDropped:
            ShowRepeat(sample);
            break;
        }
        return true;
    }

    // The end of the stream: the last reference is shown.
    void Drain(uint32_t last_sample)
    {
        if (leading_ && EndLeading())
            return;
        leading_ = false;
        Show(pending_, last_sample + 1);
    }

    bool Done() const { return done_ || early_; }
    bool PageIsEarlier() const { return early_; }
    uint32_t ShownSlot() const { return shown_slot_; }
    // The last sample the decoder must be fed: the one that shows the
    // page's slot, or the one before when the next reference only drains
    // the picture held.
    uint32_t LastFed() const { return last_fed_; }

private:
    // At the end of the pictures shown before the key frame's: true when
    // the page is one of them and the run cannot show it.
    bool EndLeading()
    {
        if (next_slot_ <= n_)
            return false;
        if (first_key_) {
            n_ = next_slot_;
            return false;
        }
        early_ = true;
        return true;
    }

    void Show(uint32_t picture_sample, uint32_t trigger)
    {
        uint32_t slot = next_slot_++;
        (*slots_)[picture_sample - key_] = slot;
        last_shown_ = slot;
        if (slot == n_ && !done_) {
            done_ = true;
            shown_slot_ = slot;
            last_fed_ = picture_sample == trigger ? trigger : trigger - 1;
        }
    }

    void ShowRepeat(uint32_t sample)
    {
        uint32_t slot = next_slot_++;
        if (slot == n_ && !done_) {
            done_ = true;
            shown_slot_ = last_shown_;
            last_fed_ = sample;
        }
    }

    uint32_t key_;
    uint32_t n_;
    bool first_key_;
    GrowableArray<uint32_t>* slots_;
    uint32_t pending_;
    uint32_t next_slot_;
    uint32_t last_shown_ = 0;
    uint32_t shown_slot_ = 0;
    uint32_t last_fed_ = 0;
    bool leading_ = true;
    bool done_ = false;
    bool early_ = false;
};

}  // namespace

StepResult PlanMpegRun(ByteSource& file, const ClipStream& stream, const OwnFormat& format, uint32_t key,
                       bool first_key, uint32_t n, const uint8_t* headers, uint32_t header_bytes, OwnRunPlan* plan)
{
    bool mpeg4 = format.codec == VideoCodec::kMpeg4;
    Mpeg4Headers stream_headers;
    if (mpeg4)
        ReadMpeg4Headers(headers, header_bytes, &stream_headers);
    ChunkBytes chunk;
    // The key frame's own headers say whether the stream is packed, which
    // needs whole chunks.
    if (!chunk.Read(file, stream.samples[key], kPeekBytes))
        return StepResult::kUnreadable;
    if (mpeg4)
        ReadMpeg4Headers(chunk.data(), chunk.size(), &stream_headers);
    bool packed = mpeg4 && stream_headers.packed;
    Mpeg4Replay mpeg4_replay(stream_headers);
    MpegVideoReplay video_replay;
    GrowableArray<uint32_t> slots;
    GrowableArray<uint8_t> bidirectional;
    SlotCounter counter(key, n, first_key, &slots);
    uint32_t count = stream.samples.Count();
    uint32_t c = key;
    for (; c < count && !counter.Done(); ++c) {
        const Sample& sample = stream.samples[c];
        Event event = Event::kRepeat;
        if (sample.size > 0) {
            if (!chunk.Read(file, sample, packed ? MaxOwnChunkBytes(format) : kPeekBytes))
                return StepResult::kUnreadable;
            event = mpeg4 ? mpeg4_replay.Packet(chunk.data(), chunk.size())
                          : video_replay.Packet(chunk.data(), chunk.size());
        }
        if (!counter.Add(c, event) || !bidirectional.Append(event == Event::kBidirectional))
            return StepResult::kNoMemory;
    }
    if (!counter.Done())
        counter.Drain(count - 1);
    if (counter.PageIsEarlier())
        return StepResult::kEarlierKey;
    uint32_t last = counter.LastFed();
    if (!StartPlan(stream, key, last, plan))
        return StepResult::kNoMemory;
    plan->shown_slot = counter.ShownSlot();
    for (uint32_t i = 0; i + key <= last; ++i) {
        plan->slots[i] = slots[i];
        // B-pictures shown before the page's picture are not fed, but in a
        // packed stream, where the packet after one would then lose the
        // VOP held back in it.
        if (!packed && bidirectional[i] && slots[i] < plan->shown_slot)
            plan->fed[i] = 0;
    }
    return StepResult::kPlanned;
}
