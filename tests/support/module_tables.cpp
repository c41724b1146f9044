/*
 * Walks the PE headers of a module already mapped into the process, taking its HMODULE as the base
 * address. Directory finds a table's entry in the optional header, and both readers add the
 * table's relative addresses to that base, which works for a loaded image but not for the raw
 * bytes of a file.
 */
#include "module_tables.h"

#include <cctype>

namespace {

// The 32-bit header layout is assumed; in a 64-bit module the directories stand further on.
const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

}  // namespace

// Expects a module that has an export directory. Functions exported by ordinal alone have no entry
// in the name table and do not appear.
std::vector<std::string> ExportedNames(HMODULE module)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_EXPORT_DIRECTORY* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> result;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        result.push_back(reinterpret_cast<const char*>(base + names[i]));
    return result;
}

std::vector<std::string> ImportedModules(HMODULE module)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_IMPORT_DESCRIPTOR* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        base + Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    std::vector<std::string> result;
    // The descriptor array carries no count; an entry whose Name is 0 ends it.
    for (; import->Name != 0; ++import) {
        std::string name = reinterpret_cast<const char*>(base + import->Name);
        // Lower case lets the names be looked up in WindowsSystemModules, whose entries are lower
        // case too. The cast is needed because tolower is undefined for negative char values.
        for (char& c : name)
            c = char(tolower(static_cast<unsigned char>(c)));
        result.push_back(name);
    }
    return result;
}

// bcrypt.dll (Windows Vista on) serves libavutil's random seed
// (random_seed.c, BCryptGenRandom), which its option parser reaches;
// msvfw32.dll the codec manager, whose decompressors the module keeps open.
const std::set<std::string>& WindowsSystemModules()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::set<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll", "avifil32.dll",
                                                 "comctl32.dll", "msvcrt.dll", "gdi32.dll",    "ntdll.dll",
                                                 "winmm.dll",    "bcrypt.dll",   "msvfw32.dll"};
    return system;
}
