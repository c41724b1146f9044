// A module linked as CLIPDEC.dll is (static runtimes, a .def of its own,
// no exceptions) that decodes one raw 4:2:0 frame through libavcodec and
// converts it to 24-bit BGR with libswscale: its import table shows which
// modules linking libavcodec, libswscale and libavutil into the plug-in adds.

#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

struct CodecContextOwner {
    AVCodecContext* context = nullptr;
    ~CodecContextOwner() { avcodec_free_context(&context); }
};
struct PacketOwner {
    AVPacket* packet = av_packet_alloc();
    ~PacketOwner() { av_packet_free(&packet); }
};
struct FrameOwner {
    AVFrame* frame = av_frame_alloc();
    ~FrameOwner() { av_frame_free(&frame); }
};
struct ScalerOwner {
    SwsContext* scaler = nullptr;
    ~ScalerOwner() { sws_freeContext(scaler); }
};

}  // namespace

// Decodes the frame of width x height pixels in yuv (planes Y, U, V, each
// row packed) into bgr, rows top first, bgr_stride bytes apart, with up to
// threads decoding threads. 0 on success, else a negative AVERROR code.
extern "C" int __stdcall DecodeYuv420ToBgr(const uint8_t* yuv, int width, int height, uint8_t* bgr,
                                           int bgr_stride, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_RAWVIDEO);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    CodecContextOwner owner;
    owner.context = avcodec_alloc_context3(codec);
    AVCodecContext* context = owner.context;
    PacketOwner packet;
    FrameOwner frame;
    if (!context || !packet.packet || !frame.frame)
        return AVERROR(ENOMEM);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->thread_count = threads;
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0)
        return result;

    int size = width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    if ((result = av_new_packet(packet.packet, size)) < 0)
        return result;
    memcpy(packet.packet->data, yuv, size_t(size));
    if ((result = avcodec_send_packet(context, packet.packet)) < 0)
        return result;
    if ((result = avcodec_receive_frame(context, frame.frame)) < 0)
        return result;

    ScalerOwner scaler;
    scaler.scaler = sws_getContext(width, height, AVPixelFormat(frame.frame->format), width, height,
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler.scaler)
        return AVERROR(EINVAL);
    uint8_t* planes[1] = {bgr};
    int strides[1] = {bgr_stride};
    if (sws_scale(scaler.scaler, frame.frame->data, frame.frame->linesize, 0, height, planes, strides) != height)
        return AVERROR_BUG;
    return 0;
}
