#pragma once

#include <stdint.h>

constexpr uint32_t kSignatureBytes = 12;
// How much of the image the signature test asks the loader for.
constexpr uint32_t kSignatureRequestBytes = 32;

// True when the image starts with a RIFF header of form type "AVI ". An image
// shorter than the header is not an AVI, and nothing past `size` is read.
bool IsAviSignature(const uint8_t* data, uint32_t size);

// The byte count to ask the loader for: `wanted`, but never past the image.
constexpr uint32_t LoaderRequest(uint32_t wanted, uint32_t size) { return wanted < size ? wanted : size; }
