#!/usr/bin/env python3
"""The product's folders and which includes which: prints the graph with the
number of include lines for each edge, and exits 1 when two folders include
each other (directly or round a circle), when a folder includes one that
stands above it in the stack, or when the structure walk's folder reaches
AVIFile. usage: layers.py [SOURCE_DIR]"""

import pathlib
import re
import sys

# Bottom first; a folder may include only folders before it.
STACK = ["core", "res", "riff", "pages", "decoders", "settings", "avi", "ui", "plugin"]
# The byte-level structure of a clip never sees AVIFile.
NO_AVIFILE = "riff"
# Portable folders, built natively too: no Windows header in them.
NO_WINDOWS = ("riff/bitmap_format", "riff/video_codecs", "riff/mpeg4_frames", "riff/h264_frames",
              "riff/mpeg_video_frames", "riff/bit_reader", "riff/picture_type", "decoders")
WINDOWS_HEADERS = ("windows.h", "vfw.h", "mmsystem.h")

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]', re.M)
AVIFILE_CALL = re.compile(r"\b(AVIFile\w*|AVIStream\w*|CreateEditableStream)\s*\(")


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".cpp", ".h"))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    edges = {}
    faults = []
    for folder in STACK:
        for path in sources(root / folder):
            text = path.read_text(encoding="utf-8")
            for target in INCLUDE.findall(text):
                head = target.split("/")[0]
                if folder == NO_AVIFILE and target.lower() == "vfw.h":
                    faults.append(f"{path.relative_to(root)} includes vfw.h")
                relative = path.relative_to(root).with_suffix("").as_posix()
                if target.lower() in WINDOWS_HEADERS and any(
                        relative == p or relative.startswith(p + "/") for p in NO_WINDOWS):
                    faults.append(f"{path.relative_to(root)} includes {target}, and is built natively")
                if head not in STACK or "/" not in target or head == folder:
                    continue
                edges[(folder, head)] = edges.get((folder, head), 0) + 1
                if STACK.index(head) > STACK.index(folder):
                    faults.append(f"{path.relative_to(root)} includes {target}, which stands above {folder}/")
            if folder == NO_AVIFILE:
                for call in AVIFILE_CALL.findall(text):
                    faults.append(f"{path.relative_to(root)} calls {call}")

    for folder in reversed(STACK):
        targets = [(t, n) for (f, t), n in sorted(edges.items(), key=lambda e: STACK.index(e[0][1])) if f == folder]
        listed = ", ".join(f"{t} ({n})" for t, n in targets) or "nothing"
        print(f"{folder + '/':10} includes {listed}")

    # Any circle shows as an edge pointing up the stack, reported above; this
    # also catches two folders that include each other.
    for (a, b) in edges:
        if (b, a) in edges:
            faults.append(f"{a}/ and {b}/ include each other")
    for fault in sorted(set(faults)):
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
