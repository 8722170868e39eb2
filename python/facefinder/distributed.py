"""facefind detect over a Dask cluster: python3 -m facefinder.distributed [options] PATH...

The photographs and folders are listed here, each photograph is searched as a task on a worker
of the cluster, and the results are written here in photograph order: the lines, errors, dataset
file and exit status of `facefind detect` with the same flags, from the same code. Each worker
builds its detector bank once and reads the photographs itself, so the photographs (by the
absolute paths they have here) and the --models folder must be where every worker sees them.
"""

import argparse
import contextlib
import os
import sys
import threading

import facefinder
from facefinder import _core

PROGRAM = "python3 -m facefinder.distributed"
# How often the progress bar is redrawn while a photograph's result is awaited, in seconds.
PROGRESS_INTERVAL = 0.1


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
        return str(error)
    return None


def search_photo(path, models, small, very_small):
    """(searched, faces, error) of one photograph, as facefind detect's batch gives them."""
    return _worker_finder(models, small, very_small)._outcome(path, small, very_small)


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


def prepare_workers(client, models, small, very_small):
    """Has every worker build its bank now; the first reason one could not, or None."""
    if not client.scheduler_info()["workers"]:
        print(_core._command_message("note: waiting for a worker to join the scheduler"), file=sys.stderr)
        client.wait_for_workers(1)
    problems = client.run(prepare_worker, models, small, very_small)
    return next((problem for problem in problems.values() if problem), None)


def deliver_in_order(futures, run):
    for future in futures:
        while not future.done():
            try:
                future.result(timeout=PROGRESS_INTERVAL)
            except TimeoutError:
                run.show_progress()
            except Exception:  # the task failed; reported below
                pass
        try:
            searched, faces, error = future.result()
        except Exception as failure:  # a worker lost, or an error outside the photograph's search
            searched, faces, error = False, [], f"the search's task failed: {failure}"
        run.deliver(searched, faces, error)
        future.release()


def main(argv=None):
    args = parse_arguments(argv)
    small, very_small = not args.no_small, args.very_small
    models = os.path.abspath(args.models) if args.models else None
    run = _core._BatchRun(args.paths, small, very_small, args.xml or "")
    with contextlib.ExitStack() as closing:
        client = connect(args, closing)
        problem = prepare_workers(client, models, small, very_small)
        if problem:
            print(_core._command_message(problem), file=sys.stderr)
            return _core._exit_usage
        try:
            photos = run.start()
        except OSError as error:
            print(_core._command_message(str(error)), file=sys.stderr)
            return _core._exit_usage
        futures = client.map(search_photo, [os.path.abspath(photo) for photo in photos],
                             models=models, small=small, very_small=very_small, pure=False)
        try:
            deliver_in_order(futures, run)
        except KeyboardInterrupt:
            client.cancel(futures)
            return run.finish(interrupted=True)
        return run.finish(interrupted=False)


if __name__ == "__main__":
    # Run as the package's module, not as __main__, so the workers find the functions they are sent.
    from facefinder.distributed import main as package_main

    sys.exit(package_main())
