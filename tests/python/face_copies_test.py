"""facefinder.hide_faces and facefinder.crop_faces against facefind detect --blur, --pixelate,
--cover and --crop: the same pixels for an array as the program writes for its PNG, the same bytes
for a file, the same crop names; crops of an array are its own slices; wrong arguments refused in
Python's words."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import facefinder
from pixel_files import read_netpbm, write_png

FACEFIND = os.environ["FACEFIND"]
FACES = os.environ["FF_DLIB_FACES"]
PHOTO = os.path.join(FACES, "2008_002470.jpg")


def pixels_of(path):
    """The RGB pixels of a picture file, decoded by ImageMagick."""
    return read_netpbm(subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout)


def detect(args, cwd):
    run = subprocess.run([FACEFIND, "detect"] + args, capture_output=True, text=True, cwd=cwd)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    return [tuple(int(v) for v in line.split("\t")[1:]) for line in run.stdout.splitlines()]


class face_copies(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        self.pixels = pixels_of(PHOTO)
        self.png = os.path.join(self.dir, "party.png")
        write_png(self.png, self.pixels)

    def tearDown(self):
        self.folder.cleanup()

    def test_an_array_is_hidden_as_the_program_hides_its_png(self):
        for option, style, extra, fill in [("--blur", "blur", [], (0, 0, 0)),
                                           ("--pixelate", "pixelate", ["--hide-shape", "box"], (0, 0, 0)),
                                           ("--cover", "cover", ["--fill", "#2040ff"], (0x20, 0x40, 0xff))]:
            with self.subTest(style=style):
                out = os.path.join(self.dir, style)
                faces = detect([option, out] + extra + [self.png], self.dir)
                self.assertGreaterEqual(len(faces), 4)
                shape = "box" if extra[:1] == ["--hide-shape"] else "ellipse"
                hidden = facefinder.hide_faces(self.pixels, faces, style=style, shape=shape, fill=fill)
                self.assertEqual(hidden.shape, self.pixels.shape)
                np.testing.assert_array_equal(hidden, pixels_of(os.path.join(out, "party.png")))
                self.assertFalse(np.array_equal(hidden, self.pixels))
        grey = self.pixels[:, :, 0].copy()
        faces = facefinder.find_faces(self.png)
        np.testing.assert_array_equal(facefinder.hide_faces(grey, faces, style="cover")[:, :, 1],
                                      facefinder.hide_faces(np.dstack([grey] * 3), faces, style="cover")[:, :, 1])

    def test_a_file_is_written_as_the_program_writes_it(self):
        faces = facefinder.find_faces(PHOTO)
        out = os.path.join(self.dir, "by_program")
        self.assertEqual(detect(["--pixelate", out, "--crop", out + "_crops", "--crop-margin", "0.25", PHOTO],
                                self.dir), [tuple(face) for face in faces])
        copy = os.path.join(self.dir, "copy.jpg")
        self.assertIsNone(facefinder.hide_faces(PHOTO, faces, style="pixelate", out=copy))
        with open(copy, "rb") as mine, open(os.path.join(out, "2008_002470.jpg"), "rb") as theirs:
            self.assertEqual(mine.read(), theirs.read())
        crops = facefinder.crop_faces(PHOTO, faces, margin=0.25, out=os.path.join(self.dir, "crops"))
        self.assertEqual([os.path.basename(path) for path in crops],
                         [f"2008_002470.face{n}.jpg" for n in range(1, len(faces) + 1)])
        for path in crops:
            with open(path, "rb") as mine, open(os.path.join(out + "_crops", os.path.basename(path)), "rb") as theirs:
                self.assertEqual(mine.read(), theirs.read())

    def test_crops_of_an_array_are_its_own_pixels(self):
        height, width = self.pixels.shape[:2]
        faces = [(100, 50, 40, 40), (width - 20, 10, 40, 30), (width + 5, 0, 10, 10)]
        plain, square = (facefinder.crop_faces(self.pixels, faces, margin=m, square=s)
                         for m, s in ((0.0, False), (0.5, True)))
        np.testing.assert_array_equal(plain[0], self.pixels[50:90, 100:140])
        np.testing.assert_array_equal(plain[1], self.pixels[10:40, width - 20:width])
        self.assertIsNone(plain[2])
        np.testing.assert_array_equal(square[0], self.pixels[30:110, 80:160])
        np.testing.assert_array_equal(square[1], self.pixels[0:65, width - 40:width])

    def test_wrong_arguments_are_refused(self):
        face = [(10, 10, 20, 20)]
        for call, error in [(lambda: facefinder.hide_faces(self.pixels, face, style="smudge"), ValueError),
                            (lambda: facefinder.hide_faces(self.pixels, face, shape="star"), ValueError),
                            (lambda: facefinder.hide_faces(self.pixels, face, strength=0), ValueError),
                            (lambda: facefinder.hide_faces(self.pixels, face, fill=(0, 0, 300)), ValueError),
                            (lambda: facefinder.hide_faces(self.pixels, face, out="x.png"), ValueError),
                            (lambda: facefinder.hide_faces(self.png, face), ValueError),
                            (lambda: facefinder.hide_faces(self.pixels.astype(np.float32), face), TypeError),
                            (lambda: facefinder.hide_faces(self.pixels, [(1, 2, 0, 5)]), ValueError),
                            (lambda: facefinder.crop_faces(self.pixels, face, margin=-1), ValueError),
                            (lambda: facefinder.hide_faces(os.path.join(self.dir, "none.jpg"), face,
                                                           out=os.path.join(self.dir, "c.jpg")), OSError),
                            (lambda: facefinder.hide_faces(self.png, face, out=self.png), OSError)]:
            with self.subTest(error=error):
                self.assertRaises(error, call)
        broken = os.path.join(self.dir, "broken.jpg")
        with open(broken, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0 not really")
        with self.assertRaises(facefinder.PhotoError):
            facefinder.hide_faces(broken, face, out=os.path.join(self.dir, "c.jpg"))


if __name__ == "__main__":
    unittest.main()
