#pragma once

// The FourCCs that the test codec bad_codec.dll answers to, and what it does
// when a clip of that compression is decoded through it. Installed in-process
// (support/bad_codec_install.h), the codec is found only through the stream's
// fccHandler: a clip for it sets both strh fccHandler and biCompression to
// the FourCC (compared ignoring case). With fccHandler 0 and only
// biCompression set, AVIStreamGetFrameOpen returns null under Wine.

#include <cstdint>

namespace bad_codec {

constexpr uint32_t MakeCode(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// ICM_DECOMPRESS never returns: it sleeps in a loop, holding no lock.
constexpr uint32_t kHang = MakeCode('H', 'A', 'N', 'G');
// ICM_DECOMPRESS_QUERY never returns: a hang inside AVIStreamGetFrameOpen,
// which the plug-in calls on the host's thread.
constexpr uint32_t kHangOnOpen = MakeCode('H', 'O', 'P', 'N');
// ICM_DECOMPRESS writes through a null pointer: an access violation inside
// AVIStreamGetFrame.
constexpr uint32_t kFault = MakeCode('F', 'A', 'L', 'T');
// ICM_DECOMPRESS_QUERY writes through a null pointer: an access violation
// inside AVIStreamGetFrameOpen.
constexpr uint32_t kFaultOnOpen = MakeCode('F', 'O', 'P', 'N');
// Copies like kCopy, but writes through a null pointer for any frame whose
// first row (in storage order) holds a non-zero byte among its first 32
// pixels: with rows top first, frame 0 of the tests' writer decodes and every
// later frame faults inside AVIStreamGetFrame.
constexpr uint32_t kFaultAfterFirst = MakeCode('F', 'L', 'T', '1');
// ICM_DECOMPRESS marks a heap block's header as following a free block and
// frees it: the heap's free follows the bogus link and faults inside the
// heap's own code, under the heap's lock (then, where a heap catches that
// itself, it faults outside). Wine's 8-byte block header is assumed.
constexpr uint32_t kFaultInHeap = MakeCode('F', 'H', 'E', 'P');
// The same for any frame but frame 0, as kFaultAfterFirst picks them.
constexpr uint32_t kFaultInHeapAfterFirst = MakeCode('F', 'H', 'P', '1');
// ICM_DECOMPRESS takes the loader's lock and faults while holding it.
constexpr uint32_t kFaultUnderLoaderLock = MakeCode('F', 'L', 'D', 'R');
// ICM_DECOMPRESS never returns, allocating and freeing heap blocks without
// end: at the time limit it is most likely inside the heap, holding its lock.
constexpr uint32_t kHangAllocating = MakeCode('H', 'A', 'L', 'C');
// A working control: 24-bit input bits are copied to the 24-bit output.
constexpr uint32_t kCopy = MakeCode('C', 'O', 'P', 'Y');

}  // namespace bad_codec
