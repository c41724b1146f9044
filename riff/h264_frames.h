#pragma once

#include <stdint.h>

#include "riff/picture_type.h"

// Peeks into H.264 chunks as AVI holds them: one access unit a chunk,
// Annex B byte stream (start codes), or NAL units each behind a 1, 2 or 4
// byte length where the stream's extradata is an avcC record. Only the
// parameter sets and the first slice header of a chunk are read, after
// ffmpeg's decoder (libavcodec/h264_ps.c, h264_slice.c) and the standard's
// picture order count (ITU-T H.264 8.2.1).

constexpr uint32_t kMaxH264ParameterSets = 32;   // seq_parameter_set_id is 0..31
constexpr uint32_t kMaxH264PictureSets = 256;    // pic_parameter_set_id is 0..255

struct H264SequenceSet {
    bool present = false;
    bool separate_colour_planes = false;
    bool frame_mbs_only = true;
    uint8_t frame_num_bits = 0;
    uint8_t poc_type = 0;
    uint8_t poc_lsb_bits = 0;
};

struct H264PictureSet {
    bool present = false;
    uint8_t sequence_set = 0;
    bool bottom_field_poc_present = false;
};

// The parameter sets seen so far and how NAL units are delimited.
struct H264Headers {
    uint8_t nal_length_bytes = 0;   // 0: Annex B start codes
    H264SequenceSet sequence_sets[kMaxH264ParameterSets];
    H264PictureSet picture_sets[kMaxH264PictureSets];
};

// Reads an avcC record (the stream's extradata in that form: its NAL
// length and parameter sets) or Annex B extradata into `headers`. False
// when the bytes are neither.
bool ReadH264Extradata(const uint8_t* data, uint32_t size, H264Headers* headers);

// The first picture of a chunk, from its first slice header.
struct H264Picture {
    PictureType type = PictureType::kUnknown;  // kIntra only for an IDR picture
    bool reference = false;                    // nal_ref_idc != 0
    bool field = false;                        // a field, not a frame
    bool poc_known = false;                    // poc_lsb and the rest below were read
    uint8_t poc_type = 0;
    uint32_t frame_num = 0;
    uint32_t frame_num_bits = 0;
    uint32_t poc_lsb = 0;
    uint32_t poc_lsb_bits = 0;
    int32_t delta_poc_bottom = 0;
};

// Reads the parameter sets of a chunk's `size` bytes into `headers` and
// its first slice header into `picture`. False when no slice is found.
bool ReadH264Picture(const uint8_t* data, uint32_t size, H264Headers* headers, H264Picture* picture);

// Where a chunk's first slice NAL unit begins (its start code or length):
// the bytes before it are the access unit delimiter, parameter sets and
// SEI. `size` when it holds no slice.
uint32_t H264BytesBeforeSlice(const uint8_t* data, uint32_t size, uint8_t nal_length_bytes);

// Whether the chunk begins an IDR access unit: its first slice is an IDR
// slice (NAL unit type 5). Parameter sets are not needed for that.
bool H264ChunkIsIdr(const uint8_t* data, uint32_t size, uint8_t nal_length_bytes);

// Picture order counts in decoding order within one IDR period (8.2.1.1
// for type 0; type 2 follows decoding order). Type 1 is not followed.
class H264OrderCounter {
public:
    // The count of `picture`, false when it cannot be told (type 1, a
    // header not read).
    bool Next(const H264Picture& picture, int64_t* count);

private:
    int64_t previous_msb_ = 0;
    uint32_t previous_lsb_ = 0;
    uint32_t previous_frame_num_ = 0;
    int64_t frame_num_offset_ = 0;
};
