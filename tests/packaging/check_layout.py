#!/usr/bin/env python3
"""The README's Layout names every source file of the tool, and every file it
names is there: a file is named by its own name (`tree_listing.cc`), by its
stem (`tree_listing.*`) or with the folder it sits in. Unit tests
(`*_test.cc`) and fuzz targets are named by their pattern, not one by one."""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS = ["app", "cmdline", "fileutils", "platform"]
SOURCE = re.compile(r"\.(cc|h|c|inc)$")


def layout_text():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("### Layout")
    end = text.index("\n## ", start)
    return text[start:end]


def source_files():
    for folder in FOLDERS:
        for d, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = [x for x in dirs if x != "fuzz"]
            for name in files:
                if SOURCE.search(name) and not name.endswith("_test.cc"):
                    yield os.path.relpath(os.path.join(d, name), ROOT)


def named(path, tokens):
    name = os.path.basename(path)
    stem = name.split(".")[0]
    # A platform's own file (`x-posix.cc`, `x-win32.cc`) is named with the
    # others of its stem (`x.*`).
    stems = {stem, re.sub(r"-(posix|win32)$", "", stem)}
    for t in tokens:
        last = t.split("/")[-1]
        if last == name or any(last == s + ".*" or re.fullmatch(re.escape(s) + r"\.\{[a-z,]+\}", last)
                               for s in stems):
            return True
    return False


def main():
    text = layout_text()
    tokens = re.findall(r"`([^`\s]+)`", text)
    missing = [p for p in source_files() if not named(p, tokens)]
    all_names = set()
    for d, dirs, files in os.walk(ROOT):
        dirs[:] = [x for x in dirs if not x.startswith(".") and x != "build"]
        for n in files:
            all_names.add(n)
            all_names.add(n.split(".")[0] + ".*")
    stale = [t for t in tokens if re.fullmatch(r"[\w/]*\w+\.(cc|h|c|inc|\*)", t)
             and t.split("/")[-1] not in all_names and not t.startswith("*")]
    for p in missing:
        print("README Layout does not name", p)
    for t in stale:
        print("README Layout names", t, "which is not in the tree")
    return 1 if missing or stale else 0


if __name__ == "__main__":
    sys.exit(main())
