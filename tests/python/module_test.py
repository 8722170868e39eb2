"""facefinder against facefind detect: the same faces in the same order, with the same confidences
and detectors, for the same photograph and flags, given as a path or as pixels in a NumPy array;
the same reasons when a photograph, the detector files or the memory stand in the way, in
Python's words; the GIL free while a search runs."""

import ast
import json

import os
import pathlib
import pickle
import subprocess
import tempfile
import threading
import unittest

import numpy as np

import facefinder
from pixel_files import read_netpbm, write_png

FACEFIND = os.environ["FACEFIND"]
FACES = os.environ["FF_DLIB_FACES"]
HELPERS = os.environ["FF_TEST_HELPERS"]

PHOTOS = [os.path.join(FACES, name) for name in ("2008_002470.jpg", "2009_004587.jpg", "dogs.jpg")]
# (small, very_small): every combination facefind detect's flags give.
FLAGS = [(small, very_small) for small in (True, False) for very_small in (False, True)]


def facefind_detect(args, cwd=None):
    return subprocess.run([FACEFIND, "detect"] + args, capture_output=True, text=True, cwd=cwd)


def flag_args(small, very_small, models=None):
    return (["--models", models] if models else []) + ([] if small else ["--no-small"]) + (
        ["--very-small"] if very_small else [])


def cli_faces(photos, small, very_small, models=None):
    """Each photograph's faces as facefind detect prints them, in order."""
    run = facefind_detect(flag_args(small, very_small, models) + photos)
    if run.returncode != 0:
        raise AssertionError(f"facefind detect failed: {run.stderr}")
    faces = {photo: [] for photo in photos}
    for line in run.stdout.splitlines():
        path, *box = line.split("\t")
        faces[path].append(tuple(int(value) for value in box))
    return faces


class scratch_case(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def file(self, name):
        return os.path.join(self.scratch.name, name)


class same_faces_as_facefind_detect(scratch_case):
    def test_paths_with_every_flag_combination(self):
        finder = facefinder.Finder()
        found_any = False
        for small, very_small in FLAGS:
            expected = cli_faces(PHOTOS, small, very_small)
            for photo in PHOTOS:
                with self.subTest(photo=photo, small=small, very_small=very_small):
                    faces = facefinder.find_faces(photo, small=small, very_small=very_small)
                    self.assertEqual(faces, expected[photo])
                    self.assertEqual(finder.find(photo, small=small, very_small=very_small), expected[photo])
                    found_any = found_any or bool(faces)
        self.assertTrue(found_any, "no photograph had a face: the comparison proves little")

    def test_phones_and_scanners_formats(self):
        """HEIC, AVIF, TIFF and a V5 BMP, as people's photographs come."""
        source = self.file("photo.png")
        subprocess.run(["convert", PHOTOS[0], source], check=True)
        made = [self.file(name) for name in ("photo.heic", "photo.avif", "photo.tif", "photo.bmp")]
        for path in made[:2]:
            subprocess.run([os.path.join(HELPERS, "make_heif"), source, path, "1"], check=True)
        for path in made[2:]:
            subprocess.run(["convert", source, path], check=True)
        expected = cli_faces(made, True, False)
        for path in made:
            with self.subTest(path=path):
                self.assertTrue(expected[path])
                self.assertEqual(facefinder.find_faces(path), expected[path])

    def test_faces_carry_their_confidence_and_detector_and_unpack_as_boxes(self):
        # 2008_004176.jpg has a face only the x4 search finds.
        photos = PHOTOS + [os.path.join(FACES, "2008_004176.jpg")]
        run = facefind_detect(["--very-small", "--json"] + photos)
        self.assertEqual(run.returncode, 0, run.stderr)
        expected = {photo: [] for photo in photos}
        for line in run.stdout.splitlines():
            face = json.loads(line)
            expected[face["path"]].append(face)
        finder = facefinder.Finder()
        for photo in photos:
            with self.subTest(photo=photo):
                faces = finder.find(photo, very_small=True)
                self.assertEqual([(f.left, f.top, f.width, f.height, f.confidence, f.detector) for f in faces],
                                 [(e["left"], e["top"], e["width"], e["height"], e["confidence"], e["detector"])
                                  for e in expected[photo]])
                for face in faces:
                    left, top, width, height = face
                    self.assertEqual(face, (left, top, width, height))
                    self.assertEqual(pickle.loads(pickle.dumps(face)).detector, face.detector)
        self.assertIn("frontal x4", {f["detector"] for faces in expected.values() for f in faces})

    def test_min_confidence_keeps_the_faces_scoring_at_least_that(self):
        faces = facefinder.Finder().find(PHOTOS[0])
        self.assertGreater(len(faces), 2)
        threshold = sorted(face.confidence for face in faces)[len(faces) // 2]
        kept = facefinder.find_faces(PHOTOS[0], min_confidence=threshold)
        self.assertEqual(kept, [face for face in faces if face.confidence >= threshold])
        run = facefind_detect(["--min-confidence", repr(threshold), PHOTOS[0]])
        self.assertEqual(run.stdout.count("\n"), len(kept), run.stderr)
        # As the C++ library: no limit a detector's finite confidence could never reach.
        for refused in (-1, float("inf"), float("nan")):
            with self.subTest(min_confidence=refused), self.assertRaises(ValueError):
                facefinder.find_faces(PHOTOS[0], min_confidence=refused)

    def test_arrays_grey_and_rgb_in_any_memory_layout(self):
        # The pixels as ImageMagick decodes them, saved losslessly for facefind detect.
        rgb = read_netpbm(subprocess.run(["convert", PHOTOS[0], "ppm:-"], capture_output=True, check=True).stdout)
        grey = read_netpbm(subprocess.run(["convert", PHOTOS[1], "-colorspace", "gray", "pgm:-"],
                                          capture_output=True, check=True).stdout)
        write_png(self.file("rgb.png"), rgb)
        write_png(self.file("grey.png"), grey)
        arrays = {
            "rgb.png": [rgb, np.asfortranarray(rgb), np.flip(np.flip(rgb, 0).copy(), 0)],
            "grey.png": [grey, np.ascontiguousarray(np.flip(grey, 1))[:, ::-1]],
        }
        finder = facefinder.Finder()
        for small, very_small in FLAGS:
            expected = cli_faces([self.file(name) for name in arrays], small, very_small)
            self.assertTrue(any(expected.values()), "no face in either photograph: the comparison proves little")
            for name, layouts in arrays.items():
                for index, pixels in enumerate(layouts):
                    with self.subTest(name=name, layout=index, small=small, very_small=very_small):
                        self.assertEqual(finder.find(pixels, small, very_small), expected[self.file(name)])

    def test_a_models_folder(self):
        models = self.file("models")
        os.mkdir(models)
        subprocess.run([os.path.join(HELPERS, "make_detector_files"), models], check=True)
        expected = cli_faces(PHOTOS, True, False, models)
        self.assertNotEqual(expected, cli_faces(PHOTOS, True, False), "these detector files find what the shipped do")
        for photo in PHOTOS:
            with self.subTest(photo=photo):
                self.assertEqual(facefinder.find_faces(photo, models=models), expected[photo])

    def test_the_dataset_file_is_facefind_detects(self):
        os.mkdir(self.file("out"))
        photos = [os.path.relpath(photo, self.scratch.name) for photo in PHOTOS]
        run = facefind_detect(["--xml", "out/cli.xml"] + photos, cwd=self.scratch.name)
        self.assertEqual(run.returncode, 0, run.stderr)
        finder = facefinder.Finder()
        results = [(photo, finder.find(os.path.join(self.scratch.name, photo))) for photo in photos]
        cwd = os.getcwd()
        os.chdir(self.scratch.name)
        try:
            facefinder.write_dataset("out/module.xml", results)
        finally:
            os.chdir(cwd)
        with open(self.file("out/cli.xml"), "rb") as cli, open(self.file("out/module.xml"), "rb") as module:
            self.assertEqual(module.read(), cli.read())
        with self.assertRaises(OSError):
            facefinder.write_dataset(self.file("no_such_folder/faces.xml"), results)


class paths(scratch_case):
    def test_a_name_that_is_not_utf8_as_python_gives_it(self):
        folder = os.fsencode(self.scratch.name)
        name = b"caf\xe9 \xff.jpg"
        with open(PHOTOS[0], "rb") as photo, open(os.path.join(folder, name), "wb") as copy:
            copy.write(photo.read())
        listed, = os.listdir(self.scratch.name)  # a str with surrogate escapes
        expected = cli_faces(PHOTOS[:1], True, False)[PHOTOS[0]]
        finder = facefinder.Finder()
        for path in (os.path.join(self.scratch.name, listed), os.path.join(folder, name),
                     pathlib.Path(self.scratch.name, listed)):
            with self.subTest(path=path):
                self.assertEqual(finder.find(path), expected)
                self.assertEqual(facefinder.find_faces(path), expected)
        facefinder.write_dataset(pathlib.Path(self.scratch.name, os.fsdecode(b"faces \xe9.xml")),
                                 [(os.path.join(folder, name), expected)])
        with open(os.path.join(folder, b"faces \xe9.xml"), "rb") as dataset:
            self.assertIn(b"file='" + os.path.join(folder, name) + b"'", dataset.read())
        models = os.path.join(folder, b"mod\xe8les")
        os.mkdir(models)
        subprocess.run([os.path.join(HELPERS, "make_detector_files"), models], check=True)
        self.assertEqual(facefinder.find_faces(PHOTOS[0], models=pathlib.Path(os.fsdecode(models))),
                         cli_faces(PHOTOS[:1], True, False, os.fsdecode(models))[PHOTOS[0]])

    def test_errors_name_the_path_as_python_gives_it(self):
        text = os.path.join(os.fsencode(self.scratch.name), b"not \xe9.jpg")
        with open(text, "wb") as f:
            f.write(b"not a photograph\n")
        with self.assertRaises(facefinder.PhotoError) as raised:
            facefinder.find_faces(text)
        self.assertTrue(str(raised.exception).startswith(os.fsdecode(text) + ": not a JPEG"), raised.exception)
        with open(PHOTOS[0], "rb") as photo:
            jpeg = photo.read()
        with self.assertRaises(TypeError) as raised:
            facefinder.find_faces(jpeg)
        self.assertIn("a path or a NumPy uint8 array", str(raised.exception))


class errors(scratch_case):
    def test_photographs_and_detector_files_fail_with_facefind_detects_reasons_in_pythons_words(self):
        with open(PHOTOS[0], "rb") as photo:
            jpeg = photo.read()
        with open(self.file("cut.jpg"), "wb") as cut:
            cut.write(jpeg[: len(jpeg) // 2])
        with open(self.file("text.jpg"), "w") as text:
            text.write("not a photograph\n")
        write_png(self.file("huge.png"), np.zeros((1, 1), np.uint8), claimed_size=(60000, 60000))
        os.mkdir(self.file("no_models"))
        os.mkfifo(self.file("pipe.jpg"))
        os.symlink("/dev/zero", self.file("zero.jpg"))
        with open(self.file("marker.jpg"), "wb") as marker:  # 3 GB starting like a JPEG; sparse
            marker.write(b"\xff\xd8\xff")
            marker.truncate(3 << 30)
        cases = [
            # photograph, models, exception, part of the message
            (self.file("text.jpg"), None, facefinder.PhotoError, "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"),
            (self.file("cut.jpg"), None, facefinder.PhotoError, "truncated JPEG"),
            (self.file("nowhere.jpg"), None, facefinder.PhotoError, "cannot open"),
            (self.file("pipe.jpg"), None, facefinder.PhotoError, "not a regular file: a FIFO"),
            (self.file("zero.jpg"), None, facefinder.PhotoError, "not a regular file: a character device"),
            (self.file("marker.jpg"), None, facefinder.PhotoError, "too large to read without its size: 3072.0 MB"),
            (self.file("huge.png"), None, MemoryError, "too large to search: the x2 search of its 60000x60000"),
            (self.file("huge.png"), None, MemoryError, "(search it with small=False)"),
            (PHOTOS[0], self.file("no_models"), facefinder.ModelError, "faces_small.dat"),
        ]
        for photo, models, exception, part in cases:
            with self.subTest(part=part):
                with self.assertRaises(exception) as raised:
                    facefinder.find_faces(photo, models=models)
                message = str(raised.exception)
                self.assertIn(part, message)
                run = facefind_detect(flag_args(True, False, models) + [photo])
                self.assertNotEqual(run.returncode, 0)
                # The memory allowed is measured by each process when it starts, and the advice is
                # each program's own; the reason is the same.
                self.assertIn("facefind detect: " + message.split(", ")[0].split(" (")[0], run.stderr)
                self.assertNotIn("--", message, "a Python exception names a command-line option")

    def test_a_photograph_of_more_pixels_than_allowed_is_refused_before_it_is_decoded(self):
        huge = self.file("huge.png")  # 268 megapixels claimed; its x1 search fits in the memory
        write_png(huge, np.zeros((1, 1), np.uint8), claimed_size=(16384, 16384))
        expected = cli_faces(PHOTOS[:1], True, False)[PHOTOS[0]]
        self.assertEqual(facefinder.DEFAULT_MAX_PIXELS, 200_000_000)
        cases = [
            # photograph, keyword arguments, exception (None: searched), part of the message
            (huge, {"small": False}, facefinder.PhotoError, "too large to search: its 16384x16384 pixels are "
             "268.4 megapixels, more than the 200.0 megapixels allowed (search it with max_pixels=268435456)"),
            (PHOTOS[0], {"max_pixels": 166_000 - 1}, facefinder.PhotoError,
             "its 500x332 pixels are 0.2 megapixels, more than the 0.2 megapixels allowed (search it with "
             "max_pixels=166000)"),
            (PHOTOS[0], {"max_pixels": 166_000}, None, ""),
            (PHOTOS[0], {"max_pixels": 10 ** 30}, None, ""),
            (PHOTOS[0], {"max_pixels": 0}, ValueError, "max_pixels must be at least 1"),
            (PHOTOS[0], {"max_pixels": 1e9}, TypeError, "max_pixels must be a whole number or None"),
            (PHOTOS[0], {"max_pixels": True}, TypeError, "max_pixels must be a whole number or None"),
        ]
        for photo, arguments, exception, part in cases:
            with self.subTest(arguments=arguments):
                if exception is None:
                    self.assertEqual(facefinder.find_faces(photo, **arguments), expected)
                    continue
                with self.assertRaises(exception) as raised:
                    facefinder.find_faces(photo, **arguments)
                self.assertIn(part, str(raised.exception))
        run = facefind_detect(["--no-small", "--max-memory", "100000", huge])
        self.assertIn("facefind detect: " + huge + ": " + cases[0][3].split(" (")[0], run.stderr)

    def test_arrays_that_are_no_photograph_or_too_large(self):
        cases = [
            (np.zeros((10, 10), np.float32), TypeError, "uint8"),
            (np.zeros((10, 10, 4), np.uint8), ValueError, "H x W x 3"),
            (np.zeros((0, 10), np.uint8), ValueError, "at least one pixel"),
            (3, TypeError, "a path or a NumPy uint8 array"),
            # 3.6 gigapixels that take no memory until copied: refused before the copy.
            (np.broadcast_to(np.uint8(0), (60000, 60000)), MemoryError, "too large to search"),
        ]
        for image, exception, part in cases:
            with self.subTest(exception=exception.__name__, part=part):
                with self.assertRaises(exception) as raised:
                    facefinder.find_faces(image)
                self.assertIn(part, str(raised.exception))

    def test_a_finder_searches_only_the_scales_it_was_built_for(self):
        finder = facefinder.Finder(small=False, very_small=False)
        self.assertEqual(finder.find(PHOTOS[0], small=False), cli_faces(PHOTOS[:1], False, False)[PHOTOS[0]])
        for small, very_small in [(True, False), (False, True)]:
            with self.subTest(small=small, very_small=very_small):
                with self.assertRaises(ValueError):
                    finder.find(PHOTOS[0], small, very_small)


class public_interface(unittest.TestCase):
    """What a Python user sees: documented names, typed in the stubs, and no engine internals."""

    CONSTANTS = {"SHIPPED_MODELS", "DEFAULT_MAX_PIXELS", "__version__"}

    def test_every_public_name_is_documented_and_typed_in_the_stubs(self):
        stubs = ast.parse(pathlib.Path(facefinder.__file__).with_suffix(".pyi").read_text())
        typed = {node.name for node in stubs.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))} | {
            node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(facefinder.__file__), "py.typed")))
        for name in facefinder.__all__:
            with self.subTest(name=name):
                self.assertIn(name, typed)
                if name not in self.CONSTANTS:
                    self.assertTrue((getattr(facefinder, name).__doc__ or "").strip(), f"{name} has no docstring")
        for cls in (facefinder.Face, facefinder.Finder):
            for member in [m for m in vars(cls) if not m.startswith("_")]:
                with self.subTest(name=f"{cls.__name__}.{member}"):
                    self.assertTrue((getattr(cls, member).__doc__ or "").strip())

    def test_the_finder_shows_no_engine_internals(self):
        finder = facefinder.Finder(small=False, very_small=False)
        for internal in ("_find", "_record", "_fingerprint"):
            with self.subTest(name=internal):
                self.assertFalse(hasattr(facefinder.Finder, internal))
                self.assertFalse(hasattr(finder, internal))
        self.assertEqual((finder.small, finder.very_small), (False, False))
        self.assertEqual([c.__name__ for c in facefinder.Finder.__mro__], ["Finder", "object"])


class threads(unittest.TestCase):
    def test_other_python_threads_run_while_a_search_runs(self):
        finder = facefinder.Finder()
        ticks = 0
        ticks_at = {}
        done = threading.Event()

        def search():
            ticks_at["start"] = ticks
            finder.find(PHOTOS[0], very_small=True)
            ticks_at["end"] = ticks
            done.set()

        worker = threading.Thread(target=search)
        worker.start()
        while not done.is_set():
            ticks += 1
        worker.join()
        # With the GIL held through the search, this thread could not have counted in between.
        self.assertGreater(ticks_at["end"] - ticks_at["start"], 1000)


if __name__ == "__main__":
    unittest.main()
