#pragma once

#include <stdint.h>

// Which samples of a stream are key frames, as the file's own index marks
// them: one bit a sample, in the order the platform numbers the samples.
class KeyFrameTable {
public:
    KeyFrameTable() : bits_(nullptr), capacity_(0), count_(0) {}
    ~KeyFrameTable();
    KeyFrameTable(const KeyFrameTable&) = delete;
    KeyFrameTable& operator=(const KeyFrameTable&) = delete;

    // Room for `capacity` samples, none recorded; false when the memory
    // cannot be had, which leaves the table empty.
    bool Reserve(uint32_t capacity);
    void Clear();
    // Records the next sample; past the capacity the table is given up.
    // Inline: the index walk records every entry.
    void Append(bool key)
    {
        if (count_ >= capacity_) {
            Clear();
            return;
        }
        // The platform treats the first sample as a key frame whatever its flags.
        if (key || count_ == 0)
            bits_[count_ / 8] |= uint8_t(1u << (count_ % 8));
        ++count_;
    }

    uint32_t Count() const { return count_; }
    // The last key frame at or before `sample` (< Count()); sample 0 always is one.
    uint32_t KeyAtOrBefore(uint32_t sample) const;

private:
    uint8_t* bits_;
    uint32_t capacity_;
    uint32_t count_;
};
