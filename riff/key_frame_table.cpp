/*
 * Keeps one bit a sample in a zeroed heap block and searches it backwards, a byte at a time, for a
 * key.
 */
#include "riff/key_frame_table.h"

#include <stdlib.h>
#include <string.h>

KeyFrameTable::~KeyFrameTable() { free(bits_); }

bool KeyFrameTable::Reserve(uint32_t capacity)
{
    Clear();
    uint32_t bytes = capacity / 8 + 1;
    bits_ = static_cast<uint8_t*>(calloc(bytes, 1));
    if (!bits_)
        return false;
    capacity_ = capacity;
    return true;
}

void KeyFrameTable::Clear()
{
    free(bits_);
    bits_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

uint32_t KeyFrameTable::KeyAtOrBefore(uint32_t sample) const
{
    uint32_t n = sample;
    for (;;) {
        // Masks off later samples: sample 10 keeps bits 0 to 2 of byte 1.
        uint8_t byte = bits_[n / 8] & uint8_t(0xFFu >> (7 - n % 8));
        if (byte) {
            uint32_t bit = 7;
            while (!(byte >> bit & 1))
                --bit;
            return n / 8 * 8 + bit;
        }
        if (n < 8)
            return 0;
        // On to the last bit of the byte before.
        n = n / 8 * 8 - 1;
    }
}
