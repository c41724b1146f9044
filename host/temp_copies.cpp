/*
 * Counts the files matching zol*.tmp in the temporary folder; an unavailable folder path and a
 * search that finds nothing both give 0.
 */
#include "host/temp_copies.h"

#include <windows.h>

#include <string>

int CountTempCopies()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    std::string pattern = std::string(temp) + "zol*.tmp";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        ++count;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}
