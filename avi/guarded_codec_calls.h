#pragma once

#include <windows.h>
#include <vfw.h>

// The AVIFile calls that run a codec, each under the structured exception
// guard, so that a faulting codec yields "no getter" or "no frame" instead of
// ending the host. `faulted` (optional) tells a fault from a plain refusal.
PGETFRAME GuardedGetFrameOpen(PAVISTREAM stream, bool* faulted);
BITMAPINFOHEADER* GuardedGetFrame(PGETFRAME getter, LONG position, bool* faulted);

// Copies `bytes` out of a getter's frame under the same guard: the frame's
// header may promise more than the getter's block holds. False on a fault.
bool GuardedCopy(void* to, const void* from, size_t bytes);
