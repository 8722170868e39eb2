#!/usr/bin/env python3
"""A photograph is read from disk once per search: facefind detect under strace opens it once,
for a JPEG stored on its side (whose EXIF orientation is read) and for a PNG.

    opens_once_test.py FACEFIND SEEDS_FOLDER
"""

import os
import shutil
import subprocess
import sys

SKIP = 77


def opens_of(facefind, photo):
    trace = subprocess.run(["strace", "-f", "-e", "trace=open,openat", facefind, "detect", "--count", photo],
                           capture_output=True, text=True, timeout=300)
    if trace.returncode != 0:
        raise SystemExit(f"facefind detect {photo} failed:\n{trace.stderr}")
    return [line for line in trace.stderr.splitlines() if f'"{photo}"' in line]


def main():
    facefind, seeds = sys.argv[1:3]
    if not shutil.which("strace"):
        print("skipped: no strace")
        return SKIP
    failures = 0
    for name in ("exif_turned.jpg", "rgb.png"):
        opens = opens_of(facefind, os.path.join(seeds, name))
        if len(opens) != 1:
            failures += 1
            print(f"{name}: opened {len(opens)} times:\n  " + "\n  ".join(opens))
    print(f"{2 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
