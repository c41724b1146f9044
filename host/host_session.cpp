/*
 * Prepares a command's run in a fixed order: the settings go into the registry, the plug-in is
 * loaded and initialised, and the clip is opened or read. StartWithClip chains these steps and
 * stops at the first that fails. The session then owns the module until its destructor unloads it,
 * so calls through its exports must end before that.
 */
#include "host/host_session.h"

#include <stdio.h>

#include "host/commands.h"
#include "host/host_image.h"
#include "settings/registry_key.h"

HostSession::~HostSession()
{
    if (module_)
        FreeLibrary(module_);
}

bool HostSession::Start()
{
    module_ = StartPluginBesideProgram(kHostVendor, kHostProduct, &api_);
    return module_ != nullptr;
}

namespace {

// A number and its text, stored side by side as the plug-in stores them.
void SetNumber(HKEY key, const char* number_name, const char* text_name, LONG value)
{
    RegSetValueExA(key, number_name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
    char text[4] = {};
    // The remainder keeps the text to three digits and a terminator, the four bytes of `text`: 25
    // gives "25", 1000 gives "0".
    wsprintfA(text, "%ld", value % 1000);
    // Three bytes are stored whatever the number's length, so a three-digit value has no
    // terminator in the registry.
    RegSetValueExA(key, text_name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text), 3);
}

void SetFlag(HKEY key, const char* name, LONG value)
{
    RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

bool ApplySettingsOverride(const SettingsOverride& settings)
{
    // Nothing to change, so the key is neither created nor opened.
    if (settings.animate_frames < 0 && settings.speed < 0 && settings.frame_percent < 0)
        return true;
    RegistryKey key;
    if (key.CreateForWrite(HKEY_CURRENT_USER, kSettingsKeyPath) != ERROR_SUCCESS) {
        fprintf(stderr, "cliphost: cannot write the settings key\n");
        return false;
    }
    if (settings.animate_frames >= 0) {
        SetFlag(key.get(), "Animate", 1);
        SetFlag(key.get(), "Frame", 0);
        SetNumber(key.get(), "animate_pos", "animate_val", settings.animate_frames);
    }
    if (settings.speed >= 0)
        SetNumber(key.get(), "animate_speed_pos", "animate_speed_val", settings.speed);
    // Written last, so still-frame mode wins when both modes are given.
    if (settings.frame_percent >= 0) {
        SetFlag(key.get(), "Animate", 0);
        SetFlag(key.get(), "Frame", 1);
        SetNumber(key.get(), "frame_pos", "frame_val", settings.frame_percent);
    }
    return true;
}

bool StartWithClip(const CommandLine& line, HostSession* session, HostImage* image)
{
    if (!ApplySettingsOverride(line.settings) || !session->Start())
        return false;
    ImageLoad loaded = line.memory ? image->ReadIntoMemory(line.clip) : image->OpenByName(line.clip);
    switch (loaded) {
    case ImageLoad::kOk:
        return true;
    case ImageLoad::kUnreadable:
        fprintf(stderr, "cliphost: cannot read %s\n", line.clip.c_str());
        return false;
    case ImageLoad::kTooLarge:
        break;
    }
    fprintf(stderr,
            "cliphost: %s is too large to hold in memory (%llu MB in one block); open it by name instead"
            " (without --memory)\n",
            line.clip.c_str(), static_cast<unsigned long long>(image->file_size() >> 20));
    return false;
}
