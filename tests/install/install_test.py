#!/usr/bin/env python3
"""`cmake --install` into a prefix of its own: the programs in PREFIX/bin, the detector files in
PREFIX/share/facefinder/models, and the installed facefind, run from a folder without detector
files, finds the faces the built one finds (it has no detector files beside it, so it can only have
read the installed ones).

    install_test.py BUILD_DIR BUILT_FACEFIND PHOTO
"""

import os
import subprocess
import sys
import tempfile

PROGRAMS = ["facefinder", "facefind"]
DETECTOR_FILES = ["faces_large.dat", "faces_left.dat", "faces_right.dat", "faces_small.dat", "faces_left_small.dat"]


def main():
    build, built_facefind, photo = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as elsewhere:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
        missing = [os.path.join("bin", p) for p in PROGRAMS if not os.access(os.path.join(prefix, "bin", p), os.X_OK)]
        missing += [os.path.join("share/facefinder/models", f) for f in DETECTOR_FILES
                    if not os.path.isfile(os.path.join(prefix, "share/facefinder/models", f))]
        installed = subprocess.run([os.path.join(prefix, "bin", "facefind"), "detect", photo], cwd=elsewhere,
                                   capture_output=True, text=True)
        built = subprocess.run([built_facefind, "detect", photo], cwd=elsewhere, capture_output=True, text=True)
    failures = ["not installed: " + path for path in missing]
    if installed.returncode != 0 or installed.stdout != built.stdout or not built.stdout:
        failures.append("the installed facefind gives (%d) %r%s, the built one %r" % (
            installed.returncode, installed.stdout, installed.stderr, built.stdout))
    for failure in failures:
        print(failure)
    print(f"{2 - min(2, len(failures))} passed, {min(2, len(failures))} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
