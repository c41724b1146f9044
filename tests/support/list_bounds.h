#pragma once

// The lists of an AVI file as a strict reader of the tests' own finds
// them, to hold a walk's samples to them: every sample inside a movi list,
// and a sample a scan found inside the list that holds its chunk header
// (the movi list, or the 'rec ' list it stands in). Standard library only:
// the fuzz target builds it natively.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace list_bounds {

// The data of a list: [first, end).
struct Span {
    uint64_t first;
    uint64_t end;
};

struct Lists {
    // Every LIST 'movi' header inside the file's RIFF forms ('AVI ', then
    // the 'AVIX' forms that follow it), wherever it stands, with its data
    // up to its end (a size of 0: its form's end), never past its form.
    std::vector<Span> movi;
    // For each chunk header that a strict reading reaches, the list that
    // holds it. The reading takes each form's chunks in turn and, in each
    // movi list it meets, the chunks from the first: it enters the lists
    // inside (eight deep at most, as the walk does; a list cut off by the
    // file's end holds what the file holds of it) and stops at the first
    // chunk that is no chunk or runs past its list, past which it cannot
    // tell which list holds a header.
    std::vector<std::pair<uint64_t, Span>> held;
};

Lists Read(const uint8_t* file, uint64_t size);

// Empty when the chunk whose data is `size` bytes at `offset` lies, with
// its header, inside one of the movi lists, and where `strict` and the
// strict reading reached its header, inside the list that holds it;
// otherwise what it runs past.
std::string Outside(const Lists& lists, uint64_t offset, uint32_t size, bool strict);

}  // namespace list_bounds
