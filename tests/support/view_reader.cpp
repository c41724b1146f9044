/*
 * Reads a whole view into memory and checks its layout while collecting what it holds. The walk
 * goes through the RIFF header, avih, each strl up to the end of hdrl, and then movi, whose end
 * must be where idx1 begins. The chunks in movi are reached through the index entries, not one
 * after another.
 */
#include "support/view_reader.h"

#include <gtest/gtest.h>

#include "support/riff_compose.h"

using riff_compose::Bytes;
using riff_compose::Code;
using riff_compose::Get32;

ParsedView ParseView(const CanonicalView& view, ByteSource& file)
{
    ParsedView parsed;
    Bytes bytes(view.Size());
    EXPECT_EQ(view.Read(0, bytes.data(), view.Size(), file), view.Size());
    EXPECT_LT(bytes.size(), 0x80000000u);
    // Room for the 32 bytes before avih's data, the 56 of the data and a list header of 12.
    // Expectations do not stop the function, so a view too short for the fixed reads below has to
    // return here.
    if (bytes.size() < 32 + 56 + 12) {
        ADD_FAILURE() << "a view of " << bytes.size() << " bytes";
        return parsed;
    }
    EXPECT_EQ(Get32(bytes, 0), Code("RIFF"));
    EXPECT_EQ(Get32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(Get32(bytes, 8), Code("AVI "));
    EXPECT_EQ(Get32(bytes, 12), Code("LIST"));
    // The list's content starts at 20: a size of 68, the type and avih alone, ends at 88, where
    // the strl loop would find nothing to do.
    uint32_t hdrl_end = 20 + Get32(bytes, 16);
    EXPECT_EQ(Get32(bytes, 20), Code("hdrl"));
    EXPECT_EQ(Get32(bytes, 24), Code("avih"));
    EXPECT_EQ(Get32(bytes, 28), 56u);
    parsed.avih_flags = Get32(bytes, 32 + 12);
    parsed.streams = Get32(bytes, 32 + 24);
    for (uint32_t at = 32 + 56; at < hdrl_end;) {
        EXPECT_EQ(Get32(bytes, at), Code("LIST"));
        EXPECT_EQ(Get32(bytes, at + 8), Code("strl"));
        uint32_t end = at + 8 + Get32(bytes, at + 4);
        // Starts after the strl type and steps over the pad byte of odd chunks.
        for (uint32_t c = at + 12; c < end; c += 8 + Get32(bytes, c + 4) + (Get32(bytes, c + 4) & 1)) {
            parsed.list_children.push_back(Get32(bytes, c));
            if (Get32(bytes, c) == Code("strh"))
                parsed.stream_headers.emplace_back(bytes.begin() + c + 8, bytes.begin() + c + 8 + 56);
            if (Get32(bytes, c) == Code("strf"))
                parsed.stream_formats.emplace_back(bytes.begin() + c + 8, bytes.begin() + c + 8 + Get32(bytes, c + 4));
        }
        at = end;
    }
    EXPECT_EQ(Get32(bytes, hdrl_end), Code("LIST"));
    EXPECT_EQ(Get32(bytes, hdrl_end + 8), Code("movi"));
    uint32_t movi_type = hdrl_end + 8;
    // A list's size counts from its type, so type plus size is the first byte after movi.
    uint32_t idx1 = movi_type + Get32(bytes, hdrl_end + 4);
    EXPECT_EQ(Get32(bytes, idx1), Code("idx1"));
    EXPECT_EQ(idx1 + 8 + Get32(bytes, idx1 + 4), bytes.size());
    for (uint32_t e = idx1 + 8; e + 16 <= bytes.size(); e += 16) {
        ViewEntry entry{Get32(bytes, e), Get32(bytes, e + 4), Get32(bytes, e + 8), Get32(bytes, e + 12), {}};
        // Offsets count from the movi type, as in riff_compose::EntriesOf.
        uint32_t chunk = movi_type + entry.offset;
        EXPECT_EQ(Get32(bytes, chunk), entry.id) << "chunk header id at " << chunk;
        EXPECT_EQ(Get32(bytes, chunk + 4), entry.size) << "chunk header size at " << chunk;
        entry.data.assign(bytes.begin() + chunk + 8, bytes.begin() + chunk + 8 + entry.size);
        parsed.entries.push_back(entry);
    }
    if (!parsed.entries.empty()) {
        EXPECT_EQ(parsed.entries[0].offset, 4u) << "the reader takes the index's base from the first entry";
    }
    return parsed;
}
