/*
 * Decodes one page of a stream with libavcodec and turns it into a DIB. The run plan says which
 * chunks to feed and which slot each picture takes; the chunks go in by sample number, and that
 * number travels through the decoder as the timestamp. Every picture that comes out is offered to
 * a chooser, which keeps the best one up to the page's slot. Feeding stops once the page's own
 * picture has arrived, otherwise the decoder is drained at the end. The kept picture alone is
 * converted, and the codec context lives only for the one call.
 */
#include "decoders/own_decoder.h"

#include <stdio.h>
#include <string.h>

#include "decoders/av_owners.h"
#include "decoders/dib_output.h"
#include "decoders/own_format.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// The limit on the pixels of a picture (and of the scratch buffers sized
// by it) that a context allocates: four times the stream's, and never less
// than this, for small streams whose buffers are padded to whole
// macroblocks and edges.
constexpr int64_t kMinPixelLimit = 2048 * 2048;
constexpr uint32_t kPaletteEntries = 256;

// Without a clock the deadline never passes; with one, reaching at_ms exactly already counts as
// passed.
bool Passed(const OwnDeadline& deadline)
{
    return deadline.clock_ms && deadline.clock_ms(deadline.context) >= deadline.at_ms;
}

// Opens a decoder for the stream's format: its tag, size, depth and
// extradata as ffmpeg's AVI reader hands them over, or the header
// sample's leading bytes where the plan asks for them.
OwnResult OpenContext(ByteSource& file, const ClipStream& stream, const OwnFormat& format, const OwnRunPlan& plan,
                      int threads, CodecContextOwner* context)
{
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(format.codec_id));
    if (!codec)
        return OwnResult::kUnsupported;
    // The caller's owner holds the context from here on, so the returns below need no cleanup of
    // their own.
    context->reset(avcodec_alloc_context3(codec));
    if (!*context)
        return OwnResult::kNoMemory;
    AVCodecContext* c = context->get();
    c->codec_tag = format.tag;
    c->width = format.width;
    c->height = format.rows;
    c->bits_per_coded_sample = format.bit_count;
    c->thread_count = threads > 0 ? threads : 1;
    // A bitstream may claim a larger picture than the stream's.
    int64_t pixels = int64_t(format.width) * format.rows * 4;
    // A 320x240 stream gives 320 * 240 * 4 = 307200, below the floor, so 4194304 applies;
    // 1920x1080 gives 8294400, which is used as it is.
    c->max_pixels = pixels > kMinPixelLimit ? pixels : kMinPixelLimit;
    uint32_t bytes = format.extradata_bytes;
    // The plan names a header sample only when the run starts after it, so the decoder would
    // otherwise never see those headers. They then replace the format's extradata.
    bool from_sample = plan.header_sample != kNoSample && plan.header_bytes > 0;
    if (from_sample)
        bytes = plan.header_bytes;
    if (bytes > 0) {
        // libavcodec's readers may run past the end of the data, so zeroed padding has to follow
        // it. The block must come from av_malloc's family because the context frees it.
        c->extradata = static_cast<uint8_t*>(av_mallocz(size_t(bytes) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata)
            return OwnResult::kNoMemory;
        c->extradata_size = int(bytes);
        if (!from_sample)
            memcpy(c->extradata, format.extradata, bytes);
        else if (plan.header_sample >= stream.samples.Count() ||
                 stream.samples[plan.header_sample].size < bytes ||
                 file.Read(stream.samples[plan.header_sample].offset, c->extradata, bytes) != bytes)
            return OwnResult::kUnreadable;
    }
    return avcodec_open2(c, codec, nullptr) == 0 ? OwnResult::kOk : OwnResult::kUndecodable;
}

// The colour table of a format of 8 bits or fewer, handed over with the
// first packet as ffmpeg's AVI reader does (AV_PKT_DATA_PALETTE).
bool AttachPalette(const OwnFormat& format, AVPacket* packet)
{
    // The side data belongs to the packet and goes when the packet is unreferenced.
    uint8_t* palette = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, kPaletteEntries * 4);
    if (!palette)
        return false;
    // Entries past the stream's own colours stay zero.
    memset(palette, 0, kPaletteEntries * 4);
    uint32_t count = format.colour_count < kPaletteEntries ? format.colour_count : kPaletteEntries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* quad = format.colours + 4 * i;
        // A table entry is stored blue, green, red, reserved. The reserved byte is ignored and
        // alpha set to opaque: hex bytes 10 20 30 00 become 0xFF302010, written in the machine's
        // own byte order.
        uint32_t argb = 0xFF000000u | uint32_t(quad[2]) << 16 | uint32_t(quad[1]) << 8 | quad[0];
        memcpy(palette + 4 * i, &argb, 4);
    }
    return true;
}

// Keeps, of the pictures the decoder returns, the one with the greatest
// slot not past the page's picture.
class PictureChoice {
public:
    PictureChoice(const OwnRunPlan& plan, AVFrame* kept) : plan_(plan), kept_(kept) {}

    // Takes over the frame's reference and leaves the frame blank for the next receive. With the
    // page at slot 6 and slots 4, 9, 6 offered, 4 is kept, 9 dropped, and 6 then replaces 4.
    void Offer(AVFrame* frame)
    {
        // The slot has to be read before the count goes up, since SlotOf numbers the first output
        // 0 when slots are unknown.
        uint32_t slot = SlotOf(frame);
        ++outputs_;
        if (slot != kNoSlot && slot <= plan_.shown_slot && (best_ == kNoSlot || slot >= best_)) {
            // Moving a reference into a frame that still holds one would leak the old picture.
            av_frame_unref(kept_);
            av_frame_move_ref(kept_, frame);
            best_ = slot;
        } else {
            av_frame_unref(frame);
        }
    }

    bool HasPage() const { return best_ == plan_.shown_slot; }
    bool HasPicture() const { return best_ != kNoSlot; }

private:
    // With known slots the timestamp is the sample number set in DecodeOwnRun: with first 100,
    // timestamp 103 looks up slots[3]. Otherwise outputs are numbered in the order they come, from
    // first_slot.
    uint32_t SlotOf(const AVFrame* frame) const
    {
        if (!plan_.slots_known)
            return plan_.first_slot + outputs_;
        int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        // Keeps the index below inside the slots; a frame with no timestamp at all also fails
        // here, as AV_NOPTS_VALUE is negative.
        if (pts < int64_t(plan_.first) || pts > int64_t(plan_.last))
            return kNoSlot;
        return plan_.slots[uint32_t(pts) - plan_.first];
    }

    const OwnRunPlan& plan_;
    AVFrame* kept_;
    uint32_t best_ = kNoSlot;
    uint32_t outputs_ = 0;
};

// Ends on any nonzero result, so wanting more input, the end of the stream and a decoding error
// are treated alike.
void ReceiveAll(AVCodecContext* context, AVFrame* frame, PictureChoice* choice)
{
    while (avcodec_receive_frame(context, frame) == 0)
        choice->Offer(frame);
}

}  // namespace

bool OwnDecoderTakes(const ClipStream& stream)
{
    OwnFormat format;
    return ReadOwnFormat(stream, &format);
}

bool OwnDecoderName(const ClipStream& stream, char* out, size_t out_bytes)
{
    if (out_bytes == 0)
        return false;
    out[0] = 0;
    OwnFormat format;
    if (!ReadOwnFormat(stream, &format))
        return false;
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(format.codec_id));
    unsigned version = avcodec_version();
    // The version packs major, minor and micro as 16, 8 and 8 bits: 0x3B2564 reads 59.37.100.
    snprintf(out, out_bytes, "libavcodec %u.%u.%u %s", version >> 16, version >> 8 & 0xFF, version & 0xFF,
             codec ? codec->name : "");
    return true;
}

OwnResult DecodeOwnRun(ByteSource& file, const ClipStream& stream, const OwnRunPlan& plan,
                       const OwnDecodeOptions& options, OwnDib* out)
{
    *out = OwnDib();
    OwnFormat format;
    if (!ReadOwnFormat(stream, &format))
        return OwnResult::kUnsupported;
    // The loop indexes samples by c, and fed and slots by c - first, so the ranges must agree
    // before anything is opened. Testing first against last comes before the subtraction, which
    // would wrap otherwise.
    if (plan.last >= stream.samples.Count() || plan.first > plan.last ||
        plan.slots.Count() != plan.last - plan.first + 1 || plan.fed.Count() != plan.slots.Count())
        return OwnResult::kNoFrame;
    CodecContextOwner context;
    OwnResult opened = OpenContext(file, stream, format, plan, options.threads, &context);
    if (opened != OwnResult::kOk)
        return opened;
    PacketOwner packet(av_packet_alloc());
    FrameOwner frame(av_frame_alloc());
    FrameOwner kept(av_frame_alloc());
    if (!packet || !frame || !kept)
        return OwnResult::kNoMemory;
    PictureChoice choice(plan, kept.get());
    uint32_t max_chunk = MaxOwnChunkBytes(format);
    bool first_packet = true;
    for (uint32_t c = plan.first; c <= plan.last && !choice.HasPage(); ++c) {
        const Sample& sample = stream.samples[c];
        // Chunks the plan leaves out, such as B-pictures shown before the page, are skipped along
        // with empty ones, which hold nothing to decode.
        if (!plan.fed[c - plan.first] || sample.size == 0)
            continue;
        if (Passed(options.deadline))
            return OwnResult::kDeadline;
        // Checked before the allocation, so a damaged size cannot ask for an unbounded buffer, and
        // the cast to int below stays in range.
        if (sample.size > max_chunk)
            return OwnResult::kUnreadable;
        av_packet_unref(packet.get());
        if (av_new_packet(packet.get(), int(sample.size)) != 0)
            return OwnResult::kNoMemory;
        if (file.Read(sample.offset, packet->data, sample.size) != sample.size)
            return OwnResult::kUnreadable;
        // PictureChoice finds the picture's slot by this number, whatever order the decoder
        // returns pictures in.
        packet->pts = c;
        // The palette goes with the first packet really fed, which need not be the run's first
        // chunk.
        if (first_packet && format.colours && !AttachPalette(format, packet.get()))
            return OwnResult::kNoMemory;
        first_packet = false;
        // A packet the decoder refuses (damaged data) is passed over, as
        // ffmpeg itself goes on after a decoding error.
        if (avcodec_send_packet(context.get(), packet.get()) == AVERROR(EAGAIN)) {
            // EAGAIN means the packet was not taken because output is waiting, so the output is
            // read and the same packet sent again.
            ReceiveAll(context.get(), frame.get(), &choice);
            avcodec_send_packet(context.get(), packet.get());
        }
        ReceiveAll(context.get(), frame.get(), &choice);
    }
    if (!choice.HasPage()) {
        if (Passed(options.deadline))
            return OwnResult::kDeadline;
        // A null packet makes the decoder give up the pictures it still holds, such as a last
        // reference waiting for its successor. It takes no more packets after that, so this must
        // follow the loop.
        avcodec_send_packet(context.get(), nullptr);
        ReceiveAll(context.get(), frame.get(), &choice);
    }
    // A picture from an earlier slot is accepted when the page's own never came.
    if (!choice.HasPicture())
        return OwnResult::kUndecodable;
    if (Passed(options.deadline))
        return OwnResult::kDeadline;
    uint32_t bytes = 0;
    uint8_t* dib = ConvertToDib(*kept.get(), format.width, format.rows, &bytes);
    if (!dib)
        return OwnResult::kNoMemory;
    // The block passes to the caller; `out` is filled only here, so earlier returns leave it
    // empty.
    out->bytes = dib;
    out->size = bytes;
    return OwnResult::kOk;
}
