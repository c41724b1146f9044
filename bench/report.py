#!/usr/bin/env python3
"""Turns the benchmark's JSON lines into results/latest.md and latest.json."""
import json
import sys
import time

raw, matrix, rounds, cores, outdir = sys.argv[1:6]
rows = [json.loads(line) for line in open(raw) if line.startswith("{")]
pages = [r for r in rows if r["kind"] == "page"]
opens = [r for r in rows if r["kind"] == "open"]
stage = [r for r in rows if r["kind"] == "stage"]
memory = {r["side"]: r for r in rows if r["kind"] == "memory"}
limits = {r["codec"]: r for r in rows if r["kind"] == "limit"}
keyframes = [r for r in rows if r["kind"] in ("keyframe", "still")]
uncompressed = [r for r in rows if r["kind"] == "uncompressed"]
emptyruns = [r for r in rows if r["kind"] == "emptyrun"]
spans = [r for r in rows if r["kind"] == "span"]
truncated = [r for r in rows if r["kind"] == "truncated"]
cutindex = [r for r in rows if r["kind"] == "cutindex"]
late_stills = [r for r in rows if r["kind"] == "late_still"]
keytests = [r for r in rows if r["kind"] == "keytest"]
orders = [r for r in rows if r["kind"] == "orders"]


def verdict(ok):
    return "ok" if ok else "MISSED"


checks = []
md = ["# CLIPDEC benchmark", "",
      f"{time.strftime('%Y-%m-%d %H:%M')}, {cores} cores, matrix: {matrix}"
      + (" (representative subset; `bench/run.sh --full` runs every clip)" if matrix == "subset" else ""),
      f", {rounds} rounds of 20 pages a clip, plug-in and floors interleaved, medians.", "",
      "## Page decode (target: plug-in / (reopen floor + header read) <= 1.05)", "",
      "Every page reads the file's header bytes again, and the chunk headers of its run, before the platform's",
      "reader sees its view: the floor is the bare reopen sequence plus one read of the file's header by name,",
      "both timed in the same run.", "",
      "| clip | frame bytes | plug-in ms | reopen floor ms | header read ms | ratio | ratio to reopen alone "
      "| held-open floor ms | reopen / held-open | failures | |",
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in pages:
    ok = r["ratio_with_header"] <= 1.05 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['frame_bytes']} | {r['plugin_ms']:.3f} | {r['floor_ms']:.3f} | {r['header_ms']:.3f} "
              f"| {r['ratio_with_header']:.3f} | {r['ratio']:.3f} | {r['held_open_ms']:.3f} | {r['reopen_cost']:.1f} "
              f"| {r['failures']} | {verdict(ok)} |")
md += ["", "## Open + close (target: plug-in / (bare probe + snapshot + header read) <= 1.05)", "",
       "The settings snapshot (registry key and five values) and one read of the file's header by name",
       "are part of every open; each has its floor, timed in the same run. Beside them, the view's own",
       "cost: the file opened and walked and the view laid out, without the platform's reader.", "",
       "| clip | plug-in ms | probe floor ms | snapshot ms | header read ms | ratio | ratio to probe alone "
       "| view ms | failures | |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in opens:
    ordinary = "100000" not in r["clip"]
    ok = (not ordinary or r["ratio_with_snapshot_and_header"] <= 1.05) and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['plugin_ms']:.3f} | {r['floor_ms']:.3f} | {r['snapshot_ms']:.3f} | "
              f"{r['header_ms']:.3f} | {r['ratio_with_snapshot_and_header']:.3f} | {r['ratio']:.3f} | "
              f"{r['view_ms']:.3f} | {r['failures']} | {verdict(ok) if ordinary else 'long clip, no target'} |")
md += ["", "## A page decoded from its key frame (target: plug-in / bare sequence from the true key <= 1.05)", "",
       "The frame is the one before the next key frame (still: the still frame at 50 %). Beside it, the",
       "platform's own getter on the file's stream asked for the frame once, and how many times the plug-in is faster.", "",
       "| clip | frame | key | plug-in ms | floor ms | ratio | file stream's getter ms | getter / plug-in | failures | |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in keyframes:
    ok = r["ratio"] <= 1.05 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['frame']} | {r['key']} | {r['plugin_ms']:.3f} | {r['floor_ms']:.3f} | {r['ratio']:.3f} "
              f"| {r['file_stream_ms']:.3f} | {r['file_stream_ratio']:.1f} | {r['failures']} | {verdict(ok)} |")
md += ["", "## The still at 99 % of a clip of 10 000 frames with one key frame (reported)", "",
       "Cinepak, its delta frames repeated after the first 50: the page decodes 9 901 frames, within the",
       "page's time limit of 1.5 s, against the bare sequence from frame 0 and the file stream's getter.", "",
       "| clip | frame | plug-in ms | floor ms | ratio | file stream's getter ms | rounds | pages refused |",
       "|---|---:|---:|---:|---:|---:|---:|---:|"]
for r in late_stills:
    md.append(f"| {r['clip']} | {r['frame']} | {r['plugin_ms']:.1f} | {r['floor_ms']:.1f} | {r['ratio']:.3f} "
              f"| {r['file_stream_ms']:.1f} | {r['samples']} | {r['failures']} |")
md += ["", "## The key test a chunk (target: it agrees with every index)", "",
       "Every video chunk's own bits tested for a key frame, last to first as a page walks back, against a",
       "read of each chunk's first 12 bytes in the same order through the same file source; the keys found",
       "beside the index's (none: a clip without one).", "",
       "| clip | chunks | keys found | index's keys | disagreements | test us a chunk | 12-byte read us | ratio | |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in keytests:
    ok = r["disagreements"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['chunks']} | {r['keys']} | {r['index_keys']} | {r['disagreements']} "
              f"| {r['test_us']:.3f} | {r['floor_us']:.3f} | {r['ratio']:.2f} | {verdict(ok)} |")
md += ["", "## 12 pages in order against the same 12 in reverse (target: within 1.1 of each other)", "",
       "10 000 RLE8 frames at 320x240 whose index flags frame 0 alone and whose bits hold a whole picture",
       "every 100: each page decodes from the key frame nearest before it, whatever was asked before, so",
       "the two orders cost the same and no page in order costs more than its own key interval. Each",
       "round opens the clip afresh and takes both sweeps, the order going first by turns.", "",
       "| clip | rounds | in order ms | in reverse ms | ratio | worst page in order ms | worst page in reverse ms "
       "| failures | |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in orders:
    ok = 1 / 1.1 <= r["ratio"] <= 1.1 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['samples']} | {r['forward_ms']:.1f} | {r['reverse_ms']:.1f} | {r['ratio']:.3f} "
              f"| {r['worst_forward_page_ms']:.2f} | {r['worst_reverse_page_ms']:.2f} | {r['failures']} | {verdict(ok)} |")
md += ["", "## Uncompressed still at 99 % against 1 % (target: <= 1.1)", "",
       "3 000 frames at 160x120 whose index flags only frame 0: every uncompressed frame stands alone.", "",
       "| clip | at 1 % ms | at 99 % ms | ratio | failures | |", "|---|---:|---:|---:|---:|---|"]
for r in uncompressed:
    ok = r["ratio"] <= 1.1 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['at_1_ms']:.3f} | {r['at_99_ms']:.3f} | {r['ratio']:.3f} | {r['failures']} | {verdict(ok)} |")
md += ["", "## Frame 0 and 299 999 empty chunks, no index (target: no call over 1.6 s)", "",
       "| clip | open ms | worst open ms | page ms | worst page ms | failures | |", "|---|---:|---:|---:|---:|---:|---|"]
for r in emptyruns:
    ok = r["worst_open_ms"] < 1600 and r["worst_page_ms"] < 1600 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['open_ms']:.1f} | {r['worst_open_ms']:.1f} | {r['page_ms']:.1f} | "
              f"{r['worst_page_ms']:.1f} | {r['failures']} | {verdict(ok)} |")
md += ["", "## Pages over the whole of a big clip (target: every page decodes, no call over 1.6 s)", "",
       "OpenDML clips: frames are those of every RIFF; the platform's reader alone reads the first one only.", "",
       "| clip | GB | open ms | page ms | worst page ms | frames | last page's frame | failures | |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in spans:
    ok = r["failures"] == 0 and r["worst_page_ms"] < 1600 and r["open_ms"] < 1600
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['file_bytes'] / 1e9:.2f} | {r['open_ms']:.1f} | {r['page_ms']:.1f} | "
              f"{r['worst_page_ms']:.1f} | {r['frames']} | {r['last_page_frame']} | {r['failures']} | {verdict(ok)} |")
md += ["", "## A page of a download cut before its index (target: cut page / indexed page <= 1.05)", "",
       "140 000 uncompressed 64x56 chunks in one RIFF (sparse), whole with its idx1 and cut where idx1 began.",
       "The open of the cut clip scans every chunk header; its pages reuse what the open found, as the",
       "indexed clip's do. Opens and pages of the two in turns.", "",
       "| clip | GB | chunks | open indexed ms | open cut ms | open cut µs a chunk | page indexed ms "
       "| page cut ms | worst page cut ms | ratio | failures | |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in cutindex:
    ok = r["ratio"] <= 1.05 and r["failures"] == 0 and r["worst_page_cut_ms"] < 1600 and r["open_cut_ms"] < 1600
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['file_bytes'] / 1e9:.2f} | {r['chunks']} | {r['open_whole_ms']:.1f} | "
              f"{r['open_cut_ms']:.1f} | {r['open_cut_us_per_chunk']:.2f} | {r['page_whole_ms']:.2f} | "
              f"{r['page_cut_ms']:.2f} | {r['worst_page_cut_ms']:.2f} | {r['ratio']:.3f} | {r['failures']} | "
              f"{verdict(ok)} |")
md += ["", "## The still of a long clip cut short (a download without its index)", "",
       "Without an index a compressed page decodes from the nearest frame whose own bits stand alone.", "",
       "| clip | frames whole | frame at 10 % | result | ms | frame at 50 % | result | ms |",
       "|---|---:|---:|---:|---:|---:|---:|---:|"]
for r in truncated:
    md.append(f"| {r['clip']} | {r['frames']} | {r['frame_10']} | {r['result_10']} | {r['ms_10']:.1f} | "
              f"{r['frame_50']} | {r['result_50']} | {r['ms_50']:.1f} |")
md += ["", "## Staging a memory-only image (target: <= 1.2)", "",
       "| size | plug-in ms | one bare WriteFile ms | ratio | zol left | |", "|---|---:|---:|---:|---:|---|"]
for r in stage:
    ok = r["ratio"] <= 1.2 and r["failures"] == 0 and r["zol_left"] == 0
    checks.append(ok)
    md.append(f"| {r['megabytes']} MB | {r['plugin_ms']:.1f} | {r['floor_ms']:.1f} | {r['ratio']:.3f} | {r['zol_left']} | {verdict(ok)} |")
md += ["", "## Time limit (own child process per codec)", "", "| codec | open result | ms | target | |", "|---|---:|---:|---|---|"]
if "hang" in limits:
    r = limits["hang"]
    ok = r["result"] == -6 and 1500 <= r["ms"] <= 1650
    checks.append(ok)
    md.append(f"| hangs in decompress | {r['result']} | {r['ms']:.1f} | -6 within 1500-1650 ms | {verdict(ok)} |")
if "fault" in limits:
    r = limits["fault"]
    ok = r["result"] == -6 and r["ms"] < 50
    checks.append(ok)
    md.append(f"| faults in decompress | {r['result']} | {r['ms']:.1f} | -6 under 50 ms | {verdict(ok)} |")
mem = None
if "plugin" in memory and "floor" in memory:
    p, f = memory["plugin"], memory["floor"]
    frame = max(p["frame_bytes"], 1)
    extra = (p["above"] - f["above"]) / frame
    ok = p["result"] == 0 and extra <= 3
    checks.append(ok)
    mem = {"clip": p["clip"], "frame_bytes": frame, "plugin_peak_above_start": p["above"],
           "floor_peak_above_start": f["above"], "frames_above_floor": extra, "ok": ok}
    md += ["", "## Memory: one page (target: at most 3 frames above the floor's peak)", "",
           "| clip | frame bytes | plug-in peak above start | floor peak above start | frames above floor | |",
           "|---|---:|---:|---:|---:|---|",
           f"| {p['clip']} | {frame} | {p['above']} | {f['above']} | {extra:.2f} | {verdict(ok)} |"]
md += ["", f"All targets met: {'yes' if all(checks) else 'no'}", ""]
open(f"{outdir}/latest.md", "w").write("\n".join(md))
json.dump({"date": time.strftime("%Y-%m-%dT%H:%M:%S"), "cores": int(cores), "matrix": matrix, "rounds": int(rounds),
           "pages": pages, "open": opens, "keyframes": keyframes, "uncompressed": uncompressed, "emptyrun": emptyruns,
           "span": spans, "cutindex": cutindex, "truncated": truncated, "late_still": late_stills, "keytest": keytests, "orders": orders, "stage": stage, "limits": list(limits.values()), "memory": mem,
           "all_targets_met": all(checks)}, open(f"{outdir}/latest.json", "w"), indent=1)
print("\n".join(md))
