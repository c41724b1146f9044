#pragma once

// Peak signal-to-noise ratio between two pictures of 8-bit samples, in dB:
// infinity when they are equal, 0 when their sizes differ or they are empty.

#include <cstdint>
#include <vector>

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Which of `frames` (pictures of one size laid end to end, `frame_bytes`
// each) `picture` matches best: the highest PSNR, the first of equals.
size_t BestMatchingFrame(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frames, size_t frame_bytes);
