#include "core/plugin_state.h"

// Constant-initialised, so the records are zero and the settings at their
// defaults before the entry routine or any export runs.
PluginState g_plugin = {
    nullptr, 0, "", kDefaultThumbnailSettings, {}, {},
};
