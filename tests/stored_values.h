#pragma once

// The values of a registry key as stored: name, type and bytes, read back
// with the plain registry calls rather than through the plug-in.

#include <windows.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

struct StoredValue {
    DWORD type;
    std::vector<BYTE> bytes;

    bool operator==(const StoredValue& other) const { return type == other.type && bytes == other.bytes; }
};

typedef std::map<std::string, StoredValue> StoredValues;

// Every value of the key under HKEY_CURRENT_USER; empty when the key is
// missing.
StoredValues ReadStoredValues(const std::string& key_path);
bool KeyExists(const std::string& key_path);
// Removes every value of the key and leaves the key itself.
void DeleteStoredValues(const std::string& key_path);

// A REG_BINARY value of the given bytes.
StoredValue Binary(std::vector<BYTE> bytes);
// A REG_BINARY value of a 32-bit little-endian word.
StoredValue Word(DWORD value);

// The eight values that saving the default settings leaves, and the same
// with some of them replaced.
StoredValues DefaultStoredValues();
StoredValues DefaultsWith(const StoredValues& changes);

// How test failures show a value: its type and bytes in hex.
void PrintTo(const StoredValue& value, std::ostream* out);
