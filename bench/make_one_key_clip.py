#!/usr/bin/env python3
"""A long clip with one key frame, from a short one: the key frame and the
delta frames of SOURCE (an ffmpeg AVI 1.0 clip of one video stream, coded
with a single key frame), the delta frames repeated in turn until FRAMES
frames, with an idx1 that flags frame 0 alone. ffmpeg's Cinepak encoder
takes about a second a frame at 1280x720: a 10 000-frame clip with one key
frame is made this way in seconds, and decodes frame by frame as one that
was encoded whole would (the pictures drift, the work is the same).

  make_one_key_clip.py SOURCE FRAMES OUT
"""
import struct
import sys


def chunks(data, start, end):
    at = start
    while at + 8 <= end:
        tag, size = struct.unpack_from("<4sI", data, at)
        yield tag, at, size
        at += 8 + size + (size & 1)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, frames, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = open(source, "rb").read()
    hdrl = movi = None
    for tag, at, size in chunks(data, 12, len(data)):
        if tag == b"LIST" and data[at + 8:at + 12] == b"hdrl":
            hdrl = bytearray(data[at:at + 8 + size])
        elif tag == b"LIST" and data[at + 8:at + 12] == b"movi":
            movi = (at + 12, at + 8 + size)
    if hdrl is None or movi is None:
        sys.exit("%s: no hdrl or movi list" % source)
    video = [data[at + 8:at + 8 + size] for tag, at, size in chunks(data, *movi) if tag == b"00dc"]
    if len(video) < 2:
        sys.exit("%s: fewer than two video frames" % source)
    # avih: dwFlags without AVIF_TRUSTCKTYPE, dwTotalFrames; strh: dwLength.
    avih = hdrl.find(b"avih")
    flags = struct.unpack_from("<I", hdrl, avih + 8 + 12)[0] & ~0x800
    struct.pack_into("<I", hdrl, avih + 8 + 12, flags)
    struct.pack_into("<I", hdrl, avih + 8 + 16, frames)
    strh = hdrl.find(b"strh")
    struct.pack_into("<I", hdrl, strh + 8 + 32, frames)
    with open(out, "wb") as f:
        f.write(b"RIFF\0\0\0\0AVI ")
        f.write(hdrl)
        movi_at = f.tell()
        f.write(b"LIST\0\0\0\0movi")
        index = []
        for n in range(frames):
            frame = video[0] if n == 0 else video[1 + (n - 1) % (len(video) - 1)]
            index.append(struct.pack("<4sIII", b"00dc", 0x10 if n == 0 else 0, f.tell() - movi_at - 8, len(frame)))
            f.write(b"00dc" + struct.pack("<I", len(frame)) + frame + b"\0" * (len(frame) & 1))
        movi_end = f.tell()
        f.write(b"idx1" + struct.pack("<I", 16 * frames))
        f.write(b"".join(index))
        end = f.tell()
        f.seek(4)
        f.write(struct.pack("<I", end - 8))
        f.seek(movi_at + 4)
        f.write(struct.pack("<I", movi_end - movi_at - 8))


if __name__ == "__main__":
    main()
