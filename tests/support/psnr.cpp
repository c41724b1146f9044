/*
 * Measures how alike two byte pictures are, as a peak signal-to-noise ratio in decibels, and finds
 * the closest frame in a run of raw frames.
 */
#include "psnr.h"

#include <cmath>

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal pictures would divide by zero; a difference of 1 in every byte gives about 48.1.
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

size_t BestMatchingFrame(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frames, size_t frame_bytes)
{
    size_t best = 0;
    double best_psnr = -1;
    for (size_t f = 0; frame_bytes != 0 && (f + 1) * frame_bytes <= frames.size(); ++f) {
        std::vector<uint8_t> frame(frames.begin() + long(f * frame_bytes), frames.begin() + long((f + 1) * frame_bytes));
        double psnr = Psnr(picture, frame);
        // On a tie the earlier frame stays.
        if (psnr > best_psnr) {
            best = f;
            best_psnr = psnr;
        }
    }
    return best;
}
