#pragma once

#include <windows.h>

// The rules that turn a clip into pages: pure functions of the decoder's
// settings snapshot and the probed length, free of I/O.

struct PageRules {
    LONG animate;
    LONG frame;
    LONG frame_pos;
    LONG animate_pos;
    LONG animate_speed_pos;
    LONG frame_count;            // length of the video stream, from the probe
};

enum class PageMode {
    kAnimation,                  // animate set, whatever frame holds
    kStill,                      // animate clear, frame set
    kUnset,                      // both clear
};

PageMode ModeOf(const PageRules& rules);

// The image's page count; false when both flags are clear and none is reported.
bool PageCount(const PageRules& rules, LONG* count);

// Whether GetPageInfo accepts `page`. There is no lower bound in animation mode.
bool PageInRange(const PageRules& rules, LONG page);

// Milliseconds each animation page is shown; false outside animation mode.
// A speed below one frame per second counts as one.
bool PageDelayMs(const PageRules& rules, LONG* delay_ms);

// The frame position of `page` in a video stream of `stream_length` frames.
// With animate_pos 0 every page is frame 0; with both flags clear the page
// is the still frame at frame_pos percent.
LONG PageToFrame(const PageRules& rules, LONG page, DWORD stream_length);
