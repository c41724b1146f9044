// Writes the fuzz target's seed clips made by the tests' own writer: every
// damaged shape the tests know, and small clips of the layouts the walk
// reads (sound, palette changes, key frames and empty chunks, 'rec '
// lists, idx1 from the movi list and from the file's start, OpenDML in two
// RIFFs, cut files), and bare key frames of each coding the key test reads
// (a "KEYF" header, see walk_fuzzer.cpp). tests/fuzz/make-seeds.sh runs it.
//   make_seeds OUTDIR   writes OUTDIR/writer_*.avi, OUTDIR/shape_*.avi and
//                       OUTDIR/bare_*.avi

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/cinepak_frames.h"
#include "support/damaged_shapes.h"
#include "support/msvideo1_8bit.h"
#include "support/rle8.h"
#include "support/riff_compose.h"

using riff_compose::Bytes;
using riff_compose::Find;
using riff_compose::Get32;
using riff_compose::Put32;
using test_avi::AudioStream;
using test_avi::ClipLayout;
using test_avi::FourCC;
using test_avi::VideoStream;

namespace {

// Seeds stay small: the fuzzer mutates every byte of them.
constexpr size_t kMaxSeedBytes = 12 * 1024;
constexpr uint32_t kAviifList = 0x01;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kOpenDmlDeltaFrame = 0x80000000;

VideoStream Tiny(int frames, int bit_count = 24) { return VideoStream(8, 4, bit_count, frames); }

AudioStream Pcm(int blocks, int bits = 16)
{
    AudioStream audio(blocks);
    audio.samples_per_block = 24;
    audio.bits_per_sample = bits;
    return audio;
}

// A compressed stream's chunks with key frames every third and an empty
// chunk (a repeated frame) among them.
VideoStream Compressed(int frames)
{
    VideoStream video = Tiny(frames);
    video.compression = FourCC("cvid");
    video.handler = FourCC("cvid");
    video.key_interval = 3;
    for (int i = 0; i < frames; ++i)
        video.chunks.push_back(i % 4 == 2 ? Bytes() : test_avi::FrameBits(video, i));
    return video;
}

VideoStream WithPaletteChanges(int frames)
{
    VideoStream video = Tiny(frames, 8);
    video.clr_used = 16;
    for (int f = 1; f < frames; f += 2)
        video.palette_changes.push_back({f, uint8_t(f), {uint8_t(f * 40), 0, 0, 0, 0, uint8_t(f * 20), 0, 0}, 0});
    return video;
}

struct IndexEntry {
    uint32_t id, flags, offset, size;
};

// The entries of a writer file's idx1.
std::vector<IndexEntry> Index1Of(const Bytes& file)
{
    std::vector<IndexEntry> entries;
    size_t idx1 = Find(file, "idx1");
    for (size_t at = idx1 + 8; idx1 != std::string::npos && at + 16 <= idx1 + 8 + Get32(file, idx1 + 4); at += 16)
        entries.push_back({Get32(file, at), Get32(file, at + 4), Get32(file, at + 8), Get32(file, at + 12)});
    return entries;
}

// A writer file whose idx1 counts offsets from the start of the file.
Bytes AbsoluteIndex1(Bytes file)
{
    size_t movi_type = Find(file, "movi");
    size_t idx1 = Find(file, "idx1");
    for (size_t at = idx1 + 8; at + 16 <= file.size(); at += 16)
        Put32(file, at + 8, Get32(file, at + 8) + uint32_t(movi_type));
    return file;
}

// Each frame with its sound block in a 'rec ' list, and a JUNK chunk in the
// first; idx1 lists the lists (AVIIF_LIST) and their chunks.
Bytes RecordLists(int frames)
{
    ClipLayout layout{Tiny(frames), Pcm(frames)};
    Bytes written = test_avi::WriteAvi(layout);
    const VideoStream& video = std::get<VideoStream>(layout.streams[0]);
    const AudioStream& audio = std::get<AudioStream>(layout.streams[1]);
    std::vector<Bytes> records;
    for (int i = 0; i < frames; ++i) {
        std::vector<Bytes> chunks = {riff_compose::Chunk("00db", test_avi::FrameBits(video, i)),
                                     riff_compose::Chunk("01wb", test_avi::AudioBlock(audio, i))};
        if (i == 0)
            chunks.push_back(riff_compose::Chunk("JUNK", Bytes(6)));
        records.push_back(riff_compose::List("rec ", chunks));
    }
    Bytes movi = riff_compose::List("movi", records);
    std::vector<riff_compose::IndexEntry> entries;
    for (size_t at = 12; at + 12 <= movi.size(); at += 8 + Get32(movi, at + 4)) {
        entries.push_back({riff_compose::Code("rec "), kAviifList, uint32_t(at - 8), Get32(movi, at + 4)});
        for (size_t c = at + 12; c < at + 8 + Get32(movi, at + 4); c += 8 + Get32(movi, c + 4) + (Get32(movi, c + 4) & 1))
            if (Get32(movi, c) != riff_compose::Code("JUNK"))
                entries.push_back({Get32(movi, c), kAviifKeyFrame, uint32_t(c - 8), Get32(movi, c + 4)});
    }
    return riff_compose::Riff({riff_compose::HeaderListOf(written), movi, riff_compose::Index1(entries)});
}

// A writer clip laid out as OpenDML in `riffs` RIFFs (the first 'AVI ' with
// idx1 over its own chunks, then 'AVIX'): each stream list gains an 'indx'
// super index, and each RIFF's movi list ends with an 'ix##' index of chunks
// a stream, offsets from the RIFF's start, delta frames flagged. Palette
// changes are listed in ix00 among the frames, as ffmpeg's muxer lists them.
Bytes OpenDml(const Bytes& written, int riffs)
{
    Bytes hdrl = riff_compose::HeaderListOf(written);
    size_t movi_type = Find(written, "movi");
    std::vector<IndexEntry> index = Index1Of(written);
    uint32_t streams = 0;
    for (size_t strl = Find(hdrl, "strl"); strl != std::string::npos; strl = Find(hdrl, "strl", int(++streams)))
        ;
    // indx at the end of each stream list, from the last list on so that
    // the offsets of those before it stay.
    uint32_t indx_bytes = 8 + 24 + 16 * uint32_t(riffs);
    for (uint32_t n = streams; n-- > 0;) {
        size_t strl = Find(hdrl, "strl", int(n)) - 8;
        Bytes indx(indx_bytes);
        std::memcpy(&indx[0], "indx", 4);
        Put32(indx, 4, indx_bytes - 8);
        indx[8] = 4;   // wLongsPerEntry
        indx[11] = 0;  // AVI_INDEX_OF_INDEXES
        Put32(indx, 12, uint32_t(riffs));
        Put32(indx, 16, 0);
        size_t end = strl + 8 + Get32(hdrl, strl + 4);
        hdrl.insert(hdrl.begin() + long(end), indx.begin(), indx.end());
        Put32(hdrl, strl + 4, Get32(hdrl, strl + 4) + indx_bytes);
        Put32(hdrl, 4, Get32(hdrl, 4) + indx_bytes);
    }

    Bytes file;
    // For each stream, its ix chunks: (offset of the header, size with it).
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> ix(streams);
    std::vector<uint32_t> stream_ids(streams);
    for (int r = 0; r < riffs; ++r) {
        size_t first = index.size() * size_t(r) / size_t(riffs), last = index.size() * size_t(r + 1) / size_t(riffs);
        uint64_t riff_start = file.size();
        Bytes body = r == 0 ? riff_compose::Join({{'A', 'V', 'I', ' '}, hdrl}) : Bytes{'A', 'V', 'I', 'X'};
        uint64_t at = riff_start + 8 + body.size() + 12;
        std::vector<Bytes> chunks;
        std::vector<Bytes> ix_bodies(streams);
        for (uint32_t n = 0; n < streams; ++n) {
            ix_bodies[n].assign(24, 0);
            ix_bodies[n][0] = 2;  // wLongsPerEntry
            ix_bodies[n][3] = 1;  // AVI_INDEX_OF_CHUNKS
            Put32(ix_bodies[n], 12, uint32_t(riff_start));
            Put32(ix_bodies[n], 16, uint32_t(riff_start >> 32));
        }
        for (size_t i = first; i < last; ++i) {
            const IndexEntry& e = index[i];
            Bytes chunk(written.begin() + long(movi_type + e.offset),
                        written.begin() + long(movi_type + e.offset + 8 + e.size + (e.size & 1)));
            uint32_t n = uint32_t(e.id >> 8 & 0xFF) - '0';
            bool palette = (e.id >> 16) == ('p' | 'c' << 8);
            if (!palette)
                stream_ids[n] = e.id;
            Bytes& body_n = ix_bodies[n];
            body_n.resize(body_n.size() + 8);
            Put32(body_n, body_n.size() - 8, uint32_t(at + 8 - riff_start));
            Put32(body_n, body_n.size() - 4, e.size | ((e.flags & kAviifKeyFrame) ? 0 : kOpenDmlDeltaFrame));
            at += chunk.size();
            chunks.push_back(chunk);
        }
        for (uint32_t n = 0; n < streams; ++n) {
            Put32(ix_bodies[n], 4, uint32_t((ix_bodies[n].size() - 24) / 8));
            Put32(ix_bodies[n], 8, stream_ids[n]);
            ix[n].push_back({at, uint32_t(8 + ix_bodies[n].size())});
            at += 8 + ix_bodies[n].size();
            chunks.push_back(riff_compose::Chunk(n ? "ix01" : "ix00", ix_bodies[n]));
        }
        Bytes movi = riff_compose::List("movi", chunks);
        body.insert(body.end(), movi.begin(), movi.end());
        if (r == 0) {
            // The first RIFF's chunks stand where the writer put them.
            std::vector<riff_compose::IndexEntry> own;
            for (size_t i = first; i < last; ++i)
                own.push_back({index[i].id, index[i].flags, index[i].offset, index[i].size});
            Bytes idx1 = riff_compose::Index1(own);
            body.insert(body.end(), idx1.begin(), idx1.end());
        }
        Bytes riff = riff_compose::ChunkWithSize("RIFF", uint32_t(body.size()), {});
        file.insert(file.end(), riff.begin(), riff.end());
        file.insert(file.end(), body.begin(), body.end());
    }
    for (uint32_t n = 0; n < streams; ++n) {
        size_t entries = Find(file, "indx", int(n)) + 8 + 24;
        Put32(file, entries - 24 + 8, stream_ids[n]);
        for (size_t r = 0; r < ix[n].size(); ++r) {
            Put32(file, entries + 16 * r, uint32_t(ix[n][r].first));
            Put32(file, entries + 16 * r + 4, uint32_t(ix[n][r].first >> 32));
            Put32(file, entries + 16 * r + 8, ix[n][r].second);
            Put32(file, entries + 16 * r + 12, (ix[n][r].second - 8 - 24) / 8);
        }
    }
    return file;
}

Bytes CutBy(Bytes file, size_t bytes)
{
    file.resize(file.size() > bytes ? file.size() - bytes : 0);
    return file;
}

struct Seed {
    std::string name;
    std::function<Bytes()> make;
};

std::string Slug(const char* name)
{
    std::string slug;
    for (const char* c = name; *c; ++c) {
        bool word = (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        char lower = *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
        if (word || (*c >= 'A' && *c <= 'Z'))
            slug += lower;
        else if (!slug.empty() && slug.back() != '_')
            slug += '_';
    }
    while (!slug.empty() && slug.back() == '_')
        slug.pop_back();
    return slug;
}

// A bare frame of a 16x8 picture: "KEYF", the coding's number in the
// fuzz target's list, the width and height less one, the frame.
Bytes BareFrame(uint8_t coding, const Bytes& frame)
{
    Bytes bare = {'K', 'E', 'Y', 'F', coding, 15, 7};
    bare.insert(bare.end(), frame.begin(), frame.end());
    return bare;
}

// 16x8 palette indexes, rows bottom first: bands of a few colours.
Bytes BandPicture()
{
    Bytes picture(16 * 8);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(1 + (i % 16 / 3 + i / 16) % 5);
    return picture;
}

// Cinepak key frames: one strip of V1 codes; two strips, the second
// carrying the first's codebooks, with flagged vectors and a partial update.
Bytes CinepakKeyFrame(bool two_strips)
{
    using namespace test_cinepak;
    Strip first;
    first.right = 16;
    first.bottom = two_strips ? 4 : 8;
    first.chunks = {FullCodebook(kV4Full, 4), FullCodebook(kV1Full, 4)};
    if (!two_strips) {
        first.chunks.push_back(V1Vectors({0, 1, 2, 3, 3, 2, 1, 0}));
        return Frame(0, 16, 8, {first});
    }
    first.chunks.push_back(Vectors({{0, 1, 2, 3}, {1}, {2}, {3, 2, 1, 0}}));
    Strip second = first;
    second.chunks = {PartialCodebook(kV1Partial, {5, 33}), Vectors({{5}, {33}, {0, 0, 1, 1}, {2}})};
    return Frame(0, 16, 8, {first, second});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    std::string out = std::string(argv[1]) + "/";
    auto write = [](const ClipLayout& clip) { return test_avi::WriteAvi(clip); };
    auto no_index = [](ClipLayout clip) {
        clip.write_index = false;
        return test_avi::WriteAvi(clip);
    };
    std::vector<Seed> seeds = {
        {"writer_video_pcm", [&] { return write({Tiny(6), Pcm(6)}); }},
        {"writer_pcm8_first_rgb16", [&] { return write({Pcm(4, 8), Tiny(4, 16)}); }},
        {"writer_compressed_keys_empty_chunks", [&] { return write({Compressed(9), Pcm(3)}); }},
        {"writer_palette_changes", [&] { return write({WithPaletteChanges(6)}); }},
        {"writer_no_index", [&] { return no_index({Compressed(6), Pcm(6)}); }},
        {"writer_idx1_absolute", [&] { return AbsoluteIndex1(write({Tiny(5), Pcm(5)})); }},
        {"writer_rec_lists", [] { return RecordLists(4); }},
        {"writer_cut_in_frame", [&] { return CutBy(no_index({Tiny(6), Pcm(6)}), 50); }},
        {"writer_opendml_two_riffs", [&] { return OpenDml(write({Compressed(8), Pcm(8)}), 2); }},
        {"writer_opendml_palette_changes", [&] { return OpenDml(write({WithPaletteChanges(6)}), 2); }},
        // A capture cut inside its second RIFF, before that RIFF's indexes.
        {"writer_opendml_cut_in_second_riff", [&] { return CutBy(OpenDml(write({Tiny(8), Pcm(8)}), 2), 120); }},
    };
    for (const damaged::Shape& shape : damaged::Shapes())
        seeds.push_back({"shape_" + Slug(shape.name), shape.make});
    seeds.push_back({"bare_cinepak_key", [] { return BareFrame(0, CinepakKeyFrame(false)); }});
    seeds.push_back({"bare_cinepak_two_strips_key", [] { return BareFrame(0, CinepakKeyFrame(true)); }});
    seeds.push_back({"bare_video1_8bit_key",
                     [] { return BareFrame(1, test_avi::EncodeVideo1Pal8(BandPicture(), nullptr, 16, 8)); }});
    // Video 1 at 16 bits: a fill, two colours, eight colours, a fill... for
    // the 4 x 2 blocks.
    seeds.push_back({"bare_video1_16bit_key", [] {
                         Bytes f;
                         for (int b = 0; b < 8; ++b) {
                             if (b % 3 == 0)
                                 f.insert(f.end(), {0x1F, 0x88});
                             else if (b % 3 == 1)
                                 f.insert(f.end(), {0x0F, 0x0F, 0xFF, 0x03, 0x00, 0x7C});
                             else
                                 f.insert(f.end(), {0xF0, 0x33, 0x00, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
                         }
                         return BareFrame(2, f);
                     }});
    seeds.push_back({"bare_rle8_key", [] { return BareFrame(3, test_avi::EncodeRle8(BandPicture(), nullptr, 16, 8)); }});
    // RLE4: each row a run of two colours and 6 pixels written out.
    seeds.push_back({"bare_rle4_key", [] {
                         Bytes f;
                         for (int row = 0; row < 8; ++row)
                             f.insert(f.end(), {10, uint8_t(0x12 + row), 0, 6, 0x34, 0x56, 0x78, 0, 0, 0});
                         f.back() = 1;
                         return BareFrame(4, f);
                     }});

    int written = 0;
    for (const Seed& seed : seeds) {
        Bytes bytes = seed.make();
        if (bytes.size() > kMaxSeedBytes)
            continue;
        if (!test_avi::WriteBytesToFile(bytes, out + seed.name + ".avi")) {
            fprintf(stderr, "make_seeds: cannot write %s%s.avi\n", out.c_str(), seed.name.c_str());
            return 1;
        }
        ++written;
    }
    printf("make_seeds: %d seeds in %s\n", written, out.c_str());
    return 0;
}
