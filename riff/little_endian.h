#pragma once

#include <stdint.h>
#include <string.h>

// Little-endian fields of RIFF files, read and written in place. The
// plug-in runs on x86 only, whose words are little-endian too, so a field
// is a plain unaligned copy.
static_assert(sizeof(uint32_t) == 4, "32-bit words");

inline uint16_t Le16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t Le32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t Le64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, sizeof v); }
inline void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }
