"""Face finding with the engine of `facefind detect`: the same faces, in the same order.

    import facefinder
    faces = facefinder.find_faces("photo.jpg")            # [(left, top, width, height), ...]
    finder = facefinder.Finder()                           # reads the detector files once
    results = [(p, finder.find(p)) for p in photos]        # searches may run in several threads
    facefinder.write_dataset("faces.xml", results)         # the dataset facefind detect --xml writes

A photograph is a path or a NumPy uint8 array (H x W grey, or H x W x 3 RGB). Errors carry the
messages `facefind detect` prints: PhotoError (a ValueError) for a photograph that cannot be
searched, ModelError (an OSError) for detector files that cannot be read, MemoryError for a
photograph whose search would not fit in memory.
"""

import os

from facefinder._core import Finder as _EngineFinder
from facefinder._core import ModelError, PhotoError
from facefinder._core import write_dataset as _write_dataset

__all__ = ["Finder", "find_faces", "write_dataset", "PhotoError", "ModelError", "SHIPPED_MODELS"]

# The detector files built with the package.
SHIPPED_MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")


def _models_folder(models):
    return SHIPPED_MODELS if models is None else os.fsdecode(models)


class Finder(_EngineFinder):
    """A detector bank read once from `models` (the shipped detector files when None).

    find(image, small=True, very_small=False) searches one photograph. `small` and `very_small`
    here say which scales the bank is built for (both by default); leaving one out skips its
    detector files, as `facefind detect --no-small` does.
    """

    def __init__(self, models=None, small=True, very_small=True):
        super().__init__(_models_folder(models), small, very_small)


def find_faces(image, small=True, very_small=False, models=None):
    """The faces `facefind detect` reports for `image` with these flags, as (left, top, width, height).

    Reads the detector files on every call; use a Finder for many photographs.
    """
    return Finder(models, small, very_small).find(image, small, very_small)


def write_dataset(file, results):
    """Writes `results`, pairs of (photograph path, faces), as dlib's XML dataset.

    The file is the one `facefind detect --xml` writes: relative paths are made relative to the
    dataset's folder, and the file is replaced whole or left as it was. Raises OSError.
    """
    _write_dataset(os.fsdecode(file), [(os.fsdecode(path), list(faces)) for path, faces in results])
