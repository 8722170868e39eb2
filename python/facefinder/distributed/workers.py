"""What runs on the workers: each worker's detector bank, built once, the check a worker passes
before it is given photographs, and the search of one batch.

Dask sends these functions to the workers by name, so they stay in this module (not in __main__)
and a worker must be able to import facefinder to run them.
"""

import os
import sys
import threading
import time

import facefinder
from facefinder import _core

_finders = {}
_finders_lock = threading.Lock()


def _finder(models, small, very_small):
    key = (models, small, very_small)
    with _finders_lock:
        if not _finders:
            # Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_ set low, which also fixes
            # the C library's mmap threshold at 128 KiB: every search's planes would come from the
            # kernel again as page faults, and searches took 1.5 times as long.
            _core._reuse_freed_memory()
        if key not in _finders:
            _finders[key] = _core.Finder(os.fsencode(facefinder.SHIPPED_MODELS if models is None else models),
                                         small, very_small)
        return _finders[key]


def check_worker(models, small, very_small, samples=()):
    """What a worker must pass before it is given photographs: its bank built from `models`, and the
    sample photographs (paths as the client read them) opened. A dict of "problem" (why it cannot
    search, or None), "fingerprint" (its bank's), "version" (its package's) and "unreadable"
    (the samples it cannot open, each with the system's reason)."""
    answer = {"problem": None, "fingerprint": None, "version": facefinder.__version__, "unreadable": []}
    try:
        answer["fingerprint"] = _finder(models, small, very_small)._fingerprint
    except facefinder.ModelError as error:
        answer["problem"] = str(error) + " (name the folder that holds them, as the workers see it, with --models DIR)"
    for sample in samples:
        try:
            with open(sample, "rb") as photo:
                photo.read(1)
        except OSError as error:
            answer["unreadable"].append((sample, error.strerror or str(error)))
    return answer


def paths_with_content(paths):
    """Which of `paths` (absolute) are, for the caller, a file or a folder that holds something."""
    def has_content(path):
        try:
            return not os.path.isdir(path) or any(True for _ in os.scandir(path))
        except OSError:
            return False

    return [path for path in paths if os.path.exists(path) and has_content(path)]


def search_batch(photos, models, small, very_small, max_pixels=facefinder.DEFAULT_MAX_PIXELS):
    """The journal lines of `photos`, pairs of (the path the run names, the path to read), the
    seconds the searches took and the address of the worker that searched them."""
    finder = _finder(models, small, very_small)
    start = time.monotonic()
    lines = [finder._record(read, path, small, very_small, max_pixels) for path, read in photos]
    return lines, time.monotonic() - start, worker_address()


def worker_address():
    """The address of the Dask worker running the caller, or None outside a worker."""
    dask = sys.modules.get("distributed")
    if dask is None:  # every worker has imported it; elsewhere, importing it would cost the caller's memory
        return None
    try:
        return dask.get_worker().address
    except ValueError:
        return None


class FolderWalk:
    """The walk of photographs and folders that only the workers see, run on one worker as a Dask
    actor: pairs of (the path as the run names it, the path as the worker reads it) walked in turn,
    each step named as the run names its path."""

    def __init__(self, paths, recursive):
        self.paths = list(paths)
        self.recursive = recursive
        self.walk = None
        self.prefix = None

    def next_steps(self, most):
        """Up to `most` steps (kind, path, reason, read path); fewer only at the end."""
        steps = []
        while len(steps) < most:
            if self.walk is None:
                if not self.paths:
                    break
                named, read = self.paths.pop(0)
                self.walk = iter(_core._Walk([read], self.recursive))
                self.prefix = (named, read)
            try:
                kind, path, reason = next(self.walk)
            except StopIteration:
                self.walk = None
                continue
            named, read = self.prefix
            steps.append((kind, named + path[len(read):] if path.startswith(read) else path, reason, path))
        return steps
