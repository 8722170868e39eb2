#!/usr/bin/env python3
"""`cmake --install` into a prefix of the test's own, and what was installed used as it will be:
the window started from an empty folder under Xvfb on a photograph (its red boxes and count), the
installed facefind run from another folder, `import facefinder` from the prefix, and the example
program installed with the documents built against the prefix both with find_package(facefinder)
and with pkg-config. Each finds
the faces the built facefind finds, with nothing of the build tree to read: the detector files can
only come from the prefix.

    install_test.py --build DIR --source DIR --photo PHOTO --helpers DIR --faces DIR
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

DETECTOR_FILES = ["faces_large.dat", "faces_left.dat", "faces_right.dat", "faces_small.dat", "faces_left_small.dat"]
MODELS = "share/facefinder/models"
PYTHON_PACKAGES = "lib/python3/dist-packages"
DOCS = "share/doc/facefinder"


class Checks:
    def __init__(self):
        self.failures = []
        self.count = 0

    def check(self, name, condition, detail=""):
        self.count += 1
        print("%s: %s%s" % ("ok" if condition else "FAILED", name, "" if condition else "\n    " + detail))
        if not condition:
            self.failures.append(name)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=600, **kwargs)


def said(result):
    return "status %d\nstdout: %s\nstderr: %s" % (result.returncode, result.stdout, result.stderr)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--build", "--source", "--photo", "--helpers", "--faces"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    checks = Checks()
    built = run([os.path.join(args.build, "bin", "facefind"), "detect", args.photo])
    faces = len(built.stdout.splitlines())
    assert built.returncode == 0 and faces > 0, said(built)

    with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as elsewhere:
        installed = run(["cmake", "--install", args.build, "--prefix", prefix])
        checks.check("cmake --install", installed.returncode == 0, said(installed))
        libraries = glob.glob(os.path.join(prefix, "lib*", "**", "libfacefinder.so"), recursive=True)
        libdir = os.path.dirname(libraries[0]) if libraries else os.path.join(prefix, "lib")
        expected = ["bin/facefinder", "bin/facefind", "share/applications/facefinder.desktop",
                    "share/icons/hicolor/scalable/apps/facefinder.svg", "share/man/man1/facefinder.1.gz",
                    "share/man/man1/facefind.1.gz", "include/facefinder/face_finder.h", "include/facefinder/version.h",
                    DOCS + "/copyright", DOCS + "/changelog.gz", DOCS + "/examples/count_faces.cpp",
                    PYTHON_PACKAGES + "/facefinder/__init__.py", PYTHON_PACKAGES + "/facefinder/distributed/__main__.py",
                    PYTHON_PACKAGES + "/facefinder/distributed/workers.py"]
        expected += [MODELS + "/" + name for name in DETECTOR_FILES]
        expected += [os.path.relpath(os.path.join(libdir, name), prefix) for name in
                     ("libfacefinder.so", "cmake/facefinder/facefinder-config.cmake", "pkgconfig/facefinder.pc")]
        missing = [path for path in expected if not os.path.exists(os.path.join(prefix, path))]
        missing += [] if glob.glob(os.path.join(prefix, PYTHON_PACKAGES, "facefinder", "_core*.so")) else ["_core"]
        checks.check("every file installed", not missing, "missing: %s" % missing)
        tree = run(["grep", "-rlF", os.path.abspath(args.build), prefix])
        checks.check("no build folder written into the installed files", tree.stdout == "", tree.stdout)

        with open(os.path.join(prefix, "share/applications/facefinder.desktop")) as f:
            entry = f.read()
        checks.check("the desktop entry opens photographs", "\nExec=facefinder %f\n" in entry and
                     "image/jpeg;" in entry and "\nIcon=facefinder\n" in entry, entry)

        facefind = run([os.path.join(prefix, "bin", "facefind"), "detect", args.photo], cwd=elsewhere)
        checks.check("facefind detect from another folder", facefind.returncode == 0 and facefind.stdout == built.stdout,
                     "%s\nthe built one: %s" % (said(facefind), built.stdout))
        version = run([os.path.join(prefix, "bin", "facefind"), "--version"])
        checks.check("facefind --version", re.fullmatch(r"facefind \d+\.\d+\.\d+\n", version.stdout) is not None,
                     said(version))

        python = run(["/usr/bin/python3", "-c", "import facefinder, sys\n"
                      "print(facefinder.__version__, facefinder.SHIPPED_MODELS, len(facefinder.find_faces(sys.argv[1])))",
                      args.photo], cwd=elsewhere, env=dict(os.environ, PYTHONPATH=os.path.join(prefix, PYTHON_PACKAGES)))
        answer = python.stdout.split()
        checks.check("import facefinder from the prefix", python.returncode == 0 and len(answer) == 3 and
                     answer[0] == version.stdout.split()[-1] and
                     os.path.realpath(answer[1]) == os.path.realpath(os.path.join(prefix, MODELS)) and
                     answer[2] == str(faces), said(python))

        distributed = run(["/usr/bin/python3", "-m", "facefinder.distributed", "--workers", "1", args.photo],
                          cwd=elsewhere, env=dict(os.environ, PYTHONPATH=os.path.join(prefix, PYTHON_PACKAGES)))
        checks.check("python3 -m facefinder.distributed from the prefix",
                     distributed.returncode == 0 and distributed.stdout == built.stdout, said(distributed))

        exported = run(["nm", "-D", "--defined-only", "-C", os.path.realpath(libraries[0]) if libraries else "-"])
        leaked = [line for line in exported.stdout.splitlines() if "dlib::" in line or "facefinder::detector_bank" in line]
        checks.check("the library exports none of its engine", exported.returncode == 0 and not leaked, leaked[:5])

        example = os.path.join(prefix, DOCS, "examples")  # the copy installed, as a user would build it
        runtime = dict(os.environ, LD_LIBRARY_PATH=libdir)
        configured = run(["cmake", "-S", example, "-B", os.path.join(elsewhere, "example"),
                          "-DCMAKE_PREFIX_PATH=" + prefix])
        compiled = run(["cmake", "--build", os.path.join(elsewhere, "example")]) if configured.returncode == 0 \
            else configured
        counted = run([os.path.join(elsewhere, "example", "count_faces"), args.photo], cwd=elsewhere)
        checks.check("the example built with find_package(facefinder)", counted.stdout == "%d\n" % faces,
                     said(compiled) + "\n" + said(counted))

        # Programs written against the target's old name, facefinder::engine, still build.
        old_name = os.path.join(elsewhere, "old_name")
        os.makedirs(old_name)
        with open(os.path.join(old_name, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(old_name CXX)\nfind_package(facefinder REQUIRED)\n"
                    "add_executable(count_faces %s)\ntarget_link_libraries(count_faces PRIVATE facefinder::engine)\n"
                    % os.path.join(example, "count_faces.cpp"))
        configured = run(["cmake", "-S", old_name, "-B", os.path.join(old_name, "build"), "-DCMAKE_PREFIX_PATH=" + prefix])
        compiled = run(["cmake", "--build", os.path.join(old_name, "build")]) if configured.returncode == 0 \
            else configured
        counted = run([os.path.join(old_name, "build", "count_faces"), args.photo], cwd=elsewhere)
        checks.check("the example built against facefinder::engine", counted.stdout == "%d\n" % faces,
                     said(compiled) + "\n" + said(counted))

        flags = run(["pkg-config", "--cflags", "--libs", "facefinder"],
                    env=dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig")))
        program = os.path.join(elsewhere, "count_faces_pc")
        compiled = run(["c++", "-std=c++17", os.path.join(example, "count_faces.cpp"), "-o", program] +
                       flags.stdout.split())
        counted = run([program, args.photo], cwd=elsewhere, env=runtime)
        checks.check("the example built with pkg-config", flags.returncode == 0 and counted.stdout == "%d\n" % faces,
                     said(flags) + "\n" + said(compiled) + "\n" + said(counted))

        window = run([sys.executable, os.path.join(args.source, "tests", "gui", "window_test.py"), "started_elsewhere",
                      "--facefinder", os.path.join(prefix, "bin", "facefinder"), "--helpers", args.helpers,
                      "--faces", args.faces])
        checks.check("the window started from an empty folder", window.returncode == 0, said(window))

    print("%d passed, %d failed" % (checks.count - len(checks.failures), len(checks.failures)))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
