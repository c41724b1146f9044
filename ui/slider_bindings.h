#pragma once

#include <windows.h>

#include "core/thumbnail_settings.h"

// One slider of the Options page with its edit and the pair of settings the
// two show: the number and its decimal text.
struct SliderBinding {
    int slider_id;
    int range_min;
    int range_max;
    int edit_id;
    int edit_limit;                          // characters
    LONG ThumbnailSettings::*number;
    char (ThumbnailSettings::*text)[4];
};

constexpr int kSliderCount = 3;

// Frame count, still frame, speed: the order in which the page sets the
// limits and ranges and searches for a scrolled slider.
extern const SliderBinding kSliderBindings[kSliderCount];

// Frame count, speed, still frame: the order in which the page fills the
// edits when it opens.
extern const SliderBinding* const kOpeningFillOrder[kSliderCount];

// The binding whose edit is `edit_id`; null for any other control.
const SliderBinding* BindingOfEdit(int edit_id);
