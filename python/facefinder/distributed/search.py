"""The faces of photographs and folders searched on a Dask cluster, for a program that holds a
Client: results as values, in the order of the walk."""

import logging
import os

import facefinder
from facefinder import _core
from facefinder.distributed import workers as on_workers
from facefinder.distributed.pool import WorkerPool
from facefinder.distributed.run import OrderedRun, local_walk, peek, worker_walk

# Photographs the client found that a worker must be able to open before it is given work.
SAMPLE_PHOTOGRAPHS = 3

JournalError = _core._JournalError


class JournalMismatch(ValueError):
    """The journal was written by a run with other settings: `settings` lists (name, value there),
    a name being "small", "very_small" ("on" or "off"), "min_size", "min_confidence", "draw" or
    "detectors"."""

    def __init__(self, journal, settings):
        super().__init__(f"cannot resume from the journal {journal}: it was written by a run with other settings "
                         f"({', '.join(f'{name} {value}' for name, value in settings)})")
        self.settings = settings


class PhotoResult:
    """One photograph's outcome: `path` (as the walk named it), `faces` (Face values, in the order
    facefind detect prints them; empty when it was not searched), `error` (why it was not searched
    in full, or None), `frames` (an animation's frame count; its first frame is searched) and
    `remedy` (for a photograph too large: "max_pixels", "very_small" or "small", the setting that
    would let it be searched, or ""), `searched` (whether its faces were searched for) and `folder`
    (True for a folder named or found that could not be listed, `error` saying why)."""

    __slots__ = ("path", "faces", "error", "frames", "remedy", "searched", "folder")

    def __init__(self, path, faces, error, frames=1, remedy="", searched=False, folder=False):
        self.path, self.faces, self.error = path, faces, error
        self.frames, self.remedy, self.searched, self.folder = frames, remedy, searched, folder

    def __repr__(self):
        return f"PhotoResult(path={self.path!r}, faces={self.faces!r}, error={self.error!r})"


class Skipped:
    """A file or folder the walk passed over: `path`, and `reason`: "folder_link", "sub_folder",
    "not_a_photograph", "fifo", "device" or "socket"."""

    __slots__ = ("path", "reason")

    def __init__(self, path, reason):
        self.path, self.reason = path, reason

    def __repr__(self):
        return f"Skipped(path={self.path!r}, reason={self.reason!r})"


def result_of_line(line):
    """The PhotoResult of a photograph's journal line."""
    path, searched, faces, error, frames, remedy = _core._result_of_record(line)
    return PhotoResult(os.fsdecode(path), [facefinder.Face(*face) for face in faces],
                       os.fsdecode(error) if error else None, frames, remedy, searched)


class ClusterSearch:
    """An iteration over the results of a search on the cluster of `client`; see search().

    Its construction checks the workers and opens the journal; iterating it runs the search.
    `photos` counts the photographs found so far and `walk_over` says whether the walk is done;
    `journal_lost` says that the journal could not be written and the run went on without it.
    Not thread safe; the client is not closed."""

    def __init__(self, client, photographs, *, small=True, very_small=False, models=None, recursive=False,
                 max_pixels=None, journal=None, skipped=False, walk_on_workers=False, tell=None, on_wait=None):
        self.tell = tell or logging.getLogger("facefinder.distributed").warning
        self.skipped = skipped
        self.journal_file = journal
        self.journal_lost = False
        models = os.path.abspath(models) if models is not None else None
        pool = WorkerPool(client, models, small, very_small, self.tell)
        if walk_on_workers:
            pool.start([])
            walk = worker_walk(client, min(pool.ready), photographs, recursive)
        else:
            samples, walk = peek(local_walk(photographs, recursive), SAMPLE_PHOTOGRAPHS)
            pool.start(samples)
        self.journal = open_journal(journal, small, very_small, pool.fingerprint, self.tell)
        options = {"models": models, "small": small, "very_small": very_small,
                   "max_pixels": facefinder.DEFAULT_MAX_PIXELS if max_pixels is None else max_pixels}
        self.run = OrderedRun(client, pool, walk, self.journal, options, self.record, on_wait or (lambda: None))

    @property
    def photos(self):
        return self.run.photos

    @property
    def walk_over(self):
        return self.run.walk_over

    def seen_only_by_workers(self, photographs):
        """Which of `photographs` (as the run named them) hold something for a worker but nothing
        here: for a run that found no photographs, what --walk-on-workers would walk."""
        absolute = {os.path.abspath(path): path for path in photographs}
        here = set(on_workers.paths_with_content(list(absolute)))
        missing = [path for path in absolute if path not in here]
        if not missing or not self.run.pool.ready:
            return []
        answers = self.run.client.run(on_workers.paths_with_content, missing, workers=[min(self.run.pool.ready)],
                                      on_error="return")
        seen = next(iter(answers.values()), [])
        return [absolute[path] for path in missing if not isinstance(seen, BaseException) and path in seen]

    def write_journal(self, write):
        """Calls write(journal), if the run still has a journal; one that cannot be written is
        reported once and the run goes on without it."""
        if self.journal is None:
            return
        try:
            write(self.journal)
        except OSError as error:
            self.journal = None
            self.journal_lost = True
            self.tell(f"cannot write the journal {error} (the run goes on without it)")

    def record(self, line):
        self.write_journal(lambda journal: journal.append_line(line))

    def __iter__(self):
        """PhotoResults in the walk's order (a folder that cannot be listed among them, its error
        set), with Skipped values when asked for. Raises SchedulerLost, and JournalError when the
        journal's file was changed under the run."""
        for item in self.run:
            kind, path, reason = item
            if kind == "photo":
                yield result_of_line(reason)
            elif kind == "passed":
                if self.skipped:
                    yield Skipped(os.fsdecode(path), os.fsdecode(reason))
            else:
                yield PhotoResult(os.fsdecode(path), [], f"cannot list the folder: {os.fsdecode(reason)}", folder=True)
            self.write_journal(lambda journal: journal.sync_if_due())
        self.close_journal()

    def close_journal(self):
        """Flushes the journal's records to the disk and lets another run open it."""
        self.write_journal(lambda journal: journal.sync())
        self.journal = self.run.journal = None

    def cancel(self):
        """Cancels the searches in flight (after Ctrl-C, say), and closes the journal."""
        self.run.cancel()
        self.close_journal()


def open_journal(file, small, very_small, fingerprint, tell):
    """The run's journal, or None without a file. Raises JournalError or JournalMismatch."""
    if not file:
        return None
    try:
        journal = _core._Journal(os.fsencode(file), small, very_small, fingerprint)
    except _core._JournalSettingsDiffer as differ:
        raise JournalMismatch(file, differ.args[0]) from None
    if journal.dropped_torn_record:
        damage = os.fsdecode(journal.dropped_record_damage)
        what = (f"its last record is damaged ({damage})" if damage
                else "its last record was cut short (the run writing it was stopped mid-write)")
        tell(f"note: {file}: {what}; it was dropped, and that photograph is searched again")
    return journal


def search(client, photographs, *, small=True, very_small=False, models=None, recursive=False, max_pixels=None,
           journal=None, skipped=False, walk_on_workers=False, tell=None):
    """The faces of `photographs` (paths of photographs and folders, walked here as they would be
    by facefind detect) searched by the workers of `client`, a distributed.Client: an iterable of
    PhotoResult, one for each photograph in the walk's order, errors as values.

    The scales are those of facefinder.Finder.find; `models` is the folder of the detector files as
    the workers see it (each worker's shipped files when None); `recursive` walks sub-folders;
    `max_pixels` refuses a photograph that decodes to more (facefinder.DEFAULT_MAX_PIXELS when
    None). With `journal` (a file name) every photograph done is recorded, and a search run again
    with the same journal reads those back instead of searching them (the journal of facefind
    detect). `skipped` adds a Skipped value for each file or folder passed over, in its place.
    `walk_on_workers` has a worker walk `photographs` as it sees them (absolute paths are those of
    the workers), for photographs only the workers can read. `tell(message)` is given the notes of
    the run (workers set aside or lost, a journal that cannot be written); by default they go to
    the "facefinder.distributed" logger.

    Each worker is checked as it joins (the package, the detector files, reading a few of the
    photographs found); one that fails, or whose every task fails, is given no more work.
    Raises NoWorkerCanSearch when no worker passes at the start, JournalMismatch or JournalError for
    a journal that cannot be used, and, while iterating, SchedulerLost. The client stays open."""
    return ClusterSearch(client, photographs, small=small, very_small=very_small, models=models,
                         recursive=recursive, max_pixels=max_pixels, journal=journal, skipped=skipped,
                         walk_on_workers=walk_on_workers, tell=tell)


def search_all(client, photographs, **options):
    """The list of what search(client, photographs, **options) yields."""
    return list(search(client, photographs, **options))
