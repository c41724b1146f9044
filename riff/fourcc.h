#pragma once

#include <stdint.h>

// Four-character codes compared as 32-bit little-endian words.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 |
           uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFourCCAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr uint32_t kFourCCVids = MakeFourCC('v', 'i', 'd', 's');
