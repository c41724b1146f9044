#pragma once

// Peak signal-to-noise ratio between two pictures of 8-bit samples, in dB:
// infinity when they are equal, 0 when their sizes differ or they are empty.

#include <cstdint>
#include <vector>

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
