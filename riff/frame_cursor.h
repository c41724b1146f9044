#pragma once

#include <stdint.h>
#include <string.h>

#include "riff/byte_source.h"
#include "riff/frame_keys.h"

// A frame's bytes read front to back through a small block, at most
// kMaxKeyTestBytes of them: the key test's reader of a chunk's codes.
class FrameCursor {
public:
    FrameCursor(ByteSource& source, uint64_t offset, uint32_t size)
        : source_(source), offset_(offset), limit_(size < kMaxKeyTestBytes ? size : kMaxKeyTestBytes)
    {
    }

    bool Byte(uint8_t* out)
    {
        if (next_ == held_ && !Fill(0))
            return false;
        *out = block_[next_++];
        return true;
    }

    // The next `count` bytes (at most kMaxTake) in one piece, valid until
    // the cursor is used again; null when the frame ends before them.
    static constexpr uint32_t kMaxTake = 256;
    const uint8_t* Take(uint32_t count)
    {
        uint32_t left = held_ - next_;
        if (count > kMaxTake)
            return nullptr;
        if (left < count) {
            memmove(block_, block_ + next_, left);
            next_ = 0;
            held_ = left;
            if (!Fill(left) || held_ < count)
                return nullptr;
        }
        const uint8_t* at = block_ + next_;
        next_ += count;
        return at;
    }

    bool Skip(uint32_t count)
    {
        uint32_t held = held_ - next_;
        if (count <= held) {
            next_ += count;
            return true;
        }
        count -= held;
        next_ = held_ = 0;
        if (count > limit_ - position_)
            return false;
        position_ += count;
        return true;
    }

    // How many bytes of the frame have been taken or skipped.
    uint32_t Position() const { return position_ - (held_ - next_); }

private:
    // Reads on from the file behind the `kept` bytes the block holds.
    bool Fill(uint32_t kept)
    {
        uint32_t room = uint32_t(sizeof block_) - kept;
        uint32_t want = limit_ - position_ < room ? limit_ - position_ : room;
        if (want == 0)
            return false;
        uint32_t got = source_.Read(offset_ + position_, block_ + kept, want);
        if (kept == 0)
            next_ = 0;
        held_ = kept + got;
        position_ += got;
        return got > 0;
    }

    ByteSource& source_;
    uint64_t offset_;
    uint32_t limit_;
    uint32_t position_ = 0;  // of the first byte past the block
    uint32_t next_ = 0;
    uint32_t held_ = 0;
    uint8_t block_[4096];
};
