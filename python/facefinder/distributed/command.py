"""The command python3 -m facefinder.distributed [options] PATH...: facefind detect's run with the
searches spread over a Dask cluster.

The photographs and folders are walked here as the run goes (or, with --walk-on-workers, by a
worker), the photographs are searched by the workers of the cluster in batches, and the results
are written here in photograph order: the tab-separated lines, dataset file and exit statuses of
`facefind detect` with the same flags (the same layers find, write and list them), and its
messages in this program's name. Each worker builds its detector bank once and reads the
photographs itself, so the photographs (by the absolute paths they have here) and the --models
folder must be where every worker sees them; each worker is checked for that as it joins. With
--journal FILE (the journal of facefind detect) an interrupted run is resumed. A scheduler lost
mid-run ends the run with what was printed so far in the dataset file, and says so.
"""

import argparse
import contextlib
import logging
import time
import warnings

import facefinder
from facefinder.distributed.pool import NoWorkerCanSearch
from facefinder.distributed.report import (EXIT_INTERRUPTED, EXIT_SOME_FAILED, EXIT_USAGE, RunReport, say)
from facefinder.distributed.run import SchedulerLost
from facefinder.distributed.search import ClusterSearch, JournalError, JournalMismatch

PROGRAM = "python3 -m facefinder.distributed"
PIXELS_PER_MEGAPIXEL = 1_000_000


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
    parser.add_argument("--scheduler-file", metavar="FILE",
                        help="the file a running cluster's scheduler wrote its address into "
                        "(dask scheduler --scheduler-file FILE, as batch-queue set-ups start Dask)")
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
    parser.add_argument("--walk-on-workers", action="store_true",
                        help="have a worker walk the PATHs as the workers see them, for photographs this "
                        "machine cannot see (relative paths are taken from this folder)")
    parser.add_argument("paths", nargs="+", metavar="PATH", help="photographs and folders")
    args = parser.parse_args(argv)
    if args.scheduler and args.scheduler_file:
        parser.error("--scheduler and --scheduler-file both name the scheduler: give one")
    if (args.scheduler or args.scheduler_file) and args.workers:
        parser.error("--workers starts a local cluster; the workers of a scheduler named are those started there")
    return args


def _positive_whole_number(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number of at least 1")
    return value


def connect(args, closing):
    """A client of the scheduler named, or of a new local cluster closed with `closing`."""
    from distributed import Client, LocalCluster

    if args.scheduler:
        return closing.enter_context(Client(args.scheduler))
    if args.scheduler_file:
        return closing.enter_context(Client(scheduler_file=args.scheduler_file))
    with warnings.catch_warnings():
        # Without a dashboard the scheduler still serves its HTTP routes, on Dask's dashboard port
        # when it is free, and warns on the terminal when it is not; any free port serves.
        warnings.filterwarnings("ignore", message="Port .* is already in use", category=UserWarning)
        cluster = closing.enter_context(LocalCluster(
            n_workers=args.workers or facefinder._core._default_jobs(), threads_per_worker=1, processes=True,
            host="127.0.0.1", dashboard_address=None))
    return closing.enter_context(Client(cluster))


# The journal's settings in the command's flags.
JOURNAL_FLAGS = {"small": {"on": "--small", "off": "--no-small"},
                 "very_small": {"on": "--very-small", "off": "no --very-small"}}


def journal_mismatch_text(journal, settings):
    there = []
    for name, value in settings:
        if name in JOURNAL_FLAGS:
            there.append(JOURNAL_FLAGS[name][value])
        elif name == "detectors":
            there.append("other detector files")
        else:
            there.append(f"--{name.replace('_', '-')} {value}")
    return (f"cannot resume from the journal {journal}: it was written by a run with "
            f"{', '.join(there)}; run with the same search flags and detector files, or name "
            "another --journal file")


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
    """Runs the command with `argv` (sys.argv's when None); gives the exit status."""
    args = parse_arguments(argv)
    missing = dask_missing()
    if missing:
        say(missing)
        return EXIT_USAGE
    small, very_small = not args.no_small, args.very_small
    report = RunReport(args.xml or "")
    started = time.monotonic()
    with contextlib.ExitStack() as closing:
        client = connect(args, closing)
        try:
            search = ClusterSearch(client, args.paths, small=small, very_small=very_small, models=args.models,
                                   recursive=args.recursive, max_pixels=args.max_pixels * PIXELS_PER_MEGAPIXEL,
                                   journal=args.journal, skipped=True, walk_on_workers=args.walk_on_workers,
                                   tell=report.tell, on_wait=lambda: report.show_progress(
                                       search.photos, not search.walk_over, time.monotonic() - started))
            report.start()
        except NoWorkerCanSearch as error:
            say(str(error))
            return EXIT_USAGE
        except JournalMismatch as error:
            say(journal_mismatch_text(args.journal, error.settings))
            return EXIT_USAGE
        except JournalError as error:
            say(f"cannot use the journal {error}")
            return EXIT_USAGE
        except OSError as error:
            say(str(error))
            return EXIT_USAGE
        scheduler = client.scheduler.address

        def finish(status=None):
            search.close_journal()
            return report.finish(search.photos, args.journal, search.journal_lost, status)

        try:
            for item in search:
                report.deliver(item)
            report.end_of_walk(search.photos)
            if not search.photos and not args.walk_on_workers:
                for path in search.seen_only_by_workers(args.paths):
                    report.note(f"{path} holds nothing here but does on the workers: add --walk-on-workers to have "
                                "them walk it")
        except KeyboardInterrupt:
            search.cancel()
            return finish(EXIT_INTERRUPTED)
        except SchedulerLost:
            silence_dask()
            resume = (f"run again with the same --journal {args.journal} to go on" if args.journal else
                      "run again with --journal FILE to be able to go on where a run stops")
            done = f"{report.done} photograph{'' if report.done == 1 else 's'}"
            report.clear_progress()
            say(f"the connection to the scheduler at {scheduler} was lost: the run stopped after {done}; {resume}")
            return finish(EXIT_SOME_FAILED)
        except JournalError as error:  # its file was changed under the run
            search.cancel()
            say(str(error))
            return EXIT_SOME_FAILED
        return finish()
