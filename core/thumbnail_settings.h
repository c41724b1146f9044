#pragma once

#include <windows.h>

// The user's thumbnail settings: each number beside its decimal text, the two
// kept side by side and never derived from each other by the store.
struct ThumbnailSettings {
    LONG Animate;                // non-zero: animation mode (wins over Frame)
    LONG Frame;                  // non-zero: still-frame mode
    LONG frame_pos;              // percent of the clip for the still frame
    char frame_val[4];
    LONG animate_pos;            // frames in an animation
    char animate_val[4];
    LONG animate_speed_pos;      // frames per second
    char animate_speed_val[4];
};

constexpr ThumbnailSettings kDefaultThumbnailSettings = {
    0, 1, 10, "10", 20, "20", 5, "5",
};

// Characters of the settings' registry key path, terminating zero included.
constexpr int kKeyPathChars = 260;
