#!/usr/bin/env python3
"""Restores the case of window class names in a compiled .res file.

usage: restore_class_case.py file.res class_name...

windres writes the class names of dialog controls in capitals; the templates
keep them as written. Names are UTF-16 inside the file and keep their length.
"""

import sys


def main():
    path, names = sys.argv[1], sys.argv[2:]
    with open(path, "rb") as f:
        data = f.read()
    for name in names:
        data = data.replace(name.upper().encode("utf-16-le") + b"\0\0", name.encode("utf-16-le") + b"\0\0")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
