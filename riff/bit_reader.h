#pragma once

#include <stdint.h>

// Reads a bitstream most significant bit first, as MPEG and H.264 headers
// are written. Reading past the end delivers zero bits and marks the reader
// exhausted, so a header cut short is told by Exhausted(), never by a read
// outside the bytes.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t bytes) : data_(data), bits_(uint64_t(bytes) * 8) {}

    uint32_t Bit()
    {
        if (position_ >= bits_) {
            exhausted_ = true;
            return 0;
        }
        uint32_t bit = data_[position_ >> 3] >> (7 - (position_ & 7)) & 1;
        ++position_;
        return bit;
    }

    // Up to 32 bits as an unsigned number.
    uint32_t Bits(uint32_t count)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i)
            value = value << 1 | Bit();
        return value;
    }

    void Skip(uint32_t count)
    {
        position_ += count;
        if (position_ > bits_) {
            position_ = bits_;
            exhausted_ = true;
        }
    }

    // Exp-Golomb codes (H.264 ue(v) and se(v)); a code longer than 31
    // leading zeros is no number a header holds and exhausts the reader.
    uint32_t UnsignedGolomb()
    {
        uint32_t zeros = 0;
        while (Bit() == 0) {
            if (exhausted_ || ++zeros > 31) {
                exhausted_ = true;
                return 0;
            }
        }
        return uint32_t((uint64_t(1) << zeros) - 1 + Bits(zeros));
    }

    int32_t SignedGolomb()
    {
        uint32_t code = UnsignedGolomb();
        return code & 1 ? int32_t(code / 2 + 1) : -int32_t(code / 2);
    }

    bool Exhausted() const { return exhausted_; }
    uint64_t Position() const { return position_; }

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t position_ = 0;
    bool exhausted_ = false;
};
