#!/usr/bin/env python3
"""The hostile-input campaign.

Makes a corpus of hostile AVIs from valid seeds (the tests' own writer for the
seeds and the hostile-header table, ffmpeg for Cinepak and Video 1 seeds, byte
mutations here) and from shapes laid out here chunk by chunk (codec formats,
short and empty chunks, palette changes, long names), feeds every file to
the plug-in through hostile_host.exe (memory-only and by name) in batches of
child processes, re-runs a dead batch one file per process, and puts each
crash down to the plug-in or to the platform by running the same file through
bare_avifile.exe. Prints the result seen for every failure class.

  run_hostile.py --build BUILD [--set all|regression] [--out DIR] [--baseline RESULTS]

Exit status 1 when a target is missed: a host crash or hang (whether the bare
program shares it or not: the plug-in is the gate between a file and the
platform's reader), an open result other than 0 or -6, a call longer than
1.65 s, a wrong decode result, or a temporary copy left behind (except after a
probe stopped at the time limit: a known limit, reported apart).

--baseline names the results.json of an earlier run (of an earlier build, say):
the report then counts the files that killed a host process then and now open
and show their frames, names the files that showed their frames then and no
longer do, and every file that opened then must still open.
"""
import argparse
import collections
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Files that once failed, or whose handling the platform makes fragile: the
# regression set that ctest runs.
REGRESSION = [
    "header_pal8_clrused_257", "header_pal8_clrused_40000000", "header_pal8_clrused_ffffffff",
    "header_rgb24_clrused_ffffffff", "header_pal8_sizeimage_fffffff0", "header_rgb24_sizeimage_fffffff0",
    "header_rgb24_bisize_0", "header_rgb24_bisize_ffffffff", "header_pal8_bisize_0", "header_pal8_bisize_ffffffff",
    "header_rgb24_bitcount_0", "header_rgb24_bitcount_255", "header_pal8_bitcount_0", "header_pal8_bitcount_255",
    "header_rgb24_width_huge", "header_rgb24_height_most_negative", "header_strh_rate_scale_0",
    "header_strh_length_ffffffff", "header_avih_streams_0", "form_wave", "form_rmid", "tiny_zero_length",
    "tiny_one_byte", "tiny_riff_only", "tiny_riff_avi_header", "header_audio_only",
    # One of each shape made by ffmpeg or laid out here.
    "seed_cinepak_audio", "codec_format__cinepak__width_-1", "short_chunk__rgb24__every_chunk_empty_buffer_0",
    "empty_run__cinepak__300000_empty_dc_trustcktype", "rle_no_palette__rle8__clrused_0",
    "strf_short__cinepak__20_bytes", "palette_change__pal8__16_changes",
]
# And these by a long name (long_name() below).
REGRESSION_LONG_NAMES = ["seed_cinepak_audio"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def chunks(data, start, end, depth=0):
    """(offset, id, size) of every chunk between start and end, lists descended."""
    out = []
    pos = start
    while pos + 8 <= end:
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        out.append((pos, cid, size))
        if cid in (b"RIFF", b"LIST") and depth < 4:
            out += chunks(data, pos + 12, min(end, pos + 8 + size), depth + 1)
        pos += 8 + size + (size & 1)
    return out


def mutate(seed_name, data, rng, out):
    """Writes the mutations of one seed into out; returns their count."""
    made = 0

    def emit(cls, detail, blob):
        nonlocal made
        with open(os.path.join(out, f"{cls}__{seed_name}__{detail}.avi"), "wb") as f:
            f.write(blob)
        made += 1

    tree = chunks(data, 0, len(data))
    # Truncations at every chunk boundary (its start, its data, its end) and at random points.
    cuts = set()
    for pos, cid, size in tree:
        for c in (pos, pos + 4, pos + 8, pos + 12, pos + 8 + size - 1, pos + 8 + size):
            if 0 < c < len(data):
                cuts.add(c)
    for c in sorted(cuts):
        emit("cut_boundary", f"{c}", data[:c])
    for _ in range(25):
        c = rng.randrange(1, len(data))
        emit("cut_random", f"{c}", data[:c])
    # Every 32-bit field of avih, strh, strf and the first idx1 entries; the
    # second stream's strh and strf are told from the first's by "s1_".
    seen = collections.Counter()
    for pos, cid, size in tree:
        name = cid.decode("latin-1").strip()
        if name not in ("avih", "strh", "strf", "idx1"):
            continue
        stream = f"s{seen[name]}_" if seen[name] else ""
        seen[name] += 1
        # The frame or wave header of strf, the first two idx1 entries.
        fields = min(size, {"idx1": 32, "strf": 40}.get(name, size)) // 4
        for i in range(fields):
            off = pos + 8 + 4 * i
            for tag, value in (("zero", 0), ("ones", 0xFFFFFFFF), ("sign", 0x80000000)):
                blob = bytearray(data)
                struct.pack_into("<I", blob, off, value)
                emit(f"field_{name}", f"{stream}{i}_{tag}", bytes(blob))
            blob = bytearray(data)
            blob[off + rng.randrange(4)] ^= 1 << rng.randrange(8)
            emit(f"field_{name}", f"{stream}{i}_flip", bytes(blob))
    # Chunk sizes that point past the end of the file, or say nothing.
    for pos, cid, size in tree:
        for tag, value in (("past_end", len(data) * 2), ("ones", 0xFFFFFFFF), ("zero", 0)):
            blob = bytearray(data)
            struct.pack_into("<I", blob, pos + 4, value)
            emit("chunk_size", f"{cid.decode('latin-1').strip() or 'x'}_{pos}_{tag}", bytes(blob))
    # Index entries pointing out of the file.
    for pos, cid, size in tree:
        if cid != b"idx1":
            continue
        entries = size // 16
        for e in range(min(entries, 4)):
            for tag, field, value in (("offset_out", 8, len(data) * 4), ("offset_ones", 8, 0xFFFFFFF0),
                                      ("size_out", 12, len(data) * 4), ("size_ones", 12, 0xFFFFFFFF)):
                blob = bytearray(data)
                struct.pack_into("<I", blob, pos + 8 + 16 * e + field, value)
                emit("index_out", f"{e}_{tag}", bytes(blob))
    # RIFF headers with other form types; LIST types renamed.
    for form in (b"AVIX", b"WAVE", b"avi ", b"\0\0\0\0"):
        emit("form_type", form.decode("latin-1").strip("\0") or "zero", data[:8] + form + data[12:])
    for pos, cid, size in tree:
        if cid == b"LIST":
            blob = bytearray(data)
            blob[pos + 8:pos + 12] = b"junk"
            emit("list_type", f"{pos}", bytes(blob))
    # Random bytes sprayed over the headers.
    header_end = next((p for p, c, s in tree if c == b"LIST" and data[p + 8:p + 12] == b"movi"), len(data))
    for k in range(15):
        blob = bytearray(data)
        for _ in range(rng.randrange(1, 9)):
            blob[rng.randrange(12, max(13, header_end))] = rng.randrange(256)
        emit("spray", f"{k}", bytes(blob))
    return made


# Seeds that native ffmpeg encodes with codecs the system has: Cinepak with a
# key frame every 12 frames, Video 1, each with and without a PCM track.
FFMPEG_SEEDS = {
    "cinepak": ["-c:v", "cinepak", "-g", "12"],
    "cinepak_audio": ["-c:v", "cinepak", "-g", "12", "-c:a", "pcm_s16le"],
    "msvc": ["-c:v", "msvideo1"],
    "msvc_audio": ["-c:v", "msvideo1", "-c:a", "pcm_s16le"],
}


def make_ffmpeg_seeds(corpus):
    for name, codec in FFMPEG_SEEDS.items():
        inputs = ["-f", "lavfi", "-i", "testsrc=size=48x32:rate=10"]
        if "-c:a" in codec:
            inputs += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025", "-t", "1.8"]
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + inputs + ["-frames:v", "18"] + codec +
                       ["-f", "avi", os.path.join(corpus, f"seed_{name}.avi")], check=True)


AVIF_HASINDEX = 0x10
AVIF_TRUSTCKTYPE = 0x800
AVIIF_KEYFRAME = 0x10
AVIIF_NOTIME = 0x100


def chunk(cid, data):
    return cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def riff_list(kind, children, cid=b"LIST"):
    body = kind + b"".join(children)
    return cid + struct.pack("<I", len(body)) + body


def bitmap_header(width, height, bits, compression=0, size_image=0, clr_used=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image, 0, 0, clr_used, 0)


def stream_header(kind, handler, length, buffer, rate=10, width=0, height=0):
    return struct.pack("<4s4sIHHIIIIIIII4h", kind, handler, 0, 0, 0, 0, 1, rate, 0, length, buffer, 0xFFFFFFFF, 0,
                       0, 0, width, height)


def compose_avi(streams, movi, flags=AVIF_HASINDEX, index=True, buffer=None):
    """A clip laid out chunk by chunk: streams are (strh, strf) pairs, movi the
    (chunk id, data, idx1 flags) of every chunk in file order."""
    frames = sum(1 for cid, _, _ in movi if cid[:2] == b"00" and cid[2:] in (b"db", b"dc"))
    largest = max((len(d) for _, d, _ in movi), default=0) if buffer is None else buffer
    strf = streams[0][1]
    width, height = struct.unpack_from("<ii", strf, 4) if len(strf) >= 12 else (0, 0)
    avih = struct.pack("<10I4I", 100000, 0, 0, flags, frames, 0, len(streams), largest, width & 0xFFFFFFFF,
                       abs(height), 0, 0, 0, 0)
    hdrl = riff_list(b"hdrl", [chunk(b"avih", avih)] +
                     [riff_list(b"strl", [chunk(b"strh", h), chunk(b"strf", f)]) for h, f in streams])
    body, entries, at = [], [], 4
    for cid, data, entry_flags in movi:
        entries.append(struct.pack("<4sIII", cid, entry_flags, at, len(data)))
        body.append(chunk(cid, data))
        at += len(body[-1])
    top = [hdrl, riff_list(b"movi", body)] + ([chunk(b"idx1", b"".join(entries))] if index else [])
    return riff_list(b"AVI ", top, b"RIFF")


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def frame_bits(width, height, bits, index):
    """An uncompressed frame whose bytes depend on its index."""
    row = stride(width, bits)
    return bytes((x * 7 + y * 13 + index * 29) & 0xFF for y in range(height) for x in range(row))


def palette(entries=256):
    return b"".join(bytes(((i * 3) & 0xFF, (i * 5) & 0xFF, (i * 11) & 0xFF, 0)) for i in range(entries))


def rle8(bits, width, height):
    """BI_RLE8 codes of an 8-bit frame: encoded runs, end of line, end of picture."""
    out = bytearray()
    row_bytes = stride(width, 8)
    for y in range(height):
        row = bits[y * row_bytes:y * row_bytes + width]
        x = 0
        while x < width:
            n = 1
            while x + n < width and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x]))
            x += n
        out += b"\0\0" if y < height - 1 else b"\0\1"
    return bytes(out)


def uncompressed_clip(width, height, bits, frames, chunks=None, buffer=None, strf=None, flags=AVIF_HASINDEX,
                      index=True):
    """A BI_RGB clip of 'db' chunks, all key frames; `chunks` replaces the frame bits."""
    strf = strf if strf is not None else bitmap_header(width, height, bits) + (palette() if bits == 8 else b"")
    if chunks is None:
        chunks = [frame_bits(width, height, bits, i) for i in range(frames)]
    size = stride(width, bits) * height
    strh = stream_header(b"vids", b"DIB ", len(chunks), size if buffer is None else buffer, width=width,
                         height=height)
    return compose_avi([(strh, strf)], [(b"00db", c, AVIIF_KEYFRAME) for c in chunks], flags=flags, index=index,
                       buffer=buffer)


def rle8_clip(width, height, frames, strf, palette_changes=0):
    """An RLE8 clip ('RLE ', biCompression 1) of 'dc' key frames; with
    palette_changes, a '00pc' chunk of 16 entries after each of the first frames."""
    movi = []
    for i in range(frames):
        movi.append((b"00dc", rle8(frame_bits(width, height, 8, i), width, height), AVIIF_KEYFRAME))
        if i < palette_changes:
            movi.append((b"00pc", palette_change(i), AVIIF_NOTIME))
    strh = stream_header(b"vids", b"RLE ", frames, max(len(d) for _, d, _ in movi), width=width, height=height)
    return compose_avi([(strh, strf)], movi)


def palette_change(i):
    """AVIPALCHANGE: first entry, entry count, flags, then the new entries."""
    first = (i * 16) & 0xFF
    return struct.pack("<BBH", first, 16, 0) + b"".join(bytes((i & 0xFF, k * 16, 255 - k * 16, 0)) for k in range(16))


def strf_of(data):
    """Offset of the first strf chunk of a file."""
    return next(p for p, c, s in chunks(data, 0, len(data)) if c == b"strf")


def first_chunk(data, cid):
    pos, _, size = next(t for t in chunks(data, 0, len(data)) if t[1] == cid)
    return data[pos + 8:pos + 8 + size]


def with_short_strf(data, keep):
    """The file with its first strf cut to `keep` bytes and a JUNK chunk in
    the bytes it gave up, so that every other chunk stays where it was."""
    pos = strf_of(data)
    size = struct.unpack_from("<I", data, pos + 4)[0]
    assert keep + 8 <= size
    blob = bytearray(data)
    struct.pack_into("<I", blob, pos + 4, keep)
    junk = pos + 8 + keep
    blob[junk:junk + 8] = b"JUNK" + struct.pack("<I", size - keep - 8)
    blob[junk + 8:pos + 8 + size] = bytes(size - keep - 8)
    return bytes(blob)


def make_shapes(corpus):
    """The shapes laid out here; returns their count."""
    made = 0

    def emit(name, blob):
        nonlocal made
        with open(os.path.join(corpus, name + ".avi"), "wb") as f:
            f.write(blob)
        made += 1

    seeds = {n: open(os.path.join(corpus, f"seed_{n}.avi"), "rb").read() for n in FFMPEG_SEEDS}
    # Codec formats that Wine's Cinepak codec overruns its heap on: a width of
    # -1 or 0, a biSize with one byte changed to claim far more than strf holds.
    for seed in ("cinepak", "cinepak_audio", "msvc"):
        data = seeds[seed]
        at = strf_of(data) + 8
        for tag, offset, value in (("width_-1", 4, 0xFFFFFFFF), ("width_0", 4, 0), ("bisize_01000028", 0, 0x01000028),
                                   ("bisize_000000a8", 0, 0xA8), ("bisize_00010028", 0, 0x00010028),
                                   ("bisize_00002828", 0, 0x2828)):
            blob = bytearray(data)
            struct.pack_into("<I", blob, at + offset, value)
            emit(f"codec_format__{seed}__{tag}", bytes(blob))
    # Uncompressed frames whose chunks hold less than their header promises.
    for bits in (24, 8):
        depth = f"rgb{bits}" if bits == 24 else "pal8"
        emit(f"short_chunk__{depth}_4000x4000__100_byte_chunks",
             uncompressed_clip(4000, 4000, bits, 6, chunks=[frame_bits(10, 10, bits, i)[:100] for i in range(6)]))
        emit(f"short_chunk__{depth}_4000x4000__100_byte_chunks_sizeimage_set",
             uncompressed_clip(4000, 4000, bits, 6, chunks=[frame_bits(10, 10, bits, i)[:100] for i in range(6)],
                               strf=bitmap_header(4000, 4000, bits, size_image=stride(4000, bits) * 4000) +
                               (palette() if bits == 8 else b"")))
        emit(f"short_chunk__{depth}__every_chunk_empty", uncompressed_clip(32, 24, bits, 12, chunks=[b""] * 12))
        emit(f"short_chunk__{depth}__every_chunk_empty_buffer_0",
             uncompressed_clip(32, 24, bits, 12, chunks=[b""] * 12, buffer=0))
    for at, cut in ((0, "half"), (5, "half"), (6, "half"), (11, "half"), (5, "one_byte"), (3, "half")):
        frames = [frame_bits(32, 24, 24, i) for i in range(12)]
        frames[at] = frames[at][:len(frames[at]) // 2 if cut == "half" else 1]
        emit(f"short_chunk__rgb24__frame_{at}_{cut}", uncompressed_clip(32, 24, 24, 12, chunks=frames))
    # Frame 0, then a long run of empty chunks and no index.
    cinepak = seeds["cinepak"]
    for count in (10000, 100000, 300000):
        for flags, tag in ((0, ""), (AVIF_TRUSTCKTYPE, "_trustcktype")):
            emit(f"empty_run__rgb24__{count}_empty_db{tag}",
                 uncompressed_clip(32, 24, 24, count + 1, chunks=[frame_bits(32, 24, 24, 0)] + [b""] * count,
                                   flags=flags, index=False))
            strh = stream_header(b"vids", b"cvid", count + 1, 2048, width=48, height=32)
            movi = [(b"00dc", first_chunk(cinepak, b"00dc"), AVIIF_KEYFRAME)] + [(b"00dc", b"", 0)] * count
            emit(f"empty_run__cinepak__{count}_empty_dc{tag}",
                 compose_avi([(strh, first_chunk(cinepak, b"strf"))], movi, flags=flags, index=False))
    # RLE8 without its colour table, and formats shorter than a BITMAPINFOHEADER.
    emit("rle_no_palette__rle8__clrused_0", rle8_clip(32, 24, 12, bitmap_header(32, 24, 8, compression=1)))
    emit("rle_no_palette__rle8__clrused_256",
         rle8_clip(32, 24, 12, bitmap_header(32, 24, 8, compression=1, clr_used=256)))
    for keep in (20, 24, 32):
        emit(f"strf_short__rgb24__{keep}_bytes",
             uncompressed_clip(32, 24, 24, 12, strf=bitmap_header(32, 24, 24)[:keep]))
        emit(f"strf_short__rle8__{keep}_bytes", rle8_clip(32, 24, 12, bitmap_header(32, 24, 8, compression=1)[:keep]))
        emit(f"strf_short__cinepak__{keep}_bytes", with_short_strf(cinepak, keep))
        emit(f"strf_short__cinepak_audio__{keep}_bytes", with_short_strf(seeds["cinepak_audio"], keep))
    # Palette changes listed in idx1: Wine's table of them overruns at the 16th.
    for count in (15, 16, 17, 40):
        movi = []
        for i in range(count + 1):
            movi.append((b"00db", frame_bits(32, 24, 8, i), AVIIF_KEYFRAME))
            if i < count:
                movi.append((b"00pc", palette_change(i), AVIIF_NOTIME))
        strh = stream_header(b"vids", b"DIB ", count + 1, 32 * 24, width=32, height=24)
        emit(f"palette_change__pal8__{count}_changes",
             compose_avi([(strh, bitmap_header(32, 24, 8) + palette())], movi))
    for count in (16, 40):
        emit(f"palette_change__rle8__{count}_changes",
             rle8_clip(32, 24, count + 1, bitmap_header(32, 24, 8, compression=1) + palette(), palette_changes=count))
    return made


# Files also opened by a name of 100+ characters with spaces, commas and
# brackets, as users' folders hold them.
LONG_NAME_SOURCES = [
    "seed_rgb24", "seed_pal8", "seed_audio_video", "seed_cinepak", "seed_cinepak_audio", "seed_msvc",
    "seed_msvc_audio", "header_no_index", "codec_format__cinepak__width_-1", "short_chunk__rgb24__frame_6_half",
    "palette_change__pal8__16_changes", "empty_run__rgb24__10000_empty_db",
]
LONG_NAME_TEXT = "Summer holiday, the lake house (camera 2) [edited, final copy] - evening by the water with everyone"


def long_name(source):
    return f"long_name__{source.replace('__', '-')}__{LONG_NAME_TEXT}"


def make_long_names(corpus, sources):
    for source in sources:
        shutil.copyfile(os.path.join(corpus, source + ".avi"), os.path.join(corpus, long_name(source) + ".avi"))
    # A cut download by such a name: the Cinepak clip with sound, half of it.
    data = open(os.path.join(corpus, "seed_cinepak_audio.avi"), "rb").read()
    with open(os.path.join(corpus, long_name("cut_half-cinepak_audio") + ".avi"), "wb") as f:
        f.write(data[:len(data) // 2])


def make_corpus(out, everything):
    corpus = os.path.join(out, "corpus")
    shutil.rmtree(corpus, ignore_errors=True)
    os.makedirs(corpus)
    tool = os.path.join(out, "make_seeds")
    subprocess.run(["g++", "-std=c++17", "-O1", "-I", os.path.join(ROOT, "tests"),
                    os.path.join(HERE, "make_seeds.cpp"), os.path.join(ROOT, "tests", "support", "avi_writer.cpp"),
                    "-o", tool], check=True)
    subprocess.run([tool, corpus], check=True, stdout=subprocess.DEVNULL)
    make_ffmpeg_seeds(corpus)
    make_shapes(corpus)
    make_long_names(corpus, LONG_NAME_SOURCES)
    if not everything:
        keep = set(REGRESSION) | {long_name(n) for n in REGRESSION_LONG_NAMES}
        for name in os.listdir(corpus):
            if name[:-4] not in keep:
                os.remove(os.path.join(corpus, name))
        return sorted(os.listdir(corpus))
    # The ffmpeg seeds draw from a sequence of their own, so that the writer's
    # seeds keep the mutations they always had.
    ffmpeg_seeds = [f"seed_{n}.avi" for n in sorted(FFMPEG_SEEDS)]
    writer_seeds = [n for n in sorted(os.listdir(corpus)) if n.startswith("seed_") and n not in ffmpeg_seeds]
    for seeds, rng in ((writer_seeds, random.Random(20240613)), (ffmpeg_seeds, random.Random(20251225))):
        for name in seeds:
            data = open(os.path.join(corpus, name), "rb").read()
            mutate(name[5:-4], data, rng, corpus)
    return sorted(os.listdir(corpus))


def run_host(build, corpus, names, timeout):
    """Results by (name, mode), and the file a dead process was on (or None)."""
    listing = os.path.join(corpus, "..", f"list-{os.getpid()}.txt")
    with open(listing, "w") as f:
        for n in names:
            f.write(windows_path(os.path.join(corpus, n)) + "\n")
    cmd = ["sh", os.path.join(ROOT, "scripts", "wine-run.sh"), os.path.join(build, "bin", "hostile_host.exe"),
           windows_path(listing)]
    results, current, fate = {}, None, "done"
    try:
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout)
        text = proc.stdout.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        text = (e.stdout or b"").decode("latin-1")
        fate = "hang"
    crash = None
    for line in text.splitlines():
        parts = line.split("\t")
        if parts[0] == "B":
            current = (os.path.basename(parts[1].replace("\\", "/")), parts[2])
        elif parts[0] == "R":
            key = (os.path.basename(parts[1].replace("\\", "/")), parts[2])
            results[key] = dict(p.split("=", 1) for p in parts[3:])
            current = None
        elif parts[0] == "CRASH":
            crash = parts[1]
    if "DONE" not in text and fate == "done":
        fate = "crash " + crash if crash else "died"
    return results, (current, fate) if current or fate != "done" else None


def bare(build, path):
    cmd = ["sh", os.path.join(ROOT, "scripts", "wine-run.sh"), os.path.join(build, "bin", "bare_avifile.exe"),
           windows_path(path)]
    try:
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=30)
        return "survives" if b"survived" in proc.stdout or b"no file" in proc.stdout else f"dies (exit {proc.returncode})"
    except subprocess.TimeoutExpired:
        return "hangs"


def shows_frames(r):
    return r is not None and r["open"] == "0" and all(d == "0" for d in r["decode"].split("/"))


def shown_files(names, results, deaths):
    """The files that open and show their frames in both modes."""
    return [n for n in names if n not in deaths and all(shows_frames(results.get((n, m))) for m in ("memory", "name"))]


def compare_with_baseline(path, names, results, deaths, failures):
    """Report lines on the files that an earlier run saw die, open or show."""
    with open(path) as f:
        before = json.load(f)
    earlier = {tuple(k.split("|")): r for k, r in before["results"].items()}
    shown_now = set(shown_files(names, results, deaths))
    shown_then = set(shown_files(names, earlier, before["deaths"]))
    died = [n for n in names if n in before["deaths"]]
    now_open = [n for n in died if n in shown_now]
    refused = [n for n in died if n not in deaths and n not in now_open]
    lost = [(f"{n} ({m})", shows_frames(r)) for (n, m), r in sorted(earlier.items())
            if n in names and r["open"] == "0" and (n in deaths or results.get((n, m), {}).get("open") != "0")]
    failures += [f"{k}: opened and showed its frames in the earlier run, does not open now" for k, shown in lost if shown]
    no_longer = sorted(shown_then - shown_now)
    return [f"files that show their frames in both modes: {len(shown_now)} now, {len(shown_then)} in the earlier run",
            f"of {len(died)} files that killed a host process in the earlier run: {len(now_open)} now open and "
            f"show their frames, {len(refused)} are refused or fail cleanly"] + \
        [f"  now shown: {n}" for n in now_open] + \
        [f"files that showed their frames in the earlier run and no longer do: {len(no_longer)}"] + \
        [f"  {n}: " + ", ".join(f"{m} open {results[(n, m)]['open']} decode {results[(n, m)]['decode']}"
                                for m in ("memory", "name") if (n, m) in results) for n in no_longer] + \
        [f"runs that opened in the earlier run and no longer open: {len(lost)}, "
         f"{sum(1 for _, shown in lost if not shown)} of them without showing a frame then"] + \
        [f"  {k}{'' if shown else ' (no frame shown then)'}" for k, shown in lost]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--set", choices=["all", "regression"], default="all")
    ap.add_argument("--out")
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--baseline")
    args = ap.parse_args()
    out = args.out or os.path.join(args.build, "hostile-" + args.set)
    os.makedirs(out, exist_ok=True)
    names = make_corpus(out, args.set == "all")
    corpus = os.path.join(out, "corpus")
    print(f"{len(names)} files", flush=True)

    results, deaths = {}, {}
    batches = [names[i:i + args.batch] for i in range(0, len(names), args.batch)]
    for batch in batches:
        got, dead = run_host(args.build, corpus, batch, timeout=30 + 10 * len(batch))
        results.update(got)
        if dead:
            # One file per process for the files this batch did not finish.
            for n in batch:
                if (n, "memory") in got and (n, "name") in got:
                    continue
                one, dead_one = run_host(args.build, corpus, [n], timeout=30)
                results.update(one)
                if dead_one:
                    deaths[n] = (dead_one[0][1] if dead_one[0] else "?", dead_one[1])

    failures = []
    known_limit = []
    deaths_by = collections.Counter()
    classes = collections.defaultdict(collections.Counter)
    for n in names:
        cls = n.split("__")[0] if "__" in n else n[:-4]
        if n in deaths:
            mode, fate = deaths[n]
            verdict = bare(args.build, os.path.join(corpus, n))
            who = "platform" if verdict != "survives" else "plug-in"
            classes[cls][f"host {fate.split()[0]} ({mode}); bare AVIFile {verdict}: {who}"] += 1
            deaths_by[who] += 1
            failures.append(f"{n}: host {fate} in {mode} mode, bare AVIFile {verdict}")
            continue
        for mode in ("memory", "name"):
            r = results.get((n, mode))
            if r is None:
                continue
            classes[cls][f"open {r['open']} decode {r['decode'] if r['open'] == '0' else '-'}"] += 1
            if r["open"] not in ("0", "-6"):
                failures.append(f"{n} ({mode}): open {r['open']}")
            if float(r["maxms"]) > 1650:
                failures.append(f"{n} ({mode}): a call took {r['maxms']} ms")
            if r["wrong"] != "0":
                failures.append(f"{n} ({mode}): {r['wrong']} wrong decode results {r['decode']}")
            if r["zol"] != "0":
                if float(r["maxms"]) >= 1500:
                    known_limit.append(f"{n} ({mode})")
                else:
                    failures.append(f"{n} ({mode}): {r['zol']} temporary copies left")

    lines = [f"{len(names)} hostile files, {len(results)} host runs, {len(deaths)} files killed a host process",
             f"host deaths put down to the plug-in: {deaths_by['plug-in']}",
             f"host deaths put down to the platform (the bare AVIFile program dies too): {deaths_by['platform']}",
             f"files that open and show their frames in both modes: {len(shown_files(names, results, deaths))}"]
    slow = sorted((k, r["maxms"]) for k, r in results.items() if float(r["maxms"]) > 1600)
    lines.append(f"runs with a call over 1.6 s: {len(slow)}")
    lines += [f"  {n} ({m}): {ms} ms" for (n, m), ms in slow]
    if args.baseline:
        lines += compare_with_baseline(args.baseline, names, results, deaths, failures)
    for cls in sorted(classes):
        seen = ", ".join(f"{k}: {v}" for k, v in classes[cls].most_common())
        lines.append(f"  {cls}: {seen}")
    if known_limit:
        lines.append(f"temporary copies left after a probe stopped at the time limit (known limit): {len(known_limit)}")
        lines += ["  " + k for k in known_limit[:20]]
    platform = [f"  {n}: {deaths[n][1]} ({deaths[n][0]})" for n in sorted(deaths)
                if not any(f.startswith(n + ":") for f in failures)]
    if platform:
        lines.append("platform faults (the bare AVIFile program dies or hangs on them too):")
        lines += platform
    lines.append(f"targets: {'met' if not failures else 'MISSED'}")
    lines += ["  " + f for f in failures]
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({"results": {f"{n}|{m}": r for (n, m), r in results.items()},
                   "deaths": {n: list(d) for n, d in deaths.items()}}, f, indent=0, sort_keys=True)
    report = "\n".join(lines)
    print(report)
    with open(os.path.join(out, "summary.txt"), "w") as f:
        f.write(report + "\n")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
