/*
 * Ties each slider to its edit and its pair of settings, so that the page's loops and handlers
 * need no code per slider.
 */
#include "ui/slider_bindings.h"

#include "res/resource.h"

// The edit limit, not the range, bounds typing: 45 typed for speed is stored, while the slider
// stops at 30.
const SliderBinding kSliderBindings[kSliderCount] = {
    {IDC_COUNT_SLIDER, 1, 99, IDC_COUNT_EDIT, 2, &ThumbnailSettings::animate_pos,
     &ThumbnailSettings::animate_val},
    {IDC_FRAME_SLIDER, 1, 99, IDC_FRAME_EDIT, 2, &ThumbnailSettings::frame_pos,
     &ThumbnailSettings::frame_val},
    {IDC_SPEED_SLIDER, 1, 30, IDC_SPEED_EDIT, 2, &ThumbnailSettings::animate_speed_pos,
     &ThumbnailSettings::animate_speed_val},
};

const SliderBinding* const kOpeningFillOrder[kSliderCount] = {
    &kSliderBindings[0],
    &kSliderBindings[2],
    &kSliderBindings[1],
};

const SliderBinding* BindingOfEdit(int edit_id)
{
    for (const SliderBinding& binding : kSliderBindings)
        if (binding.edit_id == edit_id)
            return &binding;
    return nullptr;
}
