/*
 * Compares the header's first and third words; the RIFF size between them is not checked.
 */
#include "riff/signature.h"

#include <string.h>

#include "riff/fourcc.h"

bool IsAviSignature(const uint8_t* data, uint32_t size)
{
    if (size < kSignatureBytes || !data)
        return false;
    uint32_t words[3];
    memcpy(words, data, sizeof words);
    return words[0] == kFourCCRiff && words[2] == kFourCCAvi;
}
