"""Faces of many photographs over a Dask cluster: python3 -m facefinder.distributed [options] PATH...

The photographs and folders are listed here, each photograph is searched as a task on a worker
of the cluster, and the results are written here in photograph order: the tab-separated lines,
dataset file and exit statuses of `facefind detect` with the same flags (the same layers find,
write and list them), and its messages in this program's name. Each worker builds its detector
bank once and reads the photographs itself, so the photographs (by the absolute paths they have
here) and the --models folder must be where every worker sees them.
"""

import argparse
import contextlib
import os
import sys
import threading

import facefinder
from facefinder import _core

PROGRAM = "python3 -m facefinder.distributed"
# Every message this program writes to standard error starts with this.
MESSAGE_PREFIX = "facefinder.distributed: "
# How often the progress line is redrawn while a photograph's result is awaited, in seconds.
PROGRESS_INTERVAL = 0.1
# Files and folders passed over that are named one by one; the rest are counted.
MAX_NOTES_SHOWN = 20
EXIT_ALL_SEARCHED, EXIT_SOME_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Finds faces as facefind detect does, with the searches spread over a Dask cluster.",
        epilog="Exit status: 0 every photograph searched; 1 some failed; 2 bad usage, detector files "
        "the workers cannot read, or a dataset file that cannot be written; 130 stopped by Ctrl-C.",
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
    parser.add_argument("--xml", metavar="FILE", help="write the faces as one dlib XML dataset")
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
        if key not in _worker_finders:
            _worker_finders[key] = facefinder.Finder(models, small, very_small)
        return _worker_finders[key]


def prepare_worker(models, small, very_small):
    """Builds this worker's bank; why it cannot, or None."""
    try:
        _worker_finder(models, small, very_small)
    except facefinder.ModelError as error:
        return str(error) + " (name the folder that holds them, as the workers see it, with --models DIR)"
    return None


def search_photo(path, models, small, very_small):
    """(searched, boxes, error) of one photograph; error is "" when nothing went wrong."""
    searched, faces, error = _worker_finder(models, small, very_small)._outcome(path, small, very_small, 0.0)
    return searched, [face[:4] for face in faces], error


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
    print(MESSAGE_PREFIX + message, file=sys.stderr, flush=True)


class run_report:
    """What the run writes, in photograph order: the lines, the errors, the dataset file, the
    progress line on a terminal, the summary and the exit status."""

    def __init__(self, xml_file):
        self.xml_file = xml_file
        self.images = []
        self.done = self.failed = self.faces = 0
        self.photos = 0
        self.to_terminal = sys.stderr.isatty()
        self.progress_shown = False

    def clear_progress(self):
        if self.progress_shown:
            print("\r\033[K", end="", file=sys.stderr, flush=True)
            self.progress_shown = False

    def show_progress(self):
        if self.to_terminal:
            print(f"\r{self.done}/{self.photos} photographs, {self.faces} faces", end="", file=sys.stderr,
                  flush=True)
            self.progress_shown = True

    def note(self, message):
        self.clear_progress()
        say("note: " + message)

    def failure(self, message):
        self.clear_progress()
        self.failed += 1
        say(message)

    def start(self, paths):
        """The photographs of `paths`, after writing the empty dataset and noting what was passed
        over. Raises OSError when the dataset cannot be written."""
        photos, passed, unlisted = _core._discover(paths, False)
        if self.xml_file:
            facefinder.write_dataset(self.xml_file, [])
        reasons = {"folder_link": "skipped {}: a link to a folder",
                   "sub_folder": "skipped folder {} (sub-folders are not searched)",
                   "not_a_photograph": "skipped {}: not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"}
        for path, reason in passed[:MAX_NOTES_SHOWN]:
            self.note(reasons[reason].format(path))
        if len(passed) > MAX_NOTES_SHOWN:
            self.note(f"and {len(passed) - MAX_NOTES_SHOWN} more files or folders passed over")
        for path, reason in unlisted:
            self.failure(f"{path}: cannot list the folder: {reason}")
        if not photos:
            self.note("no photographs found")
        self.photos = len(photos)
        return photos

    def deliver(self, photo, searched, boxes, error):
        self.done += 1
        if searched:
            self.faces += len(boxes)
            lines = _core._tsv_lines(photo, boxes)
            if lines:
                self.clear_progress()
                sys.stdout.buffer.write(lines)
                sys.stdout.flush()
            self.images.append((photo, boxes))
        if error:
            self.failure(f"{photo}: {error}")
        self.show_progress()

    def finish(self, interrupted):
        self.clear_progress()
        if self.xml_file:
            try:
                facefinder.write_dataset(self.xml_file, self.images)
            except OSError as error:
                self.failure(str(error))
        if self.failed or self.to_terminal:
            say(f"{self.done} of {self.photos} photographs done, {self.faces} faces, {self.failed} failed")
        if interrupted:
            return EXIT_INTERRUPTED
        return EXIT_SOME_FAILED if self.failed else EXIT_ALL_SEARCHED


def prepare_workers(client, models, small, very_small):
    """Has every worker build its bank now; the first reason one could not, or None."""
    if not client.scheduler_info()["workers"]:
        say("note: waiting for a worker to join the scheduler")
        client.wait_for_workers(1)
    problems = client.run(prepare_worker, models, small, very_small)
    return next((problem for problem in problems.values() if problem), None)


def deliver_in_order(photos, futures, report):
    for photo, future in zip(photos, futures):
        while not future.done():
            try:
                future.result(timeout=PROGRESS_INTERVAL)
            except TimeoutError:
                report.show_progress()
            except Exception:  # the task failed; reported below
                pass
        try:
            searched, boxes, error = future.result()
        except Exception as failure:  # a worker lost, or an error outside the photograph's search
            searched, boxes, error = False, [], f"the search's task failed: {failure}"
        report.deliver(photo, searched, boxes, error)
        future.release()


def main(argv=None):
    args = parse_arguments(argv)
    small, very_small = not args.no_small, args.very_small
    models = os.path.abspath(args.models) if args.models else None
    report = run_report(args.xml or "")
    with contextlib.ExitStack() as closing:
        client = connect(args, closing)
        problem = prepare_workers(client, models, small, very_small)
        if problem:
            say(problem)
            return EXIT_USAGE
        try:
            photos = report.start(args.paths)
        except OSError as error:
            say(str(error))
            return EXIT_USAGE
        futures = client.map(search_photo, [os.path.abspath(photo) for photo in photos],
                             models=models, small=small, very_small=very_small, pure=False)
        try:
            deliver_in_order(photos, futures, report)
        except KeyboardInterrupt:
            client.cancel(futures)
            return report.finish(interrupted=True)
        return report.finish(interrupted=False)


if __name__ == "__main__":
    # Run as the package's module, not as __main__, so the workers find the functions they are sent.
    from facefinder.distributed import main as package_main

    sys.exit(package_main())
