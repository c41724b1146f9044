/*
 * Cuts two names to a shared budget before formatting, since wsprintfA takes no buffer size.
 */
#include "settings/key_path.h"

#include <windows.h>

void BuildKeyPath(const char* vendor, const char* product, char (&key_path)[kKeyPathChars])
{
    char vendor_part[kKeyPathNameBudget + 1];
    char product_part[kKeyPathNameBudget + 1];
    lstrcpynA(vendor_part, vendor, kKeyPathNameBudget + 1);
    int product_budget = kKeyPathNameBudget - lstrlenA(vendor_part);
    // Once the vendor has used up the budget, the size is 1 and the product comes out empty.
    lstrcpynA(product_part, product, product_budget + 1);
    wsprintfA(key_path, "Software\\%s\\%s\\PlugIns\\CLIPDEC", vendor_part, product_part);
}
