/*
 * Turns the four-byte compression tag in a video stream's format into a VideoCodec, and answers
 * questions about the result. The tags sit in constant arrays, one per coding, which a single
 * table ties to their enumerators. A lookup walks that table once with tags compared as written
 * and, if nothing matched, once more with case folded. The later functions work on the enumerator
 * alone, so none of them sees the tag again. Nothing here changes at run time, and calls may come
 * in any order.
 */
#include "riff/video_codecs.h"

#include "riff/fourcc.h"
#include "riff/little_endian.h"

namespace {

// The size of a whole BITMAPINFOHEADER, the least a format must hold before its fields are read.
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
// Where biCompression starts: biSize, biWidth and biHeight take 4 bytes each, biPlanes and
// biBitCount 2 each, and 4 + 4 + 4 + 2 + 2 = 16.
constexpr uint32_t kBiCompressionOffset = 16;

// Taking the literal as an array of 5 makes the compiler refuse a tag that is not exactly four
// characters plus the terminator, so short tags must be padded with spaces, as "Y8  " and "dvc "
// are. It also lets a tag hold zero bytes: "\x04\0\0\0" is still an array of 5, where code that
// looked for the end of the string would stop after one character.
constexpr uint32_t Tag(const char (&code)[5]) { return MakeFourCC(code[0], code[1], code[2], code[3]); }

// The tags of each coding in the order ffmpeg's table lists them; BI_RGB
// and BI_BITFIELDS (rawvideo there) are the platform's uncompressed frames,
// and 'MJLS', which ffmpeg takes for JPEG-LS first, is left out.
constexpr uint32_t kH264Tags[] = {
    Tag("H264"), Tag("h264"), Tag("X264"), Tag("x264"), Tag("avc1"), Tag("DAVC"), Tag("SMV2"),
    Tag("VSSH"), Tag("Q264"), Tag("V264"), Tag("GAVC"), Tag("UMSV"), Tag("tshd"), Tag("INMC")
};

constexpr uint32_t kH263Tags[] = {
    Tag("H263"), Tag("X263"), Tag("T263"), Tag("L263"), Tag("VX1K"), Tag("ZyGo"), Tag("M263"),
    Tag("lsvm"), Tag("U263"), Tag("VSM4")
};

constexpr uint32_t kH263IntelTags[] = {
    Tag("I263")
};

// The spelling of a tag does not settle its coding: G264 belongs here and not with H.264, and DIV1
// is here while DIV2 to DIV6 are in the Microsoft MPEG-4 lists below. Two entries are binary
// values, not text, and are compared like the others.
constexpr uint32_t kMpeg4Tags[] = {
    Tag("FMP4"), Tag("DIVX"), Tag("DX50"), Tag("XVID"), Tag("MP4S"), Tag("M4S2"),
    Tag("\x04\0\0\0"), Tag("ZMP4"), Tag("DIV1"), Tag("BLZ0"), Tag("mp4v"), Tag("UMP4"),
    Tag("WV1F"), Tag("SEDG"), Tag("RMP4"), Tag("3IV2"), Tag("WAWV"), Tag("FFDS"), Tag("FVFW"),
    Tag("DCOD"), Tag("MVXM"), Tag("PM4V"), Tag("SMP4"), Tag("DXGM"), Tag("VIDM"), Tag("M4T3"),
    Tag("GEOX"), Tag("G264"), Tag("HDX4"), Tag("DM4V"), Tag("DMK2"), Tag("DYM4"), Tag("DIGI"),
    Tag("EPHV"), Tag("EM4A"), Tag("M4CC"), Tag("SN40"), Tag("VSPX"), Tag("ULDX"), Tag("GEOV"),
    Tag("SIPP"), Tag("SM4V"), Tag("XVIX"), Tag("DreX"), Tag("QMP4"), Tag("PLV1"), Tag("GLV4"),
    Tag("GMP4"), Tag("MNM4"), Tag("GTM4"), Tag("\x04\0\0\x10")
};

// DIV3, DIV4, DIV5 and DIV6 all mean this coding, while DIVX and DX50 mean kMpeg4. Moving a tag
// between these lists changes the codec reported for every file that carries it.
constexpr uint32_t kMsMpeg4v3Tags[] = {
    Tag("MP43"), Tag("DIV3"), Tag("MPG3"), Tag("DIV5"), Tag("DIV6"), Tag("DIV4"), Tag("DVX3"),
    Tag("AP41"), Tag("COL1"), Tag("COL0")
};

constexpr uint32_t kMsMpeg4v2Tags[] = {
    Tag("MP42"), Tag("DIV2")
};

// MPG4 stands for the first Microsoft variant, in spite of its name, and not for kMpeg4.
constexpr uint32_t kMsMpeg4v1Tags[] = {
    Tag("MPG4"), Tag("MP41")
};

constexpr uint32_t kWmv1Tags[] = {
    Tag("WMV1")
};

constexpr uint32_t kWmv2Tags[] = {
    Tag("WMV2"), Tag("GXVE")
};

constexpr uint32_t kDvTags[] = {
    Tag("dvsd"), Tag("dvhd"), Tag("dvh1"), Tag("dvsl"), Tag("dv25"), Tag("dv50"), Tag("cdvc"),
    Tag("CDVH"), Tag("CDV5"), Tag("dvc "), Tag("dvcs"), Tag("dvis"), Tag("pdvc"), Tag("SL25"),
    Tag("SLDV"), Tag("AVd1")
};

constexpr uint32_t kMpeg1Tags[] = {
    Tag("mpg1"), Tag("PIM1"), Tag("VCR2"), Tag("\x01\0\0\x10"), Tag("BW10"), Tag("XMPG")
};

constexpr uint32_t kMpeg2Tags[] = {
    Tag("mpg2"), Tag("MPEG"), Tag("PIM2"), Tag("\x02\0\0\x10"), Tag("DVR "), Tag("MMES"),
    Tag("LMP2"), Tag("slif"), Tag("EM2V"), Tag("M701"), Tag("M702"), Tag("M703"), Tag("M704"),
    Tag("M705"), Tag("mpgv")
};

constexpr uint32_t kMjpegTags[] = {
    Tag("MJPG"), Tag("MSC2"), Tag("LJPG"), Tag("dmb1"), Tag("mjpa"), Tag("JR24"), Tag("JPGL"),
    Tag("jpeg"), Tag("IJPG"), Tag("ACDV"), Tag("QIVG"), Tag("SLMJ"), Tag("CJPG"), Tag("IJLV"),
    Tag("MVJP"), Tag("AVI1"), Tag("AVI2"), Tag("MTSJ"), Tag("ZJPG"), Tag("MMJP")
};

constexpr uint32_t kHuffyuvTags[] = {
    Tag("HFYU")
};

constexpr uint32_t kFfvhuffTags[] = {
    Tag("FFVH")
};

// These are pixel layouts that have a FourCC of their own. Plain BI_RGB frames have none, so they
// end as kNone and not as kRawVideo.
constexpr uint32_t kRawVideoTags[] = {
    Tag("I420"), Tag("YUY2"), Tag("Y422"), Tag("V422"), Tag("YUNV"), Tag("UYNV"), Tag("UYNY"),
    Tag("uyv1"), Tag("2Vu1"), Tag("2vuy"), Tag("yuvs"), Tag("yuv2"), Tag("P422"), Tag("YV12"),
    Tag("YV16"), Tag("YV24"), Tag("UYVY"), Tag("VYUY"), Tag("IYUV"), Tag("Y800"), Tag("Y8  "),
    Tag("HDYC"), Tag("YVU9"), Tag("VDTZ"), Tag("Y411"), Tag("NV12"), Tag("NV21"), Tag("Y41B"),
    Tag("Y42B"), Tag("YUV9"), Tag("auv2"), Tag("YVYU"), Tag("YUYV"), Tag("I410"), Tag("I411"),
    Tag("I422"), Tag("I440"), Tag("I444"), Tag("J420"), Tag("J422"), Tag("J440"), Tag("J444"),
    Tag("YUVA"), Tag("I40A"), Tag("I42A"), Tag("RGB2"), Tag("RV15"), Tag("RV16"), Tag("RV24"),
    Tag("RV32"), Tag("RGBA"), Tag("AV32"), Tag("GREY"), Tag("I09L"), Tag("I09B"), Tag("I29L"),
    Tag("I29B"), Tag("I49L"), Tag("I49B"), Tag("I0AL"), Tag("I0AB"), Tag("I2AL"), Tag("I2AB"),
    Tag("I4AL"), Tag("I4AB"), Tag("I4FL"), Tag("I4FB"), Tag("I0CL"), Tag("I0CB"), Tag("I2CL"),
    Tag("I2CB"), Tag("I4CL"), Tag("I4CB"), Tag("I0FL"), Tag("I0FB")
};

constexpr uint32_t kIndeo3Tags[] = {
    Tag("IV31"), Tag("IV32")
};

constexpr uint32_t kIndeo4Tags[] = {
    Tag("IV41")
};

constexpr uint32_t kIndeo5Tags[] = {
    Tag("IV50")
};

constexpr uint32_t kVp3Tags[] = {
    Tag("VP31"), Tag("VP30")
};

constexpr uint32_t kVp8Tags[] = {
    Tag("VP80")
};

constexpr uint32_t kFfv1Tags[] = {
    Tag("FFV1")
};

// The two binary entries are the platform's BI_RLE8 (1) and BI_RLE4 (2), which a format gives as
// plain numbers in biCompression. Their neighbours BI_RGB (0) and BI_BITFIELDS (3) are in no list.
constexpr uint32_t kRleTags[] = {
    Tag("mrle"), Tag("\x01\0\0\0"), Tag("\x02\0\0\0")
};

// Both the upper-case and the lower-case forms are listed, so either is found in the first, exact
// pass; a mixed form such as "Cram" needs the second.
constexpr uint32_t kVideo1Tags[] = {
    Tag("MSVC"), Tag("msvc"), Tag("CRAM"), Tag("cram"), Tag("WHAM"), Tag("wham")
};

constexpr uint32_t kCinepakTags[] = {
    Tag("cvid")
};

constexpr uint32_t kLclMszhTags[] = {
    Tag("MSZH")
};

constexpr uint32_t kLclZlibTags[] = {
    Tag("ZLIB")
};

constexpr uint32_t kTsccTags[] = {
    Tag("tscc")
};

constexpr uint32_t kFrapsTags[] = {
    Tag("FPS1")
};

constexpr uint32_t kCamStudioTags[] = {
    Tag("CSCD")
};

constexpr uint32_t kZmbvTags[] = {
    Tag("ZMBV")
};

constexpr uint32_t kVmncTags[] = {
    Tag("VMnc")
};

constexpr uint32_t kPngTags[] = {
    Tag("MPNG"), Tag("PNG1"), Tag("png ")
};

constexpr uint32_t kLagarithTags[] = {
    Tag("LAGS")
};

constexpr uint32_t kUtVideoTags[] = {
    Tag("ULRA"), Tag("ULRG"), Tag("ULY0"), Tag("ULY2"), Tag("ULY4"), Tag("ULH0"), Tag("ULH2"),
    Tag("ULH4"), Tag("UQY0"), Tag("UQY2"), Tag("UQRA"), Tag("UQRG"), Tag("UMY2"), Tag("UMH2"),
    Tag("UMY4"), Tag("UMH4"), Tag("UMRA"), Tag("UMRG")
};

constexpr uint32_t kTscc2Tags[] = {
    Tag("TSC2")
};

constexpr uint32_t kCineformTags[] = {
    Tag("CFHD")
};

constexpr uint32_t kMagicYuvTags[] = {
    Tag("MAGY"), Tag("M8RG"), Tag("M8RA"), Tag("M8G0"), Tag("M8Y0"), Tag("M8Y2"), Tag("M8Y4"),
    Tag("M8YA"), Tag("M0RA"), Tag("M0RG"), Tag("M0G0"), Tag("M0Y0"), Tag("M0Y2"), Tag("M0Y4"),
    Tag("M2RA"), Tag("M2RG")
};

// Ties one coding to its tags. The row only points at an array above, and a pointer does not carry
// the array's length, hence the separate count.
struct CodecTags {
    VideoCodec codec;
    const uint32_t* tags;
    // Counted in tags, not bytes: kIndeo3Tags takes 8 bytes at 4 a tag, which gives 2.
    uint32_t count;
};

// Every enumerator except kNone has one row. The array is named three times in a row and the
// compiler does not check that the three agree: a count taken from a longer array would make the
// search read past the end of the shorter one. A new coding needs its enumerator, a tag array, a
// row here and a case in VideoCodecName, and also one in IsIntraOnly if its frames stand alone.
constexpr CodecTags kCodecTags[] = {
    {VideoCodec::kH264, kH264Tags, sizeof kH264Tags / sizeof kH264Tags[0]},
    {VideoCodec::kH263, kH263Tags, sizeof kH263Tags / sizeof kH263Tags[0]},
    {VideoCodec::kH263Intel, kH263IntelTags, sizeof kH263IntelTags / sizeof kH263IntelTags[0]},
    {VideoCodec::kMpeg4, kMpeg4Tags, sizeof kMpeg4Tags / sizeof kMpeg4Tags[0]},
    {VideoCodec::kMsMpeg4v3, kMsMpeg4v3Tags, sizeof kMsMpeg4v3Tags / sizeof kMsMpeg4v3Tags[0]},
    {VideoCodec::kMsMpeg4v2, kMsMpeg4v2Tags, sizeof kMsMpeg4v2Tags / sizeof kMsMpeg4v2Tags[0]},
    {VideoCodec::kMsMpeg4v1, kMsMpeg4v1Tags, sizeof kMsMpeg4v1Tags / sizeof kMsMpeg4v1Tags[0]},
    {VideoCodec::kWmv1, kWmv1Tags, sizeof kWmv1Tags / sizeof kWmv1Tags[0]},
    {VideoCodec::kWmv2, kWmv2Tags, sizeof kWmv2Tags / sizeof kWmv2Tags[0]},
    {VideoCodec::kDv, kDvTags, sizeof kDvTags / sizeof kDvTags[0]},
    {VideoCodec::kMpeg1, kMpeg1Tags, sizeof kMpeg1Tags / sizeof kMpeg1Tags[0]},
    {VideoCodec::kMpeg2, kMpeg2Tags, sizeof kMpeg2Tags / sizeof kMpeg2Tags[0]},
    {VideoCodec::kMjpeg, kMjpegTags, sizeof kMjpegTags / sizeof kMjpegTags[0]},
    {VideoCodec::kHuffyuv, kHuffyuvTags, sizeof kHuffyuvTags / sizeof kHuffyuvTags[0]},
    {VideoCodec::kFfvhuff, kFfvhuffTags, sizeof kFfvhuffTags / sizeof kFfvhuffTags[0]},
    {VideoCodec::kRawVideo, kRawVideoTags, sizeof kRawVideoTags / sizeof kRawVideoTags[0]},
    {VideoCodec::kIndeo3, kIndeo3Tags, sizeof kIndeo3Tags / sizeof kIndeo3Tags[0]},
    {VideoCodec::kIndeo4, kIndeo4Tags, sizeof kIndeo4Tags / sizeof kIndeo4Tags[0]},
    {VideoCodec::kIndeo5, kIndeo5Tags, sizeof kIndeo5Tags / sizeof kIndeo5Tags[0]},
    {VideoCodec::kVp3, kVp3Tags, sizeof kVp3Tags / sizeof kVp3Tags[0]},
    {VideoCodec::kVp8, kVp8Tags, sizeof kVp8Tags / sizeof kVp8Tags[0]},
    {VideoCodec::kFfv1, kFfv1Tags, sizeof kFfv1Tags / sizeof kFfv1Tags[0]},
    {VideoCodec::kRle, kRleTags, sizeof kRleTags / sizeof kRleTags[0]},
    {VideoCodec::kVideo1, kVideo1Tags, sizeof kVideo1Tags / sizeof kVideo1Tags[0]},
    {VideoCodec::kCinepak, kCinepakTags, sizeof kCinepakTags / sizeof kCinepakTags[0]},
    {VideoCodec::kLclMszh, kLclMszhTags, sizeof kLclMszhTags / sizeof kLclMszhTags[0]},
    {VideoCodec::kLclZlib, kLclZlibTags, sizeof kLclZlibTags / sizeof kLclZlibTags[0]},
    {VideoCodec::kTscc, kTsccTags, sizeof kTsccTags / sizeof kTsccTags[0]},
    {VideoCodec::kFraps, kFrapsTags, sizeof kFrapsTags / sizeof kFrapsTags[0]},
    {VideoCodec::kCamStudio, kCamStudioTags, sizeof kCamStudioTags / sizeof kCamStudioTags[0]},
    {VideoCodec::kZmbv, kZmbvTags, sizeof kZmbvTags / sizeof kZmbvTags[0]},
    {VideoCodec::kVmnc, kVmncTags, sizeof kVmncTags / sizeof kVmncTags[0]},
    {VideoCodec::kPng, kPngTags, sizeof kPngTags / sizeof kPngTags[0]},
    {VideoCodec::kLagarith, kLagarithTags, sizeof kLagarithTags / sizeof kLagarithTags[0]},
    {VideoCodec::kUtVideo, kUtVideoTags, sizeof kUtVideoTags / sizeof kUtVideoTags[0]},
    {VideoCodec::kTscc2, kTscc2Tags, sizeof kTscc2Tags / sizeof kTscc2Tags[0]},
    {VideoCodec::kCineform, kCineformTags, sizeof kCineformTags / sizeof kCineformTags[0]},
    {VideoCodec::kMagicYuv, kMagicYuvTags, sizeof kMagicYuvTags / sizeof kMagicYuvTags[0]},
};

// Searches the rows from the top and stops at the first tag that matches, so if two rows matched
// the same tag, the upper one would win.
VideoCodec FindTag(uint32_t tag, bool ignore_case)
{
    // The wanted tag is folded once here and the listed ones as they are compared. Both sides need
    // it, since some tags are listed only in lower case: "DVSD" finds "dvsd" because both become
    // "DVSD".
    uint32_t wanted = ignore_case ? UpperFourCC(tag) : tag;
    for (const CodecTags& row : kCodecTags)
        for (uint32_t i = 0; i < row.count; ++i)
            if ((ignore_case ? UpperFourCC(row.tags[i]) : row.tags[i]) == wanted)
                return row.codec;
    // Reached by tags that no row holds, BI_RGB's zero among them.
    return VideoCodec::kNone;
}

}  // namespace

VideoCodec VideoCodecOfTag(uint32_t tag)
{
    // The exact pass has to cover the whole table before case is ignored. With both tests in one
    // pass, a row near the top that matches only by folding would beat a lower row that holds the
    // tag exactly. For "xvid" the exact pass finds nothing, and the second matches "XVID" and
    // gives kMpeg4.
    VideoCodec exact = FindTag(tag, false);
    return exact != VideoCodec::kNone ? exact : FindTag(tag, true);
}

VideoCodec StreamVideoCodec(const uint8_t* format, uint32_t format_bytes)
{
    // Tests the length of the buffer and not the header's own biSize, which comes from the file.
    // With 39 bytes the answer is kNone and `format` is not touched; with 40 the read of bytes 16
    // to 19 below stays inside the buffer.
    if (format_bytes < kBitmapInfoHeaderBytes)
        return VideoCodec::kNone;
    return VideoCodecOfTag(Le32(format + kBiCompressionOffset));
}

// Works from a fixed list, without looking at the stream. A true answer means that a frame can be
// decoded without those before it, so a coding should be added only if that holds for all its
// streams.
bool IsIntraOnly(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::kMjpeg:
    case VideoCodec::kDv:
    case VideoCodec::kHuffyuv:
    case VideoCodec::kFfvhuff:
    case VideoCodec::kUtVideo:
    case VideoCodec::kMagicYuv:
    case VideoCodec::kLagarith:
    case VideoCodec::kLclZlib:
    case VideoCodec::kLclMszh:
    case VideoCodec::kFraps:
    case VideoCodec::kPng:
    case VideoCodec::kRawVideo:
        return true;
    // Everything unlisted, kNone included, is taken to depend on earlier frames. A new enumerator
    // therefore gets false until it is added above.
    default:
        return false;
    }
}

// The strings are literals, so the pointer stays valid for the life of the program and the caller
// must not free it. Several differ from the enumerator's name, such as "dvvideo" for kDv, "msrle"
// for kRle and "cfhd" for kCineform, so code that compares names has to use the strings given
// here.
const char* VideoCodecName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::kH264:
        return "h264";
    case VideoCodec::kH263:
        return "h263";
    case VideoCodec::kH263Intel:
        return "h263i";
    case VideoCodec::kMpeg4:
        return "mpeg4";
    case VideoCodec::kMsMpeg4v3:
        return "msmpeg4v3";
    case VideoCodec::kMsMpeg4v2:
        return "msmpeg4v2";
    case VideoCodec::kMsMpeg4v1:
        return "msmpeg4v1";
    case VideoCodec::kWmv1:
        return "wmv1";
    case VideoCodec::kWmv2:
        return "wmv2";
    case VideoCodec::kDv:
        return "dvvideo";
    case VideoCodec::kMpeg1:
        return "mpeg1video";
    case VideoCodec::kMpeg2:
        return "mpeg2video";
    case VideoCodec::kMjpeg:
        return "mjpeg";
    case VideoCodec::kHuffyuv:
        return "huffyuv";
    case VideoCodec::kFfvhuff:
        return "ffvhuff";
    case VideoCodec::kRawVideo:
        return "rawvideo";
    case VideoCodec::kIndeo3:
        return "indeo3";
    case VideoCodec::kIndeo4:
        return "indeo4";
    case VideoCodec::kIndeo5:
        return "indeo5";
    case VideoCodec::kVp3:
        return "vp3";
    case VideoCodec::kVp8:
        return "vp8";
    case VideoCodec::kFfv1:
        return "ffv1";
    case VideoCodec::kRle:
        return "msrle";
    case VideoCodec::kVideo1:
        return "msvideo1";
    case VideoCodec::kCinepak:
        return "cinepak";
    case VideoCodec::kLclMszh:
        return "mszh";
    case VideoCodec::kLclZlib:
        return "zlib";
    case VideoCodec::kTscc:
        return "tscc";
    case VideoCodec::kFraps:
        return "fraps";
    case VideoCodec::kCamStudio:
        return "camstudio";
    case VideoCodec::kZmbv:
        return "zmbv";
    case VideoCodec::kVmnc:
        return "vmnc";
    case VideoCodec::kPng:
        return "png";
    case VideoCodec::kLagarith:
        return "lagarith";
    case VideoCodec::kUtVideo:
        return "utvideo";
    case VideoCodec::kTscc2:
        return "tscc2";
    case VideoCodec::kCineform:
        return "cfhd";
    case VideoCodec::kMagicYuv:
        return "magicyuv";
    // Listed in place of a default label, so that a compiler which warns about unhandled
    // enumerators can point out a coding that has no name yet.
    case VideoCodec::kNone:
        break;
    }
    // Serves kNone and also any value outside the enumerators, which keeps the result from ever
    // being null.
    return "none";
}
