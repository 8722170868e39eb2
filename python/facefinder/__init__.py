"""Face finding with the engine of the face finder window and `facefind detect`: the same faces, in
the same order.

    import facefinder
    faces = facefinder.find_faces("photo.jpg")            # [Face(left, top, width, height, ...), ...]
    finder = facefinder.Finder()                           # reads the detector files once
    results = [(p, finder.find(p)) for p in photos]        # searches may run in several threads
    facefinder.write_dataset("faces.xml", results)         # dlib's XML dataset of the boxes

A photograph is a path (str, bytes or os.PathLike, as os.fsencode takes them) or a NumPy uint8 array (H x W grey, or H x W x 3 RGB). Each face is a Face:
its box (left, top, width, height, in the pixels of the file as stored), its confidence (the
detector's score above its threshold) and its detector ("faces_left.dat x1", "frontal x2": the
detector file, or dlib's built-in frontal detector, and the scale the face was found at). A Face
unpacks and compares like the tuple (left, top, width, height).

SHIPPED_MODELS is the folder of the detector files that come with the package, DEFAULT_MAX_PIXELS
the most pixels a photograph file may decode to unless `max_pixels` says otherwise, __version__ the
project's version. Types are in the stubs beside this file (__init__.pyi).

Errors: PhotoError (a ValueError) for a photograph that cannot be searched, ModelError (an OSError)
for detector files that cannot be read, MemoryError for a photograph whose search would not fit
in memory, TypeError for a photograph that is neither a path nor an array (a file's bytes among
them).
"""

import os
import warnings

from facefinder import _openmp_wait


def _choose_openmp_wait():
    """The engine's teams wait at their barriers with a short spin, then sleep, so that searches stay
    fast when other work shares the processors; the OpenMP runtime reads that from the environment
    once, as _core loads it, and a user's own OMP_WAIT_POLICY or GOMP_SPINCOUNT stands."""
    setting = _openmp_wait.default_setting(os.environ.get("OMP_WAIT_POLICY"), os.environ.get("GOMP_SPINCOUNT"))
    if setting is None:
        return
    if _openmp_wait.runtime_loaded():
        name, value = setting
        warnings.warn(f"the OpenMP runtime was loaded before facefinder, with its own wait: searches may "
                      f"slow down many times over when other work shares the processors; set {name}={value} "
                      f"in the environment before Python starts", RuntimeWarning, stacklevel=3)
        return
    os.environ.setdefault(*setting)


_choose_openmp_wait()

from facefinder._core import Finder as _EngineFinder  # noqa: E402 (after the wait is chosen)
from facefinder._core import DEFAULT_MAX_PIXELS, ModelError, PhotoError, __version__  # noqa: E402
from facefinder._core import _shipped_models  # noqa: E402
from facefinder._core import crop_faces, hide_faces  # noqa: E402
from facefinder._core import write_dataset as _write_dataset  # noqa: E402

__all__ = ["Face", "Finder", "find_faces", "write_dataset", "hide_faces", "crop_faces", "PhotoError", "ModelError", "SHIPPED_MODELS",
           "DEFAULT_MAX_PIXELS", "__version__"]

# The detector files that come with the package: those installed with it
# (PREFIX/share/facefinder/models), or in a build tree the package's own models/ folder.
SHIPPED_MODELS = _shipped_models(os.fsencode(os.path.dirname(os.path.abspath(__file__))))


class Face(tuple):
    """One face: the tuple (left, top, width, height), with `confidence` and `detector` besides.

    The box is in the pixels of the photograph file as stored (not turned by its EXIF
    orientation); `confidence` is the detector's score above its threshold (higher is surer);
    `detector` names the detector file, or "frontal" for dlib's built-in one, and the scale:
    "faces_left.dat x1", "frontal x2".
    """

    def __new__(cls, left, top, width, height, confidence, detector):
        face = super().__new__(cls, (left, top, width, height))
        face.confidence = confidence
        face.detector = detector
        return face

    def __getnewargs__(self):  # pickled (by Dask, for one) with everything it holds
        return (*self, self.confidence, self.detector)

    left = property(lambda self: self[0], doc="The box's left column.")
    top = property(lambda self: self[1], doc="The box's top row.")
    width = property(lambda self: self[2], doc="The box's width in pixels.")
    height = property(lambda self: self[3], doc="The box's height in pixels.")

    def __repr__(self):
        return (f"Face(left={self[0]}, top={self[1]}, width={self[2]}, height={self[3]}, "
                f"confidence={self.confidence!r}, detector={self.detector!r})")


def _models_folder(models):
    return os.fsencode(SHIPPED_MODELS if models is None else models)


class Finder:
    """A detector bank read once from `models` (the shipped detector files when None).

    `small` and `very_small` say which scales the bank is built for (both by default); leaving one
    out skips its detector files. Raises ModelError when a detector file is missing or unreadable.
    Any number of threads may search with one Finder at once (the search releases the GIL).
    """

    __slots__ = ("_engine",)

    def __init__(self, models=None, small=True, very_small=True):
        # The engine's bank, held rather than inherited, so its internal calls are not this type's.
        self._engine = _EngineFinder(_models_folder(models), small, very_small)

    @property
    def small(self):
        """Whether the bank can search the photograph enlarged twice."""
        return self._engine.small

    @property
    def very_small(self):
        """Whether the bank can search the photograph enlarged four times."""
        return self._engine.very_small

    def find(self, image, small=True, very_small=False, min_confidence=0.0, max_pixels=None):
        """The faces of `image` searched at x1, at x2 when `small`, at x4 when `very_small`, as
        Faces in the search's order; only those whose confidence is at least `min_confidence`.

        `image` is a path (str, bytes or os.PathLike) or a NumPy uint8 array, H x W grey or
        H x W x 3 RGB. A photograph file that decodes to more than `max_pixels` pixels
        (DEFAULT_MAX_PIXELS, 200 million, when None) is refused with PhotoError before it is
        decoded. Raises PhotoError (the photograph cannot be searched), MemoryError (its search
        would not fit in memory), ValueError (a scale the Finder was built without, an array of
        another shape), TypeError (neither a path nor a uint8 array)."""
        return [Face(*face) for face in self._engine._find(image, small, very_small, min_confidence, max_pixels)]


def find_faces(image, small=True, very_small=False, models=None, min_confidence=0.0, max_pixels=None):
    """The faces of `image` with these scales, as Finder.find gives them.

    Reads the detector files on every call; use a Finder for many photographs.
    """
    return Finder(models, small, very_small).find(image, small, very_small, min_confidence, max_pixels)


def write_dataset(file, results):
    """Writes `results`, pairs of (photograph path, faces), as dlib's XML dataset.

    Relative paths are made relative to the dataset's folder, as dlib's tools read them, and the
    file is replaced whole or left as it was. Raises OSError.
    """
    _write_dataset(os.fsencode(file),
                   [(os.fsencode(path), [tuple(face[:4]) for face in faces]) for path, faces in results])
