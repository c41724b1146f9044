/*
 * Relates the mean squared difference of two buffers to the 8-bit peak.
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
    // A difference of 1 everywhere gives about 48.1.
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}
