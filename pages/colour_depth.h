#pragma once

#include <windows.h>

// How the host is told about a frame depth: palette frames (1, 4, 8 bits),
// direct-colour frames (16, 24 bits), or neither (32 bits and anything else,
// for which the host's fields are left as they are).
enum class DepthClass { kPalette, kDirect, kUnreported };

constexpr DepthClass ClassifyDepth(WORD bit_count)
{
    return bit_count == 1 || bit_count == 4 || bit_count == 8 ? DepthClass::kPalette
           : bit_count == 16 || bit_count == 24               ? DepthClass::kDirect
                                                              : DepthClass::kUnreported;
}

constexpr DWORD SamplesPerPixel(DepthClass depth) { return depth == DepthClass::kPalette ? 1 : 3; }
