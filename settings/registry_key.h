#pragma once

#include <windows.h>

// Owns an open registry key and closes it once. The calls that open it return
// the raw LONG so that each caller decides what a failure means.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    LONG OpenForRead(HKEY parent, const char* path)
    {
        Close();
        return RegOpenKeyExA(parent, path, 0, KEY_READ, &key_);
    }

    LONG CreateForWrite(HKEY parent, const char* path)
    {
        Close();
        char empty_class[] = "";
        return RegCreateKeyExA(parent, path, 0, empty_class, 0, KEY_WRITE, nullptr, &key_, nullptr);
    }

    void Close()
    {
        if (key_) {
            RegCloseKey(key_);
            key_ = nullptr;
        }
    }

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};
