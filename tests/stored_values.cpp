/*
 * Reads the values of a registry key into a map sorted by name and builds the maps to compare it
 * with. DefaultsWith() lays changes over DefaultStoredValues(), and DeleteStoredValues() goes
 * through ReadStoredValues() to learn the names.
 */
#include "stored_values.h"

#include <stdio.h>

StoredValues ReadStoredValues(const std::string& key_path)
{
    StoredValues values;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // RegEnumValueA overwrites both sizes with the lengths it found, so they are set again on
        // every pass.
        DWORD name_chars = sizeof name;
        BYTE data[256];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &name_chars, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        values[name] = StoredValue{type, std::vector<BYTE>(data, data + size)};
    }
    RegCloseKey(key);
    return values;
}

bool KeyExists(const std::string& key_path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void DeleteStoredValues(const std::string& key_path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    // The names are collected before the first deletion, because deleting during an enumeration by
    // index would shift the remaining values.
    for (const auto& value : ReadStoredValues(key_path))
        RegDeleteValueA(key, value.first.c_str());
    RegCloseKey(key);
}

StoredValue Binary(std::vector<BYTE> bytes) { return StoredValue{REG_BINARY, bytes}; }

StoredValue Word(DWORD value)
{
    // Lowest byte first: 20 becomes 14 00 00 00.
    return Binary({BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)});
}

StoredValues DefaultStoredValues()
{
    // The _val entries are text with its terminating zero, the _pos entries the same number as a
    // word: "10" and 10.
    return {
        {"Animate", Word(0)},
        {"Frame", Word(1)},
        {"frame_val", Binary({'1', '0', 0})},
        {"frame_pos", Word(10)},
        {"animate_val", Binary({'2', '0', 0})},
        {"animate_pos", Word(20)},
        {"animate_speed_val", Binary({'5', 0, 0})},
        {"animate_speed_pos", Word(5)},
    };
}

StoredValues DefaultsWith(const StoredValues& changes)
{
    StoredValues values = DefaultStoredValues();
    // Replaces a default of the same name or adds a new one; a default cannot be removed this way.
    for (const auto& change : changes)
        values[change.first] = change.second;
    return values;
}

void PrintTo(const StoredValue& value, std::ostream* out)
{
    *out << "type " << value.type << ":";
    for (BYTE b : value.bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, " %02X", b);
        *out << hex;
    }
}
