#pragma once

// A loaded module's export and import tables, read from its PE headers, and
// the Windows system modules that a module of the project may import.

#include <windows.h>

#include <set>
#include <string>
#include <vector>

std::vector<std::string> ExportedNames(HMODULE module);
// The imported modules' names in lower case.
std::vector<std::string> ImportedModules(HMODULE module);
const std::set<std::string>& WindowsSystemModules();
