/*
 * Compresses an 8-bit picture with a writer that keeps track of the decoder's cursor. EncodeRle8
 * finds each stretch of pixels to code and calls MoveTo, then Pixels, by rising row and column,
 * since the format's cursor cannot go back.
 */
#include "rle8.h"

#include <algorithm>

namespace test_avi {
namespace {

class Rle8Writer {
public:
    explicit Rle8Writer(std::vector<uint8_t>& out) : out_(out) {}

    // Moves the decoder's cursor forward to pixel x of row y.
    void MoveTo(int x, int y)
    {
        // A delta cannot go left, so the line is ended first: from x 10, y 0 to x 3, y 2, the end
        // of line leads to x 0, y 1 and a delta of 3, 1 does the rest.
        if (y > y_ && x < x_) {
            Code(0, 0);  // end of line
            x_ = 0;
            ++y_;
        }
        while (y_ < y || x_ < x) {
            int dx = std::min(255, x - x_), dy = std::min(255, y - y_);
            Code(0, 2);  // delta
            Code(uint8_t(dx), uint8_t(dy));
            x_ += dx;
            y_ += dy;
        }
    }

    // Codes the pixels [begin, end) of a row at the cursor.
    void Pixels(const uint8_t* row, int begin, int end)
    {
        int i = begin;
        while (i < end) {
            int run = RunAt(row, i, end);
            // After a zero byte the values 0, 1 and 2 are control codes, so an absolute run needs
            // at least 3 pixels; shorter remainders become encoded runs.
            if (run >= 2 || end - i < 3) {
                Code(uint8_t(run), row[i]);
                i += run;
                continue;
            }
            int literal = 0;
            // Stops before a run of 3 or more but takes pairs in: 1 2 3 3 4 becomes one absolute
            // run of 5.
            while (i + literal < end && literal < 255 && (literal == 0 || RunAt(row, i + literal, end) < 3))
                ++literal;
            if (literal < 3) {
                Code(1, row[i]);
                ++i;
                continue;
            }
            Code(0, uint8_t(literal));
            out_.insert(out_.end(), row + i, row + i + literal);
            // Absolute runs are padded to an even number of bytes.
            if (literal & 1)
                out_.push_back(0);
            i += literal;
        }
        // May equal the width, in which case the next MoveTo starts with an end of line.
        x_ = end;
    }

    void EndOfPicture() { Code(0, 1); }

private:
    static int RunAt(const uint8_t* row, int i, int end)
    {
        int run = 1;
        while (i + run < end && run < 255 && row[i + run] == row[i])
            ++run;
        return run;
    }
    void Code(uint8_t a, uint8_t b)
    {
        out_.push_back(a);
        out_.push_back(b);
    }

    std::vector<uint8_t>& out_;
    int x_ = 0, y_ = 0;
};

}  // namespace

std::vector<uint8_t> EncodeRle8(const std::vector<uint8_t>& bits, const std::vector<uint8_t>* previous, int width,
                                int height)
{
    std::vector<uint8_t> out;
    Rle8Writer writer(out);
    // A width of 5 gives rows of 8 bytes.
    size_t stride = (size_t(width) + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits.data() + stride * size_t(y);
        const uint8_t* before = previous ? previous->data() + stride * size_t(y) : nullptr;
        int x = 0;
        while (x < width) {
            if (before && row[x] == before[x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && !(before && row[end] == before[end]))
                ++end;
            writer.MoveTo(x, y);
            writer.Pixels(row, x, end);
            x = end;
        }
    }
    writer.EndOfPicture();
    return out;
}

}  // namespace test_avi
