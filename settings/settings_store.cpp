// Persistence of the thumbnail settings under the key that IDP_Init builds.
// Numbers are 32-bit words, texts their first three bytes.

#include <windows.h>

#include "settings/registry_key.h"
#include "settings/registry_value.h"
#include "settings/settings_store.h"

namespace {

constexpr DWORD kWordBytes = 4;
constexpr DWORD kTextBytes = 3;

void WriteBinary(HKEY key, const char* name, const void* data, DWORD bytes)
{
    RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), bytes);
}

}  // namespace

// Each number is read before its text; a missing key or value keeps what
// the setting holds.
void LoadSettings(const char* key_path, ThumbnailSettings* settings)
{
    RegistryKey key;
    if (key.OpenForRead(HKEY_CURRENT_USER, key_path) != ERROR_SUCCESS)
        return;
    ThumbnailSettings& s = *settings;
    ReadFixedValue(key.get(), "Animate", &s.Animate, kWordBytes);
    ReadFixedValue(key.get(), "Frame", &s.Frame, kWordBytes);
    ReadFixedValue(key.get(), "frame_pos", &s.frame_pos, kWordBytes);
    ReadFixedValue(key.get(), "frame_val", s.frame_val, kTextBytes);
    ReadFixedValue(key.get(), "animate_pos", &s.animate_pos, kWordBytes);
    ReadFixedValue(key.get(), "animate_val", s.animate_val, kTextBytes);
    ReadFixedValue(key.get(), "animate_speed_pos", &s.animate_speed_pos, kWordBytes);
    ReadFixedValue(key.get(), "animate_speed_val", s.animate_speed_val, kTextBytes);
}

// Each text is written before its number; a failed write does not stop the
// others, only a key that cannot be created is a failure.
bool SaveSettings(const char* key_path, const ThumbnailSettings& settings)
{
    RegistryKey key;
    if (key.CreateForWrite(HKEY_CURRENT_USER, key_path) != ERROR_SUCCESS)
        return false;
    const ThumbnailSettings& s = settings;
    WriteBinary(key.get(), "Animate", &s.Animate, kWordBytes);
    WriteBinary(key.get(), "Frame", &s.Frame, kWordBytes);
    WriteBinary(key.get(), "frame_val", s.frame_val, kTextBytes);
    WriteBinary(key.get(), "frame_pos", &s.frame_pos, kWordBytes);
    WriteBinary(key.get(), "animate_val", s.animate_val, kTextBytes);
    WriteBinary(key.get(), "animate_pos", &s.animate_pos, kWordBytes);
    WriteBinary(key.get(), "animate_speed_val", s.animate_speed_val, kTextBytes);
    WriteBinary(key.get(), "animate_speed_pos", &s.animate_speed_pos, kWordBytes);
    return true;
}
