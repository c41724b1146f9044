#pragma once

// One owner each for the libavcodec and libswscale objects a decode holds:
// each frees its object when it goes, so every path out of a decode
// releases what it opened.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

template <typename T, void (*Release)(T*)>
class AvOwner {
public:
    explicit AvOwner(T* object = nullptr) : object_(object) {}
    ~AvOwner()
    {
        if (object_)
            Release(object_);
    }
    AvOwner(const AvOwner&) = delete;
    AvOwner& operator=(const AvOwner&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset(T* object)
    {
        if (object_)
            Release(object_);
        object_ = object;
    }

private:
    T* object_;
};

inline void ReleaseCodecContext(AVCodecContext* context) { avcodec_free_context(&context); }
inline void ReleaseFrame(AVFrame* frame) { av_frame_free(&frame); }
inline void ReleasePacket(AVPacket* packet) { av_packet_free(&packet); }
inline void ReleaseScaler(SwsContext* scaler) { sws_freeContext(scaler); }

using CodecContextOwner = AvOwner<AVCodecContext, ReleaseCodecContext>;
using FrameOwner = AvOwner<AVFrame, ReleaseFrame>;
using PacketOwner = AvOwner<AVPacket, ReleasePacket>;
using ScalerOwner = AvOwner<SwsContext, ReleaseScaler>;
