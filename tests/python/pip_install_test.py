#!/usr/bin/env python3
"""The package as a Python user installs it: `pip install --no-build-isolation SOURCE` into a fresh
virtual environment (offline, with the system's NumPy and pybind11 seen through
--system-site-packages), then `import facefinder` from there finding the group photograph's six
faces with the detector files the package carries; and `python3 -m build --no-isolation --wheel`
giving a wheel that holds the module, its stubs and the detector files.

    pip_install_test.py --python PYTHON --source DIR --build-base DIR --photo JPG

The builds go to --build-base (kept between runs, so that a second run rebuilds only what
changed); the source folder is left as it was. Slow: the first run builds dlib and the engine.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import zipfile

FACES_IN_THE_GROUP_PHOTOGRAPH = 6
DETECTOR_FILES = ["faces_large.dat", "faces_left.dat", "faces_right.dat", "faces_small.dat", "faces_left_small.dat"]


def run(argv, **kwargs):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if done.returncode != 0:
        raise SystemExit("%s exited with %d:\n%s" % (" ".join(argv), done.returncode, done.stdout[-6000:]))
    return done.stdout


def source_listing(source):
    """The names in the folders a build might write into (build-python/, *.egg-info, dist/)."""
    return {folder: sorted(os.listdir(os.path.join(source, folder))) for folder in ("", "python", "python/facefinder")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", required=True, help="the system Python the package is built for")
    parser.add_argument("--source", required=True)
    parser.add_argument("--build-base", required=True)
    parser.add_argument("--photo", required=True)
    args = parser.parse_args()
    environment = dict(os.environ, FACEFINDER_BUILD_BASE=os.path.abspath(args.build_base),
                       PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    # Another interpreter's packages (a PYTHONPATH to a build tree) must not stand in for the install.
    environment.pop("PYTHONPATH", None)
    before = source_listing(args.source)
    failures = []
    with tempfile.TemporaryDirectory(prefix="ff-pip-") as scratch:
        venv = os.path.join(scratch, "venv")
        run([args.python, "-m", "venv", "--system-site-packages", venv])
        python = os.path.join(venv, "bin", "python")
        run([python, "-m", "pip", "install", "--no-build-isolation", args.source], env=environment)
        # From a folder of its own, so that nothing but the installed package can be imported.
        found = run([python, "-c", "import facefinder, os, sys; "
                     "print(os.path.dirname(facefinder.__file__)); "
                     "print(len(facefinder.find_faces(sys.argv[1])))", args.photo], cwd=scratch, env=environment)
        package, faces = found.split()
        if not package.startswith(venv):
            failures.append("facefinder was imported from %s, not from the virtual environment" % package)
        if int(faces) != FACES_IN_THE_GROUP_PHOTOGRAPH:
            failures.append("the installed package found %s faces, %d expected" % (faces, FACES_IN_THE_GROUP_PHOTOGRAPH))
        missing = [n for n in ["__init__.pyi", "py.typed"] + ["models/" + m for m in DETECTOR_FILES]
                   if not os.path.exists(os.path.join(package, n))]
        if missing:
            failures.append("the installed package lacks " + ", ".join(missing))

        wheels = os.path.join(scratch, "dist")
        run([args.python, "-m", "build", "--no-isolation", "--wheel", "--outdir", wheels, args.source], env=environment)
        wheel, = os.listdir(wheels)
        names = zipfile.ZipFile(os.path.join(wheels, wheel)).namelist()
        print("%s:\n  %s" % (wheel, "\n  ".join(names)))
        wanted = ["facefinder/__init__.py", "facefinder/__init__.pyi", "facefinder/py.typed"] + \
                 ["facefinder/models/" + m for m in DETECTOR_FILES]
        missing = [n for n in wanted if n not in names]
        if not any(n.startswith("facefinder/_core.") and n.endswith(".so") for n in names):
            missing.append("facefinder/_core...so")
        if missing:
            failures.append("the wheel lacks " + ", ".join(missing))
        if "-none-any" in wheel:
            failures.append("the wheel %s claims to be pure Python" % wheel)
    after = source_listing(args.source)
    if after != before:
        failures.append("the builds wrote into the source folder: %s" % {
            folder: sorted(set(after[folder]) - set(before[folder])) for folder in after})
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    print("installed with pip: %s faces; the wheel holds the module, its stubs and the detector files" % faces)
    return 0


if __name__ == "__main__":
    sys.exit(main())
