#pragma once

// Result codes of every export and decoder operation (32-bit signed).
enum ResultCode : long {
    kResultOk = 0,
    kResultFailed = -1,          // failure, or the plug-in not yet initialised
    kResultNotProvided = -4,     // operation not provided by this decoder
    kResultNotAvi = -6,          // not an AVI file, or opening the image failed
    kResultPageOutOfRange = -9,
};
