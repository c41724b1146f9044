/*
 * Describes the two modes of the Options page as mirrored constant entries, so that one code path
 * serves both. The page finds an entry from the stored flags when it opens and from the control id
 * on a click. It then follows the entry's member pointers and groups to set the flags and enable
 * the controls.
 */
#include "ui/mode_bindings.h"

#include "res/resource.h"

namespace {

const int kAnimationGroup[] = {
    IDC_COUNT_SLIDER, IDC_COUNT_EDIT, IDC_COUNT_LABEL, IDC_COUNT_MIN,
    IDC_COUNT_MAX,    IDC_COUNT_UNIT, IDC_SPEED_SLIDER, IDC_SPEED_EDIT,
    IDC_SPEED_LABEL,  IDC_SPEED_UNIT, IDC_SPEED_MIN,   IDC_SPEED_MAX,
};

const int kFrameGroup[] = {
    IDC_FRAME_SLIDER, IDC_FRAME_EDIT, IDC_FRAME_LABEL, IDC_FRAME_MIN, IDC_FRAME_MAX, IDC_FRAME_UNIT,
};

constexpr ControlGroup kAnimationControls = {kAnimationGroup, int(sizeof kAnimationGroup / sizeof *kAnimationGroup)};
constexpr ControlGroup kFrameControls = {kFrameGroup, int(sizeof kFrameGroup / sizeof *kFrameGroup)};

}  // namespace

const ModeBinding kAnimationMode = {
    IDC_ANIMATE_RADIO, &ThumbnailSettings::Animate, &ThumbnailSettings::Frame,
    kAnimationControls, kFrameControls,
};

const ModeBinding kFrameMode = {
    IDC_FRAME_RADIO, &ThumbnailSettings::Frame, &ThumbnailSettings::Animate,
    kFrameControls, kAnimationControls,
};

// CheckRadioButton unchecks the whole id range between these two, so no unrelated button's id may
// fall inside it.
const int kFirstModeRadio = IDC_ANIMATE_RADIO;
const int kLastModeRadio = IDC_FRAME_RADIO;

const ModeBinding* ModeAtOpening(const ThumbnailSettings& settings)
{
    if (settings.Animate)
        return &kAnimationMode;
    if (settings.Frame)
        return &kFrameMode;
    return nullptr;
}

const ModeBinding* ModeOfRadio(int control_id)
{
    if (control_id == kAnimationMode.radio_id)
        return &kAnimationMode;
    if (control_id == kFrameMode.radio_id)
        return &kFrameMode;
    return nullptr;
}
