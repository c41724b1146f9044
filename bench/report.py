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


def verdict(ok):
    return "ok" if ok else "MISSED"


checks = []
md = ["# CLIPDEC benchmark", "",
      f"{time.strftime('%Y-%m-%d %H:%M')}, {cores} cores, matrix: {matrix}"
      + (" (representative subset; `bench/run.sh --full` runs every clip)" if matrix == "subset" else ""),
      f", {rounds} rounds of 20 pages a clip, plug-in and floors interleaved, medians.", "",
      "## Page decode (target: plug-in / reopen floor <= 1.05)", "",
      "| clip | frame bytes | plug-in ms | reopen floor ms | ratio | held-open floor ms | reopen / held-open | failures | |",
      "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
for r in pages:
    ok = r["ratio"] <= 1.05 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['frame_bytes']} | {r['plugin_ms']:.3f} | {r['floor_ms']:.3f} | {r['ratio']:.3f} "
              f"| {r['held_open_ms']:.3f} | {r['reopen_cost']:.1f} | {r['failures']} | {verdict(ok)} |")
md += ["", "## Open + close (target: plug-in / bare probe <= 1.05)", "",
       "The settings snapshot (registry key and five values) is part of every open but not of the bare",
       "probe; its own floor is shown beside it, and the ratio against probe + snapshot.", "",
       "| clip | plug-in ms | probe floor ms | ratio | snapshot floor ms | ratio to probe + snapshot | failures | |",
       "|---|---:|---:|---:|---:|---:|---:|---|"]
for r in opens:
    if "100000" in r["clip"]:
        continue  # there for the structure walk below
    ok = r["ratio"] <= 1.05 and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['plugin_ms']:.3f} | {r['floor_ms']:.3f} | {r['ratio']:.3f} | "
              f"{r.get('snapshot_ms', 0):.3f} | {r.get('ratio_with_snapshot', 0):.3f} | {r['failures']} | {verdict(ok)} |")
md += ["", "## The structure walk's share of an open by name (target: <= 1.03, <= 1.10 on the 100 000-frame clip)", "",
       "The walk is timed apart in the same run; the open without it is the whole open less the walk.", "",
       "| clip | open ms | walk ms | open / (open - walk) | failures | |", "|---|---:|---:|---:|---:|---|"]
for r in opens:
    limit = 1.10 if "100000" in r["clip"] else 1.03
    ok = r["walk_ratio"] <= limit and r["failures"] == 0
    checks.append(ok)
    md.append(f"| {r['clip']} | {r['plugin_ms']:.3f} | {r['walk_ms']:.3f} | {r['walk_ratio']:.3f} | {r['failures']} | {verdict(ok)} |")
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
           "pages": pages, "open": opens, "keyframes": keyframes, "stage": stage, "limits": list(limits.values()), "memory": mem,
           "all_targets_met": all(checks)}, open(f"{outdir}/latest.json", "w"), indent=1)
print("\n".join(md))
