// The checks a page makes of the file against what the open walked: the
// chunk headers in front of a run of samples, and the extent of the header
// bytes in front of the movi list. Byte buffers in, answers out.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "riff/chunk_check.h"
#include "riff/clip_structure.h"
#include "riff/fourcc.h"
#include "support/riff_compose.h"

using riff_compose::Bytes;
using riff_compose::Chunk;
using riff_compose::Code;

namespace {

// Three chunks of stream 1 laid out from offset 0, and the stream's samples
// as a walk would have found them.
struct RunFile {
    Bytes bytes;
    ClipStream stream;
};

void MakeThreeChunks(RunFile& f)
{
    f.bytes = riff_compose::Join({Chunk("01dc", Bytes(10, 1)), Chunk("01dc", Bytes(0)), Chunk("01db", Bytes(7, 3))});
    f.stream.samples.Append(Sample{8, 10, MakeTwoCC('d', 'c'), kSampleKey, 0});
    f.stream.samples.Append(Sample{26, 0, MakeTwoCC('d', 'c'), kSampleDelta, 0});
    f.stream.samples.Append(Sample{34, 7, MakeTwoCC('d', 'b'), kSampleDelta, 0});
}

}  // namespace

TEST(ChunkCheck, SampleChunksMatchOnlyTheirOwnHeaders)
{
    struct Case {
        const char* name;
        void (*change)(RunFile& f);
        uint32_t stream_number, first, last;
        bool match;
    } cases[] = {
        {"as walked", [](RunFile&) {}, 1, 0, 2, true},
        {"a run inside them", [](RunFile&) {}, 1, 1, 2, true},
        {"stream 11's digits in capitals", [](RunFile& f) { f.bytes[27] = 'B'; }, 11, 2, 2, true},
        {"another stream's number", [](RunFile&) {}, 0, 0, 2, false},
        {"a size one byte larger", [](RunFile& f) { f.bytes[4] = 11; }, 1, 0, 2, false},
        {"another type", [](RunFile& f) { f.bytes[28] = 'w'; f.bytes[29] = 'b'; }, 1, 0, 2, false},
        {"a sample pointing into another chunk's data", [](RunFile& f) { f.stream.samples[2].offset = 30; }, 1,
         0, 2, false},
        {"a sample at the start of the file", [](RunFile& f) { f.stream.samples[0].offset = 4; }, 1, 0, 0, false},
        {"a header cut off by the end of the file", [](RunFile& f) { f.bytes.resize(30); }, 1, 2, 2, false},
        {"a run past the samples", [](RunFile&) {}, 1, 1, 3, false},
        {"a run that ends before it starts", [](RunFile&) {}, 1, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFile f;
        MakeThreeChunks(f);
        c.change(f);
        MemoryByteSource file(f.bytes.data(), f.bytes.size());
        EXPECT_EQ(SampleChunksMatch(file, f.stream, c.stream_number, c.first, c.last), c.match);
    }
}

TEST(ChunkCheck, HeadBytesEndAtTheFirstMoviListsType)
{
    Bytes hdrl = riff_compose::List("hdrl", {Chunk("avih", Bytes(56))});
    Bytes movi = riff_compose::List("movi", {Chunk("00dc", Bytes(4))});
    Bytes junk = Chunk("JUNK", Bytes(100));
    struct Case {
        const char* name;
        Bytes file;
        size_t end;
    } cases[] = {
        {"header list, movi", riff_compose::Riff({hdrl, movi}), 12 + hdrl.size() + 12},
        {"JUNK between", riff_compose::Riff({hdrl, junk, movi}), 12 + hdrl.size() + junk.size() + 12},
        {"no movi list", riff_compose::Riff({hdrl, junk}), 12 + hdrl.size() + junk.size()},
        // The walk looks for the movi list past such a chunk: all the bytes count.
        {"a size past the file", riff_compose::Riff({riff_compose::ChunkWithSize("JUNK", 1 << 20, {}), movi}),
         12 + 8 + movi.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSource file(c.file.data(), c.file.size());
        EXPECT_EQ(HeadBytes(file), c.end);
    }
    Bytes big = riff_compose::Riff({Chunk("JUNK", Bytes(kMaxHeadBytes + 100)), movi});
    MemoryByteSource file(big.data(), big.size());
    EXPECT_EQ(HeadBytes(file), kMaxHeadBytes) << "never more than kept";
}
