#pragma once

// A RIFF reader of the fuzz target's own for the canonical view, written
// from the AVI layout and not from riff/'s code: it reads the view's bytes
// as a strict reader would and says what the view holds, or why it is no
// clip the platform's reader can take.

#include <cstdint>
#include <string>
#include <vector>

namespace view_reader {

// One idx1 entry with the chunk it points at, as offsets into the view.
struct Entry {
    uint32_t id;
    uint32_t flags;
    uint32_t size;
    uint32_t chunk;   // the chunk's header
};

struct ReadView {
    uint32_t streams = 0;                 // avih dwStreams
    std::vector<uint32_t> lengths;        // each strl's strh dwLength
    std::vector<uint32_t> sample_sizes;   // and dwSampleSize
    std::vector<Entry> entries;
};

// Reads the whole view: RIFF 'AVI ' whose stated size is the view's; inside
// it LIST 'hdrl' (avih, then one LIST 'strl' of strh and strf a stream),
// LIST 'movi' and idx1, in that order, each inside its parent's stated size;
// movi a row of chunks that ends exactly at the list's end; every idx1 entry
// pointing, from the 'movi' type, at the header of one of those chunks with
// the entry's id and size, the first one at offset 4. Empty `*fault` when
// all holds, else what did not.
ReadView Read(const std::vector<uint8_t>& view, std::string* fault);

}  // namespace view_reader
