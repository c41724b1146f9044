#pragma once

#include <windows.h>

#include "core/thumbnail_settings.h"

// Controls that are enabled and disabled together, in the order given.
struct ControlGroup {
    const int* ids;
    int count;
};

// One of the two modes of the Options page: its radio button, its flag and
// the other mode's flag, and the groups that showing it enables and disables.
struct ModeBinding {
    int radio_id;
    LONG ThumbnailSettings::*own_flag;
    LONG ThumbnailSettings::*other_flag;
    ControlGroup enabled;
    ControlGroup disabled;
};

extern const ModeBinding kAnimationMode;
extern const ModeBinding kFrameMode;

// The radio buttons form one group, from the first id to the last.
extern const int kFirstModeRadio;
extern const int kLastModeRadio;

// The mode the page shows when it opens: animation wins when both flags are
// set; null when both are clear.
const ModeBinding* ModeAtOpening(const ThumbnailSettings& settings);

// The mode whose radio button is `control_id`; null for any other control.
const ModeBinding* ModeOfRadio(int control_id);
