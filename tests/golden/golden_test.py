#!/usr/bin/env python3
"""facefind detect's outputs held against answers recorded from an earlier build.

Every other test of the search compares the search with itself (the same engine call behind the
window, the command and Python). This one compares it with what the program printed and wrote
when the answers were recorded: a wrong rescale, scale filter or merge order that stays
self-consistent changes the bytes here.

    golden_test.py --facefind PATH --dlib-faces DIR --shared-data DIR [--record] [--flag-sets NAME...] [--jobs N]

The photographs are dlib's examples, the first Caltech training photographs of the shared data
(read from where they are) and the small photographs of every format in tests/fuzz/seeds/photo.
They are copied into a temporary folder, so the paths printed and the paths the dataset file gives
(relative to the real folders, links resolved) are the same on every machine. For each flag set: the tab-separated lines, --count, --json, the --xml dataset and the
SHA-256 of every --draw picture. JSON confidences are compared to 1e-4 (builds for other
instruction sets round the last bits differently); everything else byte for byte.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ANSWERS = os.path.join(HERE, "answers")
SEEDS = os.path.join(HERE, "..", "fuzz", "seeds", "photo")
CALTECH_PHOTOS = 24
SKIP = 77
FLAG_SETS = {"default": [], "no_small": ["--no-small"], "very_small": ["--very-small"]}
# Refused by design (not a photograph the search reads); its error is another test's concern.
LEFT_OUT_SEEDS = {"animated.gif"}
CONFIDENCE_TOLERANCE = 1e-4
JOBS = []  # facefind's own number of searches side by side unless --jobs is given


def photographs(shared_data, dlib_faces):
    names = sorted(n for n in os.listdir(dlib_faces) if n.endswith(".jpg"))
    listed = ["dlib/" + n for n in names]
    caltech = sorted(os.listdir(os.path.join(shared_data, "caltech_train", "images")))[:CALTECH_PHOTOS]
    listed += ["caltech/" + n for n in caltech]
    listed += ["seeds/" + n for n in sorted(os.listdir(SEEDS)) if n not in LEFT_OUT_SEEDS]
    return listed


def run(facefind, folder, arguments):
    done = subprocess.run([os.path.abspath(facefind), "detect"] + JOBS + arguments, cwd=folder, capture_output=True, timeout=1200)
    if done.returncode != 0:
        raise SystemExit(f"facefind detect {' '.join(arguments[:4])}... exited {done.returncode}:\n"
                         + done.stderr.decode(errors="replace"))
    return done.stdout


def outputs(facefind, folder, photos, flag_names):
    """name -> bytes of every output of the flag sets named."""
    found = {}
    for flag_name in flag_names:
        flags = FLAG_SETS[flag_name]
        found[f"{flag_name}.tsv"] = run(facefind, folder, flags + photos)
        found[f"{flag_name}.count"] = run(facefind, folder, flags + ["--count"] + photos)
        found[f"{flag_name}.json"] = run(facefind, folder, flags + ["--json"] + photos)
        xml = os.path.join(folder, f"{flag_name}.xml")
        draw = os.path.join(folder, f"draw_{flag_name}")
        run(facefind, folder, flags + ["--query", "--xml", xml, "--draw", draw] + photos)
        with open(xml, "rb") as f:
            found[f"{flag_name}.xml"] = f.read()
        digests = []
        for name in sorted(os.listdir(draw)):
            with open(os.path.join(draw, name), "rb") as f:
                digests.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
        found[f"{flag_name}.draw"] = "".join(digests).encode()
    return found


def json_differences(expected, actual):
    """Where two --json outputs differ beyond the confidences' tolerance."""
    expected_lines, actual_lines = expected.splitlines(), actual.splitlines()
    if len(expected_lines) != len(actual_lines):
        return [f"{len(actual_lines)} lines, expected {len(expected_lines)}"]
    problems = []
    for number, (want, got) in enumerate(zip(expected_lines, actual_lines), 1):
        want, got = json.loads(want), json.loads(got)
        want_confidence, got_confidence = want.pop("confidence", None), got.pop("confidence", None)
        if want != got or (want_confidence is None) != (got_confidence is None) or (
                want_confidence is not None and abs(want_confidence - got_confidence) > CONFIDENCE_TOLERANCE):
            problems.append(f"line {number}: {actual_lines[number - 1].decode(errors='replace')}, "
                            f"expected {expected_lines[number - 1].decode(errors='replace')}")
    return problems


def first_difference(expected, actual):
    expected_lines, actual_lines = expected.splitlines(), actual.splitlines()
    for number, (want, got) in enumerate(zip(expected_lines, actual_lines), 1):
        if want != got:
            return [f"line {number}: {got.decode(errors='replace')!r}, expected {want.decode(errors='replace')!r}"]
    return [f"{len(actual_lines)} lines, expected {len(expected_lines)}"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--facefind", required=True)
    parser.add_argument("--dlib-faces", required=True)
    parser.add_argument("--shared-data", required=True)
    parser.add_argument("--record", action="store_true", help="write the answers instead of checking them")
    parser.add_argument("--flag-sets", nargs="+", choices=list(FLAG_SETS), default=list(FLAG_SETS),
                        help="only these flag sets' answers (all of them unless given)")
    parser.add_argument("--jobs", help="facefind's --jobs (its own default unless given)")
    args = parser.parse_args()
    if args.jobs:
        JOBS[:] = ["--jobs", args.jobs]
    if not os.path.isdir(os.path.join(args.shared_data, "caltech_train", "images")):
        print(f"skipped: no shared data at {args.shared_data}")
        return SKIP

    with tempfile.TemporaryDirectory() as folder:
        photos = photographs(args.shared_data, args.dlib_faces)
        sources = {"dlib": args.dlib_faces, "caltech": os.path.join(args.shared_data, "caltech_train", "images"),
                   "seeds": SEEDS}
        for photo in photos:
            source_folder, name = photo.split("/")
            os.makedirs(os.path.join(folder, source_folder), exist_ok=True)
            shutil.copyfile(os.path.join(sources[source_folder], name), os.path.join(folder, photo))
        found = outputs(args.facefind, folder, photos, args.flag_sets)

    if args.record:
        os.makedirs(ANSWERS, exist_ok=True)
        for name, content in found.items():
            with open(os.path.join(ANSWERS, name), "wb") as f:
                f.write(content)
        print(f"recorded {len(found)} answers in {ANSWERS}")
        return 0

    failures = []
    for name, actual in sorted(found.items()):
        with open(os.path.join(ANSWERS, name), "rb") as f:
            expected = f.read()
        if name.endswith(".json"):
            problems = json_differences(expected, actual)
        else:
            problems = [] if expected == actual else first_difference(expected, actual)
        failures += [f"{name}: {problem}" for problem in problems[:5]]
    for failure in failures:
        print(failure)
    print(f"{len(found) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
