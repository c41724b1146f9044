#pragma once

// What every cliphost command shares: the loaded plug-in, initialised with
// the host's own registry branch, and the plug-in's settings key in it.

#include <windows.h>

#include "host/plugin_library.h"

// The host's branch: HKCU\Software\CLIPDEC\cliphost\PlugIns\CLIPDEC.
constexpr const char* kHostVendor = "CLIPDEC";
constexpr const char* kHostProduct = "cliphost";
constexpr const char* kSettingsKeyPath = "Software\\CLIPDEC\\cliphost\\PlugIns\\CLIPDEC";

class HostSession {
public:
    ~HostSession();
    // Loads CLIPDEC.dll from beside the program and calls IDP_Init; prints
    // the reason and returns false on failure.
    bool Start();
    const PluginExports& api() const { return api_; }

private:
    HMODULE module_ = nullptr;
    PluginExports api_ = {};
};

// Settings written into the plug-in's key before a command runs, so that a
// user can try both modes without the options sheet. Negative: leave as is.
struct SettingsOverride {
    LONG animate_frames = -1;    // animation mode with this many frames
    LONG speed = -1;             // frames per second
    LONG frame_percent = -1;     // still-frame mode at this percentage
};

bool ApplySettingsOverride(const SettingsOverride& settings);

class HostImage;
struct CommandLine;

// The common start of the image commands: the settings written, the plug-in
// started and the clip read. Prints the reason and returns false on failure.
bool StartWithClip(const CommandLine& line, HostSession* session, HostImage* image);
