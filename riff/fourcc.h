#pragma once

#include <stdint.h>

// Four-character codes compared as 32-bit little-endian words.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, so "RIFF" gives 0x46464952. The uint8_t casts
    // keep a negative char from spreading its sign over the higher bytes.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 |
           uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// A code with its letters in upper case: FourCCs are matched without
// regard to case, as the platform finds codecs and ffmpeg its tags.
constexpr uint32_t UpperFourCC(uint32_t code)
{
    uint32_t upper = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t c = code >> (8 * i) & 0xFF;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        upper |= c << (8 * i);
    }
    return upper;
}

// The two characters that end a stream chunk's id ("dc" of "00dc").
constexpr uint16_t MakeTwoCC(char a, char b) { return uint16_t(uint8_t(a) | uint8_t(b) << 8); }

constexpr uint32_t kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFourCCAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr uint32_t kFourCCAvix = MakeFourCC('A', 'V', 'I', 'X');
constexpr uint32_t kFourCCList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kFourCCHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr uint32_t kFourCCAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr uint32_t kFourCCStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr uint32_t kFourCCStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr uint32_t kFourCCStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr uint32_t kFourCCIndx = MakeFourCC('i', 'n', 'd', 'x');
constexpr uint32_t kFourCCMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr uint32_t kFourCCRec = MakeFourCC('r', 'e', 'c', ' ');
constexpr uint32_t kFourCCIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr uint32_t kFourCCVids = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t kFourCCAuds = MakeFourCC('a', 'u', 'd', 's');

// Compares with a chunk id shifted right by 16, whatever the stream digits.
constexpr uint16_t kTwoCCPaletteChange = MakeTwoCC('p', 'c');
