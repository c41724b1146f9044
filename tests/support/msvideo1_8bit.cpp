#include "msvideo1_8bit.h"

#include <algorithm>
#include <array>

namespace test_avi {
namespace {

constexpr int kMaxSkip = 1023;  // 0x84..0x87 leave ten bits for the count

using Block = std::array<uint8_t, 16>;  // pixel k: column k % 4, row k / 4 from the bottom

// The two most common values of `pixels`, ties going to the one met
// first; the first twice when there is only one.
std::array<uint8_t, 2> TwoMostCommon(const uint8_t* pixels, int count)
{
    std::array<int, 256> seen{};
    for (int i = 0; i < count; ++i)
        ++seen[pixels[i]];
    int first = -1, second = -1;
    for (int i = 0; i < count; ++i) {
        int v = pixels[i];
        if (v == first || v == second)
            continue;
        if (first < 0 || seen[v] > seen[first]) {
            second = first;
            first = v;
        } else if (second < 0 || seen[v] > seen[second]) {
            second = v;
        }
    }
    return {uint8_t(first), uint8_t(second < 0 ? first : second)};
}

class Video1Writer {
public:
    explicit Video1Writer(std::vector<uint8_t>& out) : out_(out) {}

    void Skip()
    {
        ++skipped_;
        if (skipped_ == kMaxSkip)
            FlushSkips();
    }

    // Codes `block`; returns what the decoder shows for it.
    Block Code(const Block& block)
    {
        FlushSkips();
        int colours = 0;
        std::array<bool, 256> seen{};
        for (uint8_t v : block)
            if (!seen[v]) {
                seen[v] = true;
                ++colours;
            }
        if (colours == 1) {
            Put(block[0], 0x80);
            return block;
        }
        if (colours == 2)
            return TwoColours(block);
        return EightColours(block);
    }

    // Trailing skips are written too: ffmpeg's decoder hands on a changed
    // palette only when it has walked every block.
    void Finish() { FlushSkips(); }

private:
    void Put(uint8_t a, uint8_t b)
    {
        out_.push_back(a);
        out_.push_back(b);
    }

    void FlushSkips()
    {
        if (skipped_ == 0)
            return;
        Put(uint8_t(skipped_ & 0xff), uint8_t(0x84 + (skipped_ >> 8)));
        skipped_ = 0;
    }

    // The top right pixel (bit 15) must show the clear-bit colour, which
    // keeps the top flag bit clear.
    Block TwoColours(const Block& block)
    {
        uint8_t clear = block[15], set = clear;
        for (uint8_t v : block)
            if (v != clear)
                set = v;
        uint16_t flags = 0;
        for (int k = 0; k < 16; ++k)
            if (block[k] == set)
                flags |= uint16_t(1u << k);
        Put(uint8_t(flags), uint8_t(flags >> 8));
        out_.push_back(set);
        out_.push_back(clear);
        return block;
    }

    // Bit 15 (top right quarter) and bit 12 (top left quarter) are set, so
    // the first flag byte reads 0x90 or more; their pixels give those
    // quarters' set-bit colours.
    Block EightColours(const Block& block)
    {
        static const int kQuarter[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
        static const int kAnchor[4] = {-1, -1, 12, 15};
        uint8_t colours[8];
        uint16_t flags = 0;
        Block shown{};
        for (int q = 0; q < 4; ++q) {
            uint8_t pixels[4];
            for (int i = 0; i < 4; ++i)
                pixels[i] = block[kQuarter[q][i]];
            std::array<uint8_t, 2> pair = TwoMostCommon(pixels, 4);
            if (kAnchor[q] >= 0) {
                uint8_t anchor = block[kAnchor[q]];
                uint8_t other = pair[0] == anchor ? pair[1] : pair[0];
                pair = {anchor, other};
            }
            colours[2 * q] = pair[0];
            colours[2 * q + 1] = pair[1];
            for (int i = 0; i < 4; ++i) {
                int k = kQuarter[q][i];
                bool set = block[k] == pair[0] || block[k] != pair[1];
                if (set)
                    flags |= uint16_t(1u << k);
                shown[k] = set ? pair[0] : pair[1];
            }
        }
        Put(uint8_t(flags), uint8_t(flags >> 8));
        out_.insert(out_.end(), colours, colours + 8);
        return shown;
    }

    std::vector<uint8_t>& out_;
    int skipped_ = 0;
};

}  // namespace

std::vector<uint8_t> EncodeVideo1Pal8(const std::vector<uint8_t>& bits, const std::vector<uint8_t>* previous,
                                      int width, int height, std::vector<uint8_t>* shown)
{
    std::vector<uint8_t> out;
    Video1Writer writer(out);
    size_t stride = (size_t(width) + 3) / 4 * 4;
    if (shown)
        *shown = previous ? *previous : bits;
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < width / 4; ++bx) {
            Block block, before{};
            for (int k = 0; k < 16; ++k) {
                size_t at = stride * size_t(by * 4 + k / 4) + size_t(bx * 4 + k % 4);
                block[k] = bits[at];
                if (previous)
                    before[k] = (*previous)[at];
            }
            if (previous && block == before) {
                writer.Skip();
                continue;
            }
            Block result = writer.Code(block);
            if (shown)
                for (int k = 0; k < 16; ++k)
                    (*shown)[stride * size_t(by * 4 + k / 4) + size_t(bx * 4 + k % 4)] = result[k];
        }
    }
    writer.Finish();
    return out;
}

}  // namespace test_avi
