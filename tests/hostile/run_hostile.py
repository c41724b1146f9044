#!/usr/bin/env python3
"""The hostile-input campaign.

Makes a corpus of hostile AVIs from valid seeds (the tests' own writer for the
seeds and the hostile-header table, byte mutations here), feeds every file to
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
and show their frames, and every file that opened then must still open.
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
]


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
    # Every 32-bit field of avih, strh, strf and the first idx1 entries.
    for pos, cid, size in tree:
        name = cid.decode("latin-1").strip()
        if name not in ("avih", "strh", "strf", "idx1"):
            continue
        # The frame or wave header of strf, the first two idx1 entries.
        fields = min(size, {"idx1": 32, "strf": 40}.get(name, size)) // 4
        for i in range(fields):
            off = pos + 8 + 4 * i
            for tag, value in (("zero", 0), ("ones", 0xFFFFFFFF), ("sign", 0x80000000)):
                blob = bytearray(data)
                struct.pack_into("<I", blob, off, value)
                emit(f"field_{name}", f"{i}_{tag}", bytes(blob))
            blob = bytearray(data)
            blob[off + rng.randrange(4)] ^= 1 << rng.randrange(8)
            emit(f"field_{name}", f"{i}_flip", bytes(blob))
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


def make_corpus(out, everything):
    corpus = os.path.join(out, "corpus")
    shutil.rmtree(corpus, ignore_errors=True)
    os.makedirs(corpus)
    tool = os.path.join(out, "make_seeds")
    subprocess.run(["g++", "-std=c++17", "-O1", "-I", os.path.join(ROOT, "tests"),
                    os.path.join(HERE, "make_seeds.cpp"), os.path.join(ROOT, "tests", "support", "avi_writer.cpp"),
                    "-o", tool], check=True)
    subprocess.run([tool, corpus], check=True, stdout=subprocess.DEVNULL)
    if not everything:
        for name in os.listdir(corpus):
            if name[:-4] not in REGRESSION:
                os.remove(os.path.join(corpus, name))
        return sorted(os.listdir(corpus))
    rng = random.Random(20240613)
    for name in sorted(os.listdir(corpus)):
        if name.startswith("seed_"):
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


def compare_with_baseline(path, names, results, deaths, failures):
    """Report lines on the files that an earlier run saw die or open."""
    with open(path) as f:
        before = json.load(f)
    earlier = {tuple(k.split("|")): r for k, r in before["results"].items()}
    died = [n for n in names if n in before["deaths"]]
    now_open = [n for n in died if n not in deaths
                and all(shows_frames(results.get((n, m))) for m in ("memory", "name"))]
    refused = [n for n in died if n not in deaths and n not in now_open]
    lost = [(f"{n} ({m})", shows_frames(r)) for (n, m), r in sorted(earlier.items())
            if n in names and r["open"] == "0" and (n in deaths or results.get((n, m), {}).get("open") != "0")]
    failures += [f"{k}: opened and showed its frames in the earlier run, does not open now" for k, shown in lost if shown]
    return [f"of {len(died)} files that killed a host process in the earlier run: {len(now_open)} now open and "
            f"show their frames, {len(refused)} are refused or fail cleanly",
            f"runs that opened in the earlier run and no longer open: {len(lost)}, "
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
             f"host deaths put down to the platform (the bare AVIFile program dies too): {deaths_by['platform']}"]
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
