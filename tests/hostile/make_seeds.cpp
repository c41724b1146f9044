// Writes the valid seed clips and the hostile-header table with the tests'
// own AVI writer. Built natively (no Windows needed) by run_hostile.py.
//   make_seeds OUTDIR   writes OUTDIR/seed_*.avi and OUTDIR/header_*.avi

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/avi_writer.h"

using test_avi::AudioStream;
using test_avi::ClipLayout;
using test_avi::FourCC;
using test_avi::VideoStream;

namespace {

// Builds each test clip from a table of named layouts, writes it to OUTDIR as an AVI, and then
// adds a few files made directly from bytes. A row pairs a file name with a function; main calls
// the function only when it writes that row. Header rows start from a well-formed stream or clip
// and change one or two fields, so a failure on such a file points at the field in its name.
// Successful writes are added up, and the total decides the exit code.
struct Case {
    // Without folder or extension, which main adds. It must be unique: two rows of one name would
    // be written to the same path.
    const char* name;
    std::function<ClipLayout()> make;
};

// The layout comes back by value, so a row can still change its main header or its index switch
// before returning it, as the avih rows do.
ClipLayout Video(VideoStream v) { return ClipLayout{v}; }

// A new stream on every call, so one row's edit cannot reach another row.
VideoStream Pal8() { return VideoStream(32, 16, 8, 8); }
VideoStream Rgb24() { return VideoStream(32, 24, 24, 12); }

// A template because each lambda has a type of its own. The edit must take the stream by
// reference: by value it would change a copy, and the unedited clip would still be written and
// counted.
template <typename Edit>
ClipLayout Edited(VideoStream v, Edit edit)
{
    edit(v);
    // Made only after the edit, so that the layout receives the changed fields.
    return ClipLayout{v};
}

}  // namespace

// Returns 2 without OUTDIR, 0 when every file was written and 1 when any write failed.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string out = std::string(argv[1]) + "/";
    // The values sit on arithmetic edges. A colour count of 257 is one more than 8-bit pixels can
    // index; 0x40000000 entries of 4 bytes make 2^32, which is 0 in 32 bits; 0xFFFFFFF0 wraps once
    // 16 is added; INT32_MIN has no positive counterpart, so negating it overflows.
    std::vector<Case> cases = {
        {"seed_rgb24", [] { return Video(Rgb24()); }},
        {"seed_pal8", [] { return Video(Pal8()); }},
        {"seed_rgb16", [] { return Video(VideoStream(16, 8, 16, 5)); }},
        {"seed_audio_video", [] { return ClipLayout{AudioStream(3), VideoStream(24, 16, 24, 6)}; }},
        // The frame header written with hostile BITMAPINFOHEADER fields.
        {"header_pal8_clrused_257", [] { return Edited(Pal8(), [](auto& v) { v.format.clr_used = 257; }); }},
        {"header_pal8_clrused_40000000", [] { return Edited(Pal8(), [](auto& v) { v.format.clr_used = 0x40000000u; }); }},
        {"header_pal8_clrused_ffffffff", [] { return Edited(Pal8(), [](auto& v) { v.format.clr_used = 0xFFFFFFFFu; }); }},
        {"header_rgb24_clrused_ffffffff", [] { return Edited(Rgb24(), [](auto& v) { v.format.clr_used = 0xFFFFFFFFu; }); }},
        {"header_pal8_sizeimage_fffffff0", [] { return Edited(Pal8(), [](auto& v) { v.format.size_image = 0xFFFFFFF0u; }); }},
        {"header_rgb24_sizeimage_fffffff0", [] { return Edited(Rgb24(), [](auto& v) { v.format.size_image = 0xFFFFFFF0u; }); }},
        {"header_rgb24_bisize_0", [] { return Edited(Rgb24(), [](auto& v) { v.format.bi_size = 0; }); }},
        {"header_rgb24_bisize_ffffffff", [] { return Edited(Rgb24(), [](auto& v) { v.format.bi_size = 0xFFFFFFFFu; }); }},
        {"header_pal8_bisize_0", [] { return Edited(Pal8(), [](auto& v) { v.format.bi_size = 0; }); }},
        {"header_pal8_bisize_ffffffff", [] { return Edited(Pal8(), [](auto& v) { v.format.bi_size = 0xFFFFFFFFu; }); }},
        {"header_rgb24_bitcount_0", [] { return Edited(Rgb24(), [](auto& v) { v.format.bit_count = 0; }); }},
        {"header_rgb24_bitcount_255", [] { return Edited(Rgb24(), [](auto& v) { v.format.bit_count = 255; }); }},
        {"header_pal8_bitcount_0", [] { return Edited(Pal8(), [](auto& v) { v.format.bit_count = 0; }); }},
        {"header_pal8_bitcount_255", [] { return Edited(Pal8(), [](auto& v) { v.format.bit_count = 255; }); }},
        {"header_rgb24_width_0", [] { return Edited(Rgb24(), [](auto& v) { v.format.width = 0; }); }},
        {"header_rgb24_width_huge", [] { return Edited(Rgb24(), [](auto& v) { v.format.width = 0x7FFFFFFF; }); }},
        {"header_rgb24_height_0", [] { return Edited(Rgb24(), [](auto& v) { v.format.height = 0; }); }},
        {"header_rgb24_height_huge", [] { return Edited(Rgb24(), [](auto& v) { v.format.height = 0x7FFFFFFF; }); }},
        {"header_rgb24_height_most_negative", [] { return Edited(Rgb24(), [](auto& v) { v.format.height = INT32_MIN; }); }},
        {"header_rgb24_compression_unknown", [] { return Edited(Rgb24(), [](auto& v) { v.format.compression = FourCC("QQQQ"); }); }},
        // Absurd stream-header counts and rates.
        {"header_strh_length_0", [] { return Edited(Rgb24(), [](auto& v) { v.stream.length = 0; }); }},
        {"header_strh_length_huge", [] { return Edited(Rgb24(), [](auto& v) { v.stream.length = 0x7FFFFFFFu; }); }},
        {"header_strh_length_ffffffff", [] { return Edited(Rgb24(), [](auto& v) { v.stream.length = 0xFFFFFFFFu; }); }},
        {"header_strh_rate_0", [] { return Edited(Rgb24(), [](auto& v) { v.stream.rate = 0; }); }},
        {"header_strh_scale_0", [] { return Edited(Rgb24(), [](auto& v) { v.stream.scale = 0; }); }},
        {"header_strh_rate_scale_0", [] { return Edited(Rgb24(), [](auto& v) { v.stream.rate = 0; v.stream.scale = 0; }); }},
        {"header_strh_rate_huge", [] { return Edited(Rgb24(), [](auto& v) { v.stream.rate = 0xFFFFFFFFu; v.stream.scale = 1; }); }},
        {"header_strh_start_huge", [] { return Edited(Rgb24(), [](auto& v) { v.stream.start = 0xFFFFFFF0u; }); }},
        {"header_strh_buffer_huge", [] { return Edited(Rgb24(), [](auto& v) { v.stream.suggested_buffer_size = 0xFFFFFFFFu; }); }},
        {"header_strh_type_auds", [] { return Edited(Rgb24(), [](auto& v) { v.stream.fcc_type = FourCC("auds"); }); }},
        {"header_strh_type_zero", [] { return Edited(Rgb24(), [](auto& v) { v.stream.fcc_type = 0; }); }},
        {"header_avih_streams_0", [] { auto c = Video(Rgb24()); c.main.streams = 0; return c; }},
        {"header_avih_streams_huge", [] { auto c = Video(Rgb24()); c.main.streams = 0xFFFFFFFFu; return c; }},
        {"header_avih_frames_huge", [] { auto c = Video(Rgb24()); c.main.total_frames = 0xFFFFFFFFu; return c; }},
        {"header_avih_size_huge", [] { auto c = Video(Rgb24()); c.main.width = 0xFFFFFFFFu; c.main.height = 0xFFFFFFFFu; return c; }},
        {"header_no_index", [] { auto c = Video(Rgb24()); c.write_index = false; return c; }},
        {"header_audio_only", [] { return ClipLayout{AudioStream(3)}; }},
        {"header_no_streams", [] { return ClipLayout{}; }},
    };
    int written = 0;
    // A failed write adds nothing and does not stop the loop, so the remaining files are still
    // tried.
    for (const Case& c : cases)
        written += test_avi::WriteAviFile(c.make(), out + c.name + ".avi");
    AudioStream audio(3);
    // A RIFF file of another form under an .avi name: only its content tells that it is no AVI.
    written += test_avi::WriteBytesToFile(test_avi::WriteWave(audio), out + "form_wave.avi");
    written += test_avi::WriteBytesToFile(test_avi::WriteRiff(FourCC("RMID"), 16), out + "form_rmid.avi");
    // The tiny files cut the 12-byte RIFF header short at 0, 1 and 4 bytes; the last one has it
    // whole.
    written += test_avi::WriteBytesToFile({}, out + "tiny_zero_length.avi");
    written += test_avi::WriteBytesToFile({'R'}, out + "tiny_one_byte.avi");
    written += test_avi::WriteBytesToFile({'R', 'I', 'F', 'F'}, out + "tiny_riff_only.avi");
    // The stated size 4 covers just the form type, so 8 + 4 matches the file's 12 bytes: a
    // consistent header with no chunks behind it.
    written += test_avi::WriteBytesToFile({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, out + "tiny_riff_avi_header.avi");
    printf("%d files\n", written);
    // The 6 stands for the writes after the loop, two form_ and four tiny_ files. Another write
    // there must raise it, or a complete run returns 1; new table rows are counted by themselves.
    return written == int(cases.size()) + 6 ? 0 : 1;
}
