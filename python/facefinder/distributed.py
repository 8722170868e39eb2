"""Faces of many photographs over a Dask cluster: python3 -m facefinder.distributed [options] PATH...

The photographs and folders are walked here as the run goes, the photographs are sent to the
workers of the cluster in batches, and the results are written here in photograph order: the
tab-separated lines, dataset file and exit statuses of `facefind detect` with the same flags (the
same layers find, write and list them), and its messages in this program's name. Each worker
builds its detector bank once and reads the photographs itself, so the photographs (by the
absolute paths they have here) and the --models folder must be where every worker sees them.

Memory stays flat however many photographs there are: a bounded number of batches is in flight,
results wait for their turn in a buffer no larger than those batches, and the walk runs only as
far ahead as the batches need. A worker lost mid-batch costs nothing but time: Dask runs its batch
again on another worker, and a batch's results are written once, when its task's result comes.
With --journal FILE (the journal of facefind detect) an interrupted run is resumed. A scheduler
lost mid-run ends the run with what was printed so far in the dataset file, and says so.
"""

import argparse
import collections
import concurrent.futures
import contextlib
import logging
import os
import sys
import threading
import time

import facefinder
from facefinder import _core

PROGRAM = "python3 -m facefinder.distributed"
# Every message this program writes to standard error starts with this.
MESSAGE_PREFIX = "facefinder.distributed: "
# How often the progress line is redrawn while a result is awaited, in seconds.
PROGRESS_INTERVAL = 0.1
# Files and folders passed over that are named one by one; the rest are counted.
MAX_NOTES_SHOWN = 20
EXIT_ALL_SEARCHED, EXIT_SOME_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130
# A batch is sized to take about this long on a worker, from the time the batches so far took: long
# enough that the scheduler's cost per task is lost in it, short enough that a lost worker costs
# little and the last batches leave no worker idle for long.
BATCH_SECONDS = 10.0
# At most this many photographs a batch (a few hundred: small photographs take a few hundredths of a
# second each); the first batches hold one photograph, so that the first results come at once.
MOST_PHOTOS_A_BATCH = 256
# Batches in flight per worker: one searched, one waiting on the worker, so none is ever idle.
BATCHES_IN_FLIGHT_PER_WORKER = 2
# Items (notes, photographs read back from the journal) the walk may run ahead of the next result.
MOST_ITEMS_WAITING = 4096
PIXELS_PER_MEGAPIXEL = 1_000_000
# What lets a photograph refused as too large be searched, as the module names it, in this
# program's options.
TOO_LARGE_ADVICE = {"max_pixels": " (raise --max-pixels to search it)",
                    "very_small": " (leave out --very-small to search it)",
                    "small": " (add --no-small to search it)",
                    "": ""}


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Finds faces as facefind detect does, with the searches spread over a Dask cluster.",
        epilog="Exit status: 0 every photograph searched; 1 some failed, or the scheduler was lost mid-run; "
        "2 bad usage, Dask missing, "
        "detector files the workers cannot read, or a dataset file that cannot be written; 130 stopped by Ctrl-C.",
    )
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the scheduler of a running cluster, e.g. tcp://host:8786 "
                        "(default: a cluster of local worker processes)")
    parser.add_argument("--workers", metavar="N", type=_positive_whole_number,
                        help="worker processes of the local cluster (default: one per processor core)")
    parser.add_argument("--models", metavar="DIR",
                        help="the folder of the detector files, as the workers see it "
                        "(default: the files shipped with each worker's facefinder package)")
    parser.add_argument("--small", action="store_true", help="search for small faces too (the default)")
    parser.add_argument("--no-small", action="store_true", help="leave out the x2 search")
    parser.add_argument("--very-small", action="store_true", help="add the x4 search")
    parser.add_argument("-r", "--recursive", action="store_true", help="search sub-folders too")
    parser.add_argument("--xml", metavar="FILE", help="write the faces as one dlib XML dataset")
    parser.add_argument("--journal", metavar="FILE",
                        help="record every photograph done in FILE; run again with the same FILE to resume "
                        "(the journal of facefind detect, with the same flags and detector files)")
    parser.add_argument("--max-pixels", metavar="MP", type=_positive_whole_number,
                        default=facefinder.DEFAULT_MAX_PIXELS // PIXELS_PER_MEGAPIXEL,
                        help="the most megapixels a photograph may decode to (default: %(default)s, which admits "
                        "every camera's photographs); one with more is refused before it is decoded")
    parser.add_argument("paths", nargs="+", metavar="PATH", help="photographs and folders")
    args = parser.parse_args(argv)
    if args.scheduler and args.workers:
        parser.error("--workers starts a local cluster; the workers of --scheduler are those started there")
    return args


def _positive_whole_number(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number of at least 1")
    return value


# What runs on the workers. Functions are sent to the workers by name, so these must stay in this
# module (not in __main__) and the workers must be able to import facefinder.

_worker_finders = {}
_worker_finders_lock = threading.Lock()


def _worker_finder(models, small, very_small):
    key = (models, small, very_small)
    with _worker_finders_lock:
        if not _worker_finders:
            # Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_ set low, which also fixes
            # the C library's mmap threshold at 128 KiB: every search's planes would come from the
            # kernel again as page faults, and searches took 1.5 times as long.
            _core._reuse_freed_memory()
        if key not in _worker_finders:
            _worker_finders[key] = facefinder.Finder(models, small, very_small)._engine
        return _worker_finders[key]


def prepare_worker(models, small, very_small):
    """Builds this worker's bank: (why it cannot or None, the bank's fingerprint)."""
    try:
        return None, _worker_finder(models, small, very_small)._fingerprint
    except facefinder.ModelError as error:
        return str(error) + " (name the folder that holds them, as the workers see it, with --models DIR)", None


def search_batch(photos, models, small, very_small, max_pixels=facefinder.DEFAULT_MAX_PIXELS):
    """The journal lines of `photos`, pairs of (the path the run names, the path to read), and the
    seconds the searches took."""
    finder = _worker_finder(models, small, very_small)
    start = time.monotonic()
    lines = [finder._record(read, path, small, very_small, max_pixels) for path, read in photos]
    return lines, time.monotonic() - start


# What runs here.

def connect(args, closing):
    """A client of the scheduler named, or of a new local cluster closed with `closing`."""
    from distributed import Client, LocalCluster

    if args.scheduler:
        return closing.enter_context(Client(args.scheduler))
    cluster = closing.enter_context(LocalCluster(
        n_workers=args.workers or _core._default_jobs(), threads_per_worker=1, processes=True,
        host="127.0.0.1", dashboard_address=None))
    return closing.enter_context(Client(cluster))


def say(message):
    """`message` on standard error; paths in it are bytes decoded by os.fsdecode, written back as
    the bytes they were."""
    sys.stderr.buffer.write((MESSAGE_PREFIX + message + "\n").encode("utf-8", "surrogateescape"))
    sys.stderr.flush()


class run_report:
    """What the run writes, in photograph order: the lines, the errors and notes, the dataset file,
    the journal, the progress line on a terminal, the summary and the exit status."""

    PASSED_OVER = {b"folder_link": "skipped {}: a link to a folder",
                   b"sub_folder": "skipped folder {} (add -r to search sub-folders)",
                   b"not_a_photograph": "skipped {}: not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file",
                   b"fifo": "skipped {}: a FIFO, not a regular file",
                   b"device": "skipped {}: a device, not a regular file",
                   b"socket": "skipped {}: a socket, not a regular file"}

    # A search refused as too large for the workers' memory, by the largest scale it searched.
    def __init__(self, xml_file, journal, journal_file):
        self.xml_file = xml_file
        self.journal = journal
        self.journal_file = journal_file
        self.journal_lost = False  # the journal could not be written; the run went on without it
        self.images = []
        self.done = self.failed = self.faces = 0
        self.photos = 0
        self.passed_over = 0
        self.to_terminal = sys.stderr.isatty()
        self.progress_shown = False

    def clear_progress(self):
        if self.progress_shown:
            print("\r\033[K", end="", file=sys.stderr, flush=True)
            self.progress_shown = False

    def show_progress(self, finding):
        if self.to_terminal:
            found = f"{self.photos}+" if finding else f"{self.photos}"
            print(f"\r{self.done}/{found} photographs, {self.faces} faces", end="", file=sys.stderr, flush=True)
            self.progress_shown = True

    def note(self, message):
        self.clear_progress()
        say("note: " + message)

    def failure(self, message):
        self.clear_progress()
        self.failed += 1
        say(message)

    def start(self):
        """Writes the empty dataset. Raises OSError when it cannot be written."""
        if self.xml_file:
            facefinder.write_dataset(self.xml_file, [])

    def passed(self, path, reason):
        self.passed_over += 1
        if self.passed_over <= MAX_NOTES_SHOWN:
            self.note(self.PASSED_OVER[reason].format(os.fsdecode(path)))

    def unlisted(self, path, reason):
        self.failure(f"{os.fsdecode(path)}: cannot list the folder: {os.fsdecode(reason)}")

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
            self.clear_progress()
            say(f"cannot write the journal {error} (the run goes on without it)")

    def record(self, line):
        """Adds a photograph's journal line to the journal."""
        self.write_journal(lambda journal: journal.append_line(line))

    def sync_journal_if_due(self):
        """Flushes the journal's records to the disk when a second has passed since it last was."""
        self.write_journal(lambda journal: journal.sync_if_due())

    def deliver(self, line):
        """Writes the photograph of a journal line: its lines, its error, its place in the dataset."""
        path, searched, boxes, error, frames, remedy = _core._result_of_record(line)
        self.done += 1
        if searched:
            self.faces += len(boxes)
            lines = _core._tsv_lines(path, boxes)
            if lines:
                self.clear_progress()
                sys.stdout.buffer.write(lines)
                sys.stdout.flush()
            if self.xml_file:  # the dataset is written whole at the end; without one, nothing is kept
                self.images.append((path, boxes))
            if frames > 1:
                self.note(f"{os.fsdecode(path)}: animated ({frames} frames); its first frame was searched")
        if error:
            self.failure(f"{os.fsdecode(path)}: {os.fsdecode(error)}{TOO_LARGE_ADVICE[remedy]}")

    def end_of_walk(self):
        if self.passed_over > MAX_NOTES_SHOWN:
            self.note(f"and {self.passed_over - MAX_NOTES_SHOWN} more files or folders passed over")
        if not self.photos:
            self.note("no photographs found")

    def finish(self, stopped_status=None):
        """Writes the dataset of the photographs delivered, syncs the journal, and gives the exit
        status: `stopped_status` for a run stopped before its end."""
        self.clear_progress()
        if self.xml_file:
            try:
                facefinder.write_dataset(self.xml_file, self.images)
            except OSError as error:
                self.failure(str(error))
        self.write_journal(lambda journal: journal.sync())
        if self.journal_lost:
            say(f"the journal {self.journal_file} lacks the photographs done after it could not be written: "
                "a run resumed with it searches them again")
        if self.failed or self.journal_lost or self.to_terminal:
            say(f"{self.done} of {self.photos} photographs done, {self.faces} faces, {self.failed} failed")
        if stopped_status is not None:
            return stopped_status
        return EXIT_SOME_FAILED if self.failed or self.journal_lost else EXIT_ALL_SEARCHED


def prepare_workers(client, models, small, very_small):
    """Has every worker build its bank now: (the first reason one could not or None, the banks'
    fingerprint)."""
    if not client.scheduler_info()["workers"]:
        say("note: waiting for a worker to join the scheduler")
        client.wait_for_workers(1)
    answers = list(client.run(prepare_worker, models, small, very_small).values())
    problem = next((problem for problem, _ in answers if problem), None)
    fingerprints = {fingerprint for _, fingerprint in answers}
    if not problem and len(fingerprints) > 1:
        problem = "the workers read different detector files (give every worker the same --models folder)"
    return problem, next(iter(fingerprints), None)


class scheduler_lost(Exception):
    """The connection to the scheduler closed mid-run: the tasks in flight are lost with it."""


class ordered_run:
    """The walk's items in order, the photographs searched in batches on the cluster or read back
    from the journal, handed to the report as their turn comes."""

    class photo:
        __slots__ = ("path", "line")

        def __init__(self, path, line):
            self.path, self.line = path, line  # line: the journal line, once known

    def __init__(self, client, args, report, journal, search_options):
        self.client = client
        self.report = report
        self.journal = journal
        self.search_options = search_options
        self.walk = iter(_core._Walk([os.fsencode(path) for path in args.paths], args.recursive))
        self.walk_over = False
        self.items = collections.deque()  # ("photo", photo) | ("passed", path, reason) | ("unlisted", ...)
        self.batch = []  # photographs not yet sent
        self.in_flight = {}  # future -> its photographs
        self.batch_size = 1
        self.seconds_per_photo = None
        workers = max(1, len(client.scheduler_info()["workers"]))
        self.most_in_flight = BATCHES_IN_FLIGHT_PER_WORKER * workers

    def read_walk(self):
        """Walks on until a batch is full (or the walk is over), as long as batches may be sent."""
        while (not self.walk_over and len(self.in_flight) < self.most_in_flight
               and len(self.items) < MOST_ITEMS_WAITING and len(self.batch) < self.batch_size):
            try:
                kind, path, reason = next(self.walk)
            except StopIteration:
                self.walk_over = True
                break
            if kind != "photograph":
                self.items.append((kind, path, reason))
                continue
            self.report.photos += 1
            recorded = self.journal.recorded(path) if self.journal is not None else None
            photo = self.photo(path, recorded)
            self.items.append(("photo", photo))
            if recorded is None:
                self.batch.append(photo)
        # A batch goes when it is full, or when it cannot grow (the walk is over, or waits for the
        # items before), or when no worker has anything to do. The last photographs are shared out
        # among the batches that may still be sent, so that no worker waits for another's batch.
        free = self.most_in_flight - len(self.in_flight)
        if not self.batch or free == 0:
            return
        if self.walk_over:
            self.send_batches(free)
        elif (len(self.batch) >= self.batch_size or len(self.items) >= MOST_ITEMS_WAITING
              or not self.in_flight):
            self.send_batches(1)

    def send_batches(self, pieces):
        """Sends the photographs waiting as `pieces` batches of about equal size (at most
        batch_size each: the rest wait for the next batch)."""
        size = min(self.batch_size, -(-len(self.batch) // pieces))
        for _ in range(pieces):
            batch, self.batch = self.batch[:size], self.batch[size:]
            if not batch:
                return
            future = self.client.submit(search_batch, [(photo.path, os.path.abspath(photo.path)) for photo in batch],
                                        pure=False, **self.search_options)
            self.in_flight[future] = batch

    def collect(self, future):
        """Takes a finished batch's lines: journalled at once, written when their turn comes."""
        photos = self.in_flight.pop(future)
        if future.cancelled():  # nothing here cancels a task while the run goes on
            raise scheduler_lost()
        try:
            lines, seconds = future.result()
        except Exception as failure:  # not the photographs' searches (those never raise): the task's
            # Not journalled: a resumed run tries these photographs again.
            for photo in photos:
                photo.line = _core._failure_record(photo.path, f"the search's task failed: {failure}")
            future.release()
            return
        future.release()
        for photo, line in zip(photos, lines):
            photo.line = line
            self.report.record(line)
        self.learn_batch_size(seconds / len(photos))

    def learn_batch_size(self, seconds_per_photo):
        self.seconds_per_photo = (seconds_per_photo if self.seconds_per_photo is None
                                  else 0.5 * (self.seconds_per_photo + seconds_per_photo))
        wanted = int(BATCH_SECONDS / max(self.seconds_per_photo, 1e-6))
        self.batch_size = max(1, min(MOST_PHOTOS_A_BATCH, wanted))

    def deliver_ready(self):
        while self.items:
            item = self.items[0]
            if item[0] == "photo":
                if item[1].line is None:
                    return
                self.report.deliver(item[1].line)
            elif item[0] == "passed":
                self.report.passed(item[1], item[2])
            else:
                self.report.unlisted(item[1], item[2])
            self.items.popleft()

    def over(self):
        return self.walk_over and not self.items and not self.in_flight and not self.batch

    def run(self):
        from distributed import wait

        while not self.over():
            self.read_walk()
            self.deliver_ready()
            if self.in_flight:
                try:
                    done, _ = wait(list(self.in_flight), timeout=PROGRESS_INTERVAL, return_when="FIRST_COMPLETED")
                except TimeoutError:
                    done = []
                except concurrent.futures.CancelledError:  # Dask cancels the tasks of a scheduler gone
                    raise scheduler_lost() from None
                for future in done:
                    self.collect(future)
                self.deliver_ready()
            self.report.sync_journal_if_due()
            self.report.show_progress(not self.walk_over)
        self.report.end_of_walk()

    def cancel(self):
        self.client.cancel(list(self.in_flight))


def open_journal(args, small, very_small, fingerprint):
    """The run's journal, or None without --journal. Raises OSError or ValueError worded for the user."""
    if not args.journal:
        return None
    try:
        journal = _core._Journal(os.fsencode(args.journal), small, very_small, fingerprint)
    except _core._JournalSettingsDiffer as differ:
        flags = {"small": {"on": "--small", "off": "--no-small"},
                 "very_small": {"on": "--very-small", "off": "no --very-small"}}
        there = []
        for name, value in differ.args[0]:
            if name in flags:
                there.append(flags[name][value])
            elif name == "detectors":
                there.append("other detector files")
            else:
                there.append(f"--{name.replace('_', '-')} {value}")
        raise ValueError(f"cannot resume from the journal {args.journal}: it was written by a run with "
                         f"{', '.join(there)}; run with the same search flags and detector files, or name "
                         "another --journal file") from None
    except _core._JournalError as error:
        raise OSError(f"cannot use the journal {error}") from None
    if journal.dropped_torn_record:
        damage = os.fsdecode(journal.dropped_record_damage)
        what = (f"its last record is damaged ({damage})" if damage
                else "its last record was cut short (the run writing it was stopped mid-write)")
        say(f"note: {args.journal}: {what}; it was dropped, and that photograph is searched again")
    return journal


def silence_dask():
    """Logging made silent for the rest of the run: once the scheduler is lost, closing the client
    logs each failed reconnection as a traceback (through Dask's loggers and asyncio's), where this
    program has said what happened."""
    logging.disable(logging.CRITICAL)


def dask_missing():
    """Why Dask's distributed package cannot be imported, or None when it can."""
    try:
        import distributed  # noqa: F401 (imported where it is used)
    except ImportError as error:
        return (f"needs Dask's distributed package, which cannot be imported ({error}): install Debian's "
                "python3-distributed, or Dask from elsewhere")
    return None


def main(argv=None):
    args = parse_arguments(argv)
    missing = dask_missing()
    if missing:
        say(missing)
        return EXIT_USAGE
    small, very_small = not args.no_small, args.very_small
    models = os.path.abspath(args.models) if args.models else None
    with contextlib.ExitStack() as closing:
        client = connect(args, closing)
        problem, fingerprint = prepare_workers(client, models, small, very_small)
        if problem:
            say(problem)
            return EXIT_USAGE
        try:
            journal = open_journal(args, small, very_small, fingerprint)
            report = run_report(args.xml or "", journal, args.journal)
            report.start()
        except (OSError, ValueError) as error:
            say(str(error))
            return EXIT_USAGE
        scheduler = client.scheduler.address
        run = ordered_run(client, args, report, journal,
                          {"models": models, "small": small, "very_small": very_small,
                           "max_pixels": args.max_pixels * PIXELS_PER_MEGAPIXEL})
        try:
            run.run()
        except KeyboardInterrupt:
            run.cancel()
            return report.finish(EXIT_INTERRUPTED)
        except scheduler_lost:
            silence_dask()
            resume = (f"run again with the same --journal {args.journal} to go on" if args.journal else
                      "run again with --journal FILE to be able to go on where a run stops")
            done = f"{report.done} photograph{'' if report.done == 1 else 's'}"
            report.clear_progress()
            say(f"the connection to the scheduler at {scheduler} was lost: the run stopped after {done}; {resume}")
            return report.finish(EXIT_SOME_FAILED)
        except _core._JournalError as error:  # its file was changed under the run
            run.cancel()
            say(str(error))
            return EXIT_SOME_FAILED
        return report.finish()


if __name__ == "__main__":
    # Run as the package's module, not as __main__, so the workers find the functions they are sent.
    from facefinder.distributed import main as package_main

    try:
        sys.exit(package_main())
    except KeyboardInterrupt:  # before the run started or while it was closing: nothing to write
        sys.exit(EXIT_INTERRUPTED)
