/*
 * Reads just enough of an H.264 stream to tell what a chunk's first picture is and where it falls
 * in display order, without decoding it. NalCursor splits a chunk into NAL units, Unescape turns
 * the front of a unit into plain payload, and the Read functions take fields from that payload bit
 * by bit. Parameter sets collect in the caller's H264Headers, so extradata and earlier chunks must
 * be read before slices that refer to their sets. The resulting H264Picture then goes to
 * H264OrderCounter, which carries state from picture to picture and so needs them in decoding
 * order.
 */
#include "riff/h264_frames.h"

#include "riff/bit_reader.h"

namespace {

constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSequenceSet = 7;
constexpr uint8_t kNalPictureSet = 8;
// Enough of a NAL unit for any header read here: a sequence parameter set
// with every scaling list is under 200 bytes up to frame_mbs_only_flag.
constexpr uint32_t kMaxHeaderBytes = 512;
constexpr uint32_t kMaxFrameNumBits = 16;   // log2_max_frame_num_minus4 is 0..12
constexpr uint32_t kMaxPocLsbBits = 16;

// One NAL unit of a chunk: its bytes, header byte first.
struct Nal {
    const uint8_t* data;
    uint32_t size;
};

// Steps through the NAL units of a chunk in either framing.
class NalCursor {
public:
    // With start codes the cursor moves at once past the first one, so bytes in front of it belong
    // to no unit. Without a start code at_ becomes size and the first Next() returns false.
    NalCursor(const uint8_t* data, uint32_t size, uint8_t length_bytes)
        : data_(data), size_(size), length_bytes_(length_bytes)
    {
        if (length_bytes_ == 0)
            at_ = StartCodeEnd(0);
    }

    // Where the unit Next() returns next begins, its start code or length
    // included.
    uint32_t UnitStart() const
    {
        if (length_bytes_ != 0)
            return at_;
        // at_ lies past a three-byte start code, so its start is three back, and one more zero in
        // front is counted as the four-byte form. For 00 00 00 01 67, at_ is 4, start is 1, and
        // the result is 0.
        uint32_t start = at_ >= 3 ? at_ - 3 : 0;
        return start > 0 && data_[start - 1] == 0 ? start - 1 : start;
    }

    // When this returns true the unit holds at least its header byte, which is why callers read
    // data[0] without a check of their own.
    bool Next(Nal* nal)
    {
        if (length_bytes_ != 0) {
            if (at_ + length_bytes_ > size_)
                return false;
            // The length is big-endian: with two length bytes, 01 02 gives 258.
            uint32_t length = 0;
            for (uint32_t i = 0; i < length_bytes_; ++i)
                length = length << 8 | data_[at_ + i];
            at_ += length_bytes_;
            if (length == 0 || length > size_ - at_)
                return false;
            *nal = Nal{data_ + at_, length};
            at_ += length;
            return true;
        }
        if (at_ >= size_)
            return false;
        uint32_t next = StartCodeEnd(at_);
        // The unit ends before the next start code's zeros.
        uint32_t end = next >= size_ ? size_ : next - 3;
        // Zeros before the next start code are its own leading zero or padding, as a NAL unit does
        // not end in a zero byte.
        while (end > at_ && data_[end - 1] == 0)
            --end;
        *nal = Nal{data_ + at_, end - at_};
        at_ = next;
        return nal->size > 0;
    }

private:
    // The offset just past the next 00 00 01 at or after `from`, or size.
    uint32_t StartCodeEnd(uint32_t from) const
    {
        for (uint32_t i = from; i + 3 <= size_; ++i)
            if (data_[i] == 0 && data_[i + 1] == 0 && data_[i + 2] == 1)
                return i + 3;
        return size_;
    }

    const uint8_t* data_;
    uint32_t size_;
    uint8_t length_bytes_;
    // With lengths, the offset of the next unit's length field; with start codes, that of the next
    // unit's header byte.
    uint32_t at_ = 0;
};

// The payload of a NAL unit's first bytes without its header byte and with
// the emulation prevention bytes (00 00 03) taken out.
uint32_t Unescape(const Nal& nal, uint8_t (&out)[kMaxHeaderBytes])
{
    // Counts zeros in the escaped input, not in the output. 00 00 03 01 comes out as 00 00 01, and
    // the count restarts at the dropped 03 so that the zeros before it cannot make a later 03 look
    // like an escape.
    uint32_t length = 0, zeros = 0;
    for (uint32_t i = 1; i < nal.size && length < kMaxHeaderBytes; ++i) {
        uint8_t b = nal.data[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out[length++] = b;
    }
    return length;
}

// Profiles whose sequence sets carry chroma format, bit depths and scaling lists after the id. A
// profile wrongly in or out of this list would shift all the fields read after that point.
bool HasChromaFormat(uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingList(BitReader& bits, uint32_t size)
{
    // Each entry is coded as a difference from the last one. Once next becomes 0 the rest of the
    // list has no bits in the stream, so reading on would eat the following fields: a first
    // difference of -8 gives (8 - 8 + 256) % 256 = 0, and the other entries read nothing.
    int32_t last = 8, next = 8;
    for (uint32_t j = 0; j < size && !bits.Exhausted(); ++j) {
        if (next != 0)
            next = (last + bits.SignedGolomb() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// ff_h264_decode_seq_parameter_set as far as frame_mbs_only_flag.
void ReadSequenceSet(const Nal& nal, H264Headers* headers)
{
    uint8_t payload[kMaxHeaderBytes];
    // Unescape fills payload while the constructor's arguments are evaluated, so the bytes are in
    // place before the first read.
    BitReader bits(payload, Unescape(nal, payload));
    uint32_t profile = bits.Bits(8);
    bits.Skip(16);                     // constraint flags, level
    uint32_t id = bits.UnsignedGolomb();
    if (id >= kMaxH264ParameterSets)
        return;
    H264SequenceSet set;
    if (HasChromaFormat(profile)) {
        uint32_t chroma_format = bits.UnsignedGolomb();
        if (chroma_format == 3)
            set.separate_colour_planes = bits.Bit() != 0;
        bits.UnsignedGolomb();         // bit depths
        bits.UnsignedGolomb();
        bits.Skip(1);
        if (bits.Bit()) {
            // 4:4:4 video has six 8x8 lists instead of two; the first six lists are 4x4 with 16
            // entries in either case.
            uint32_t lists = chroma_format != 3 ? 8 : 12;
            for (uint32_t i = 0; i < lists; ++i)
                if (bits.Bit())
                    SkipScalingList(bits, i < 6 ? 16 : 64);
        }
    }
    uint32_t frame_num_bits = bits.UnsignedGolomb() + 4;
    uint32_t poc_type = bits.UnsignedGolomb();
    if (poc_type == 0) {
        set.poc_lsb_bits = uint8_t(bits.UnsignedGolomb() + 4);
    } else if (poc_type == 1) {
        bits.Skip(1);
        bits.SignedGolomb();
        bits.SignedGolomb();
        uint32_t cycle = bits.UnsignedGolomb();
        // The limit of 256 and the Exhausted test keep a damaged count from running the loop for
        // long.
        for (uint32_t i = 0; i < cycle && i < 256 && !bits.Exhausted(); ++i)
            bits.SignedGolomb();
    }
    bits.UnsignedGolomb();             // max_num_ref_frames
    bits.Skip(1);                      // gaps_in_frame_num_value_allowed_flag
    bits.UnsignedGolomb();             // pic_width_in_mbs_minus1
    bits.UnsignedGolomb();             // pic_height_in_map_units_minus1
    set.frame_mbs_only = bits.Bit() != 0;
    // The set is built in a local and stored only after this check, so a truncated one leaves any
    // earlier set of the same id as it was.
    if (bits.Exhausted() || frame_num_bits > kMaxFrameNumBits || poc_type > 2 ||
        set.poc_lsb_bits > kMaxPocLsbBits)
        return;
    set.frame_num_bits = uint8_t(frame_num_bits);
    set.poc_type = uint8_t(poc_type);
    set.present = true;
    headers->sequence_sets[id] = set;
}

// ff_h264_decode_picture_parameter_set as far as
// bottom_field_pic_order_in_frame_present_flag.
void ReadPictureSet(const Nal& nal, H264Headers* headers)
{
    uint8_t payload[kMaxHeaderBytes];
    BitReader bits(payload, Unescape(nal, payload));
    uint32_t id = bits.UnsignedGolomb();
    uint32_t sequence_set = bits.UnsignedGolomb();
    bits.Skip(1);                      // entropy_coding_mode_flag
    bool bottom_field_poc = bits.Bit() != 0;
    if (bits.Exhausted() || id >= kMaxH264PictureSets || sequence_set >= kMaxH264ParameterSets)
        return;
    // The sequence set named here need not have arrived yet; ReadSlice looks it up when a slice
    // uses it.
    headers->picture_sets[id] = H264PictureSet{true, uint8_t(sequence_set), bottom_field_poc};
}

// The slice header (7.3.3) as far as delta_pic_order_cnt_bottom.
void ReadSlice(const Nal& nal, const H264Headers& headers, H264Picture* picture)
{
    uint8_t type = nal.data[0] & 0x1F;
    picture->reference = (nal.data[0] >> 5 & 3) != 0;
    uint8_t payload[kMaxHeaderBytes];
    BitReader bits(payload, Unescape(nal, payload));
    bits.UnsignedGolomb();             // first_mb_in_slice
    uint32_t slice_type = bits.UnsignedGolomb() % 5;
    uint32_t picture_set = bits.UnsignedGolomb();
    if (bits.Exhausted() || slice_type > 4 || picture_set >= kMaxH264PictureSets)
        return;
    // slice_type does not decide the type: an I-slice outside an IDR picture is reported as
    // kPredicted if it is a reference, else as kBidirectional. H264OrderCounter relies on kIntra
    // meaning IDR.
    picture->type = type == kNalIdrSlice ? PictureType::kIntra
                    : picture->reference ? PictureType::kPredicted
                                         : PictureType::kBidirectional;
    const H264PictureSet& pps = headers.picture_sets[picture_set];
    // The type is already set here, so a slice whose parameter sets are absent still counts as a
    // picture, only without its order fields.
    if (!pps.present || !headers.sequence_sets[pps.sequence_set].present)
        return;
    const H264SequenceSet& sps = headers.sequence_sets[pps.sequence_set];
    if (sps.separate_colour_planes)
        bits.Skip(2);
    picture->frame_num = bits.Bits(sps.frame_num_bits);
    // The field flag is in the stream only when frame_mbs_only is false, so the short circuit also
    // keeps the bit position right.
    if (!sps.frame_mbs_only && bits.Bit()) {
        picture->field = true;
        bits.Skip(1);                  // bottom_field_flag
    }
    if (type == kNalIdrSlice)
        bits.UnsignedGolomb();         // idr_pic_id
    picture->poc_type = sps.poc_type;
    if (sps.poc_type == 0) {
        picture->poc_lsb_bits = sps.poc_lsb_bits;
        picture->poc_lsb = bits.Bits(sps.poc_lsb_bits);
        if (pps.bottom_field_poc_present && !picture->field)
            picture->delta_poc_bottom = bits.SignedGolomb();
    }
    picture->frame_num_bits = sps.frame_num_bits;
    // One test after the last read covers all the fields above.
    picture->poc_known = !bits.Exhausted();
}

bool IsSlice(uint8_t type) { return type == kNalSlice || type == kNalIdrSlice; }

}  // namespace

bool ReadH264Extradata(const uint8_t* data, uint32_t size, H264Headers* headers)
{
    // Seven bytes are the smallest record: five fixed ones and two counts of zero. A first byte of
    // 1 tells it from start codes, which begin with 0.
    if (size >= 7 && data[0] == 1) {
        // avcC: version, profile, compatibility, level, 6 bits + length
        // size - 1, 3 bits + sequence set count, then each set behind a
        // 16-bit length, then the picture sets the same way.
        headers->nal_length_bytes = uint8_t((data[4] & 3) + 1);
        if (headers->nal_length_bytes == 3)
            return false;
        uint32_t at = 5;
        for (int kind = 0; kind < 2; ++kind) {
            if (at >= size)
                return false;
            uint32_t count = kind == 0 ? data[at] & 0x1F : data[at];
            ++at;
            for (uint32_t i = 0; i < count; ++i) {
                if (at + 2 > size)
                    return false;
                uint32_t length = uint32_t(data[at]) << 8 | data[at + 1];
                at += 2;
                if (length == 0 || length > size - at)
                    return false;
                Nal nal{data + at, length};
                if (kind == 0)
                    ReadSequenceSet(nal, headers);
                else
                    ReadPictureSet(nal, headers);
                at += length;
            }
        }
        return true;
    }
    H264Picture unused;
    // Run for its effect on headers: it stores the parameter sets it passes, and the picture is
    // dropped. Its result does not matter, since extradata normally has no slice.
    ReadH264Picture(data, size, headers, &unused);
    return size >= 4 && data[0] == 0 && data[1] == 0;
}

bool ReadH264Picture(const uint8_t* data, uint32_t size, H264Headers* headers, H264Picture* picture)
{
    NalCursor cursor(data, size, headers->nal_length_bytes);
    Nal nal;
    while (cursor.Next(&nal)) {
        uint8_t type = nal.data[0] & 0x1F;
        if (nal.data[0] & 0x80)        // forbidden_zero_bit
            return false;
        if (type == kNalSequenceSet)
            ReadSequenceSet(nal, headers);
        else if (type == kNalPictureSet)
            ReadPictureSet(nal, headers);
        else if (IsSlice(type)) {
            *picture = H264Picture();
            // Sets found earlier in this chunk are already in headers, so the slice is read
            // against them. The first slice settles the answer and later units are not looked at.
            ReadSlice(nal, *headers, picture);
            return picture->type != PictureType::kUnknown;
        }
    }
    return false;
}

uint32_t H264BytesBeforeSlice(const uint8_t* data, uint32_t size, uint8_t nal_length_bytes)
{
    NalCursor cursor(data, size, nal_length_bytes);
    Nal nal;
    // start must be taken before Next() moves the cursor on, so that the count stops short of the
    // slice's own start code or length.
    for (uint32_t start = cursor.UnitStart(); cursor.Next(&nal); start = cursor.UnitStart())
        if (IsSlice(nal.data[0] & 0x1F))
            return start;
    return size;
}

bool H264ChunkIsIdr(const uint8_t* data, uint32_t size, uint8_t nal_length_bytes)
{
    NalCursor cursor(data, size, nal_length_bytes);
    Nal nal;
    while (cursor.Next(&nal)) {
        uint8_t type = nal.data[0] & 0x1F;
        if (nal.data[0] & 0x80)
            return false;
        if (IsSlice(type))
            return type == kNalIdrSlice;
    }
    return false;
}

bool H264OrderCounter::Next(const H264Picture& picture, int64_t* count)
{
    if (!picture.poc_known || picture.poc_type == 1)
        return false;
    bool idr = picture.type == PictureType::kIntra;
    // Type 2 has output order equal to decoding order, so frame_num alone gives the count. With 4
    // bits, a step from 15 to 0 adds 16 to the offset, and a reference picture goes from 30 to 2 *
    // (16 + 0) = 32; a non-reference one takes the odd number below.
    if (picture.poc_type == 2) {
        if (idr)
            frame_num_offset_ = 0;
        else if (previous_frame_num_ > picture.frame_num)
            frame_num_offset_ += int64_t(1) << picture.frame_num_bits;
        previous_frame_num_ = picture.frame_num;
        int64_t base = 2 * (frame_num_offset_ + picture.frame_num);
        *count = idr ? 0 : picture.reference ? base : base - 1;
        return true;
    }
    if (idr) {
        previous_msb_ = 0;
        previous_lsb_ = 0;
    }
    // The stream sends only the low bits, so a jump of about half the range is taken as a wrap.
    // With 4 bits, 14 followed by 2 raises msb by 16 and gives 18; then 2 followed by 14 lowers it
    // again and gives 14.
    int64_t max_lsb = int64_t(1) << picture.poc_lsb_bits;
    int64_t lsb = picture.poc_lsb, previous = previous_lsb_;
    int64_t msb = previous_msb_;
    if (lsb < previous && previous - lsb >= max_lsb / 2)
        msb += max_lsb;
    else if (lsb > previous && lsb - previous > max_lsb / 2)
        msb -= max_lsb;
    int64_t top = msb + lsb;
    int64_t bottom = top + picture.delta_poc_bottom;
    *count = picture.field || bottom > top ? top : bottom;
    // Only reference pictures become the base for the next one, as the encoder predicts from
    // those; moving it for others would misplace wraps.
    if (picture.reference) {
        previous_msb_ = msb;
        previous_lsb_ = uint32_t(lsb);
    }
    return true;
}
