#pragma once

// What tests/fixtures/make-big-fixtures.sh says of a clip it made, read from
// its NAME.json, and the reference frames of NAME.pages.bgr (ffmpeg's own
// decoding: rows top first, blue-green-red, no padding).

#include <cstdint>
#include <string>
#include <vector>

struct FixtureFacts {
    int64_t frames = 0;                 // the frames a reader can take from the file
    int width = 0, height = 0;
    std::vector<int64_t> pages;         // the 20 frames of an animation over them
    std::vector<int64_t> references;    // the frames NAME.pages.bgr holds, in order
    std::vector<uint8_t> reference_bits;

    // The reference picture of frame `frame`; empty when it is not held.
    std::vector<uint8_t> Reference(int64_t frame) const;
};

// Reads NAME.json and NAME.pages.bgr from `folder`; false when either is
// missing or malformed.
bool ReadFixtureFacts(const std::string& folder, const std::string& name, FixtureFacts* facts);
