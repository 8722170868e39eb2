"""Runs over large collections: facefind detect --jobs 2 against python3 -m facefinder.distributed
with one and two worker processes, over collections of 10,000 and 100,000 small photographs (hard
links of a few dozen 80x60 crops of dlib's example photographs, a thousand to a folder). For each
run: photographs per second (as a ratio against facefind detect's, measured in the same run), the
time before the first result (the first photograph recorded in the run's journal), and the peak
memory of the client (facefind, or the distributed runner), the scheduler and each worker. Then a
run of each is stopped halfway and resumed with its journal: the time the resumed run takes to
reach where the stopped one was.

    PYTHONPATH=build/python /usr/bin/python3 bench/large_collection.py build/bin/facefind SCRATCH \\
        [--counts 10000 100000] [--rates-at 10000] [--resume-at 100000]

SCRATCH is a folder for the photographs and journals (about 100 bytes of folder entries per
photograph; the crops themselves are a few dozen files).
"""

import argparse
import json
import os
import resource
import signal
import subprocess
import sys
import threading
import time

FACES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "third_party", "dlib-19.24+dfsg",
                     "examples", "faces")
TILE_SOURCES = ["2008_002470.jpg", "2009_004587.jpg", "2008_001322.jpg", "2007_007763.jpg"]
PHOTOS_A_FOLDER = 1000
START_TIMEOUT_SECONDS = 120


def make_tiles(folder):
    """Crops of 160x120 at a few places of each source, scaled to 80x60."""
    os.makedirs(folder, exist_ok=True)
    tiles = []
    for source in TILE_SOURCES:
        for left in (0, 60, 120):
            for top in (0, 40):
                tile = os.path.join(folder, f"{source[:-4]}_{left}_{top}.jpg")
                if not os.path.exists(tile):
                    subprocess.run(["convert", os.path.join(FACES, source), "-crop", f"160x120+{left}+{top}",
                                    "+repage", "-resize", "80x60", tile], check=True)
                tiles.append(tile)
    return tiles


def make_collection(scratch, count):
    """A folder of `count` photographs, hard links of the tiles, PHOTOS_A_FOLDER to a sub-folder."""
    tiles = make_tiles(os.path.join(scratch, "tiles"))
    root = os.path.join(scratch, f"photos{count}")
    if os.path.exists(os.path.join(root, "complete")):
        return root
    for index in range(count):
        folder = os.path.join(root, f"{index // PHOTOS_A_FOLDER:04d}")
        if index % PHOTOS_A_FOLDER == 0:
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"p{index:07d}.jpg")
        if not os.path.exists(path):
            os.link(tiles[index % len(tiles)], path)
    open(os.path.join(root, "complete"), "w").close()
    return root


def peak_mb(pid):
    """The peak resident memory of a running process (VmHWM), in MB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


class cluster:
    """A scheduler and `workers` worker processes on the loopback address."""

    def __init__(self, scratch, workers):
        self.file = os.path.join(scratch, "scheduler.json")
        if os.path.exists(self.file):
            os.remove(self.file)
        self.log = open(os.path.join(scratch, "cluster.log"), "ab")
        python = [sys.executable, "-m"]
        self.scheduler = subprocess.Popen(python + ["distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                                    "--port", "0", "--no-dashboard", "--scheduler-file", self.file],
                                          stdout=self.log, stderr=self.log)
        self.workers = [subprocess.Popen(python + ["distributed.cli.dask_worker", "--scheduler-file", self.file,
                                                   "--host", "127.0.0.1", "--nthreads", "1", "--no-dashboard",
                                                   "--no-nanny"], stdout=self.log, stderr=self.log)
                        for _ in range(workers)]
        from distributed import Client

        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while not os.path.exists(self.file) and time.monotonic() < deadline:
            time.sleep(0.1)
        with Client(scheduler_file=self.file, timeout=START_TIMEOUT_SECONDS) as client:
            client.wait_for_workers(workers, timeout=START_TIMEOUT_SECONDS)
        with open(self.file) as file:
            self.address = json.load(file)["address"]

    def peaks(self):
        return peak_mb(self.scheduler.pid), [peak_mb(worker.pid) for worker in self.workers]

    def close(self):
        for process in self.workers + [self.scheduler]:
            process.terminate()
        for process in self.workers + [self.scheduler]:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:  # a worker may wait for its lost scheduler to come back
                process.kill()
                process.wait()
        self.log.close()


def journal_records(journal):
    try:
        with open(journal, "rb") as file:
            return file.read().count(b"\n") - 1
    except FileNotFoundError:
        return -1


class timed_run:
    """A run to its end (or until `stop_at` photographs are recorded, when it is stopped by
    Ctrl-C): its seconds, the seconds before the first new record in its journal, and the client's
    peak memory."""

    def __init__(self, command, journal, stop_at=None):
        already = max(0, journal_records(journal))
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.first_new_record = None
        self.client_peak_mb = 0.0
        watching = True

        def watch():
            # The client's high-water mark is read while it runs: the rusage of a child counts the
            # pages it shared with this (larger) process between fork and exec.
            while watching:
                try:
                    self.client_peak_mb = max(self.client_peak_mb, peak_mb(process.pid))
                except OSError:
                    pass
                records = journal_records(journal)
                if self.first_new_record is None and records > already:
                    self.first_new_record = time.monotonic() - start
                if stop_at is not None and records >= stop_at:
                    process.send_signal(signal.SIGINT)
                    return
                time.sleep(0.002 if self.first_new_record is None else 0.02)

        watcher = threading.Thread(target=watch)
        watcher.start()
        stderr = process.stderr.read()
        _, status, _ = os.wait4(process.pid, 0)
        self.seconds = time.monotonic() - start
        watching = False
        watcher.join()
        process.returncode = self.status = os.waitstatus_to_exitcode(status)
        if process.returncode not in (0, 130):
            raise SystemExit(f"{' '.join(command[:4])} ...: status {process.returncode}\n{stderr.decode()}")
        self.records = journal_records(journal)


def detect_command(facefind, photos, journal):
    return [facefind, "detect", "-r", "--jobs", "2", "--journal", journal, photos]


def distributed_command(address, photos, journal):
    return [sys.executable, "-m", "facefinder.distributed", "--scheduler", address, "-r", "--journal", journal,
            photos]


def fresh(journal):
    if os.path.exists(journal):
        os.remove(journal)
    return journal


def measure(facefind, scratch, count, with_rates):
    photos = make_collection(scratch, count)
    print(f"\n{count} photographs")
    baseline = timed_run(detect_command(facefind, photos, fresh(os.path.join(scratch, "cli.journal"))),
                         os.path.join(scratch, "cli.journal"))
    print(f"  facefind detect --jobs 2: {count / baseline.seconds:.0f} photographs/s, first result after "
          f"{baseline.first_new_record:.2f} s, peak {baseline.client_peak_mb:.0f} MB")
    for workers in ((1, 2) if with_rates else (2,)):
        running = cluster(scratch, workers)
        try:
            journal = fresh(os.path.join(scratch, "dist.journal"))
            run = timed_run(distributed_command(running.address, photos, journal), journal)
            scheduler_peak, worker_peaks = running.peaks()
        finally:
            running.close()
        print(f"  distributed, {workers} worker{'s' if workers > 1 else ''}: {count / run.seconds:.0f} "
              f"photographs/s, ratio {baseline.seconds / run.seconds:.2f}, first result after "
              f"{run.first_new_record:.2f} s; peak MB: client {run.client_peak_mb:.0f}, scheduler "
              f"{scheduler_peak:.0f}, workers {', '.join(f'{peak:.0f}' for peak in worker_peaks)}")


def measure_resume(facefind, scratch, count):
    photos = make_collection(scratch, count)
    print(f"\n{count} photographs, stopped by Ctrl-C at half and resumed")
    runs = [("facefind detect --jobs 2", lambda journal: detect_command(facefind, photos, journal), None)]
    running = cluster(scratch, 2)
    try:
        runs.append(("distributed, 2 workers", lambda journal: distributed_command(running.address, photos, journal),
                     running))
        for name, command, _ in runs:
            journal = fresh(os.path.join(scratch, "resume.journal"))
            stopped = timed_run(command(journal), journal, stop_at=count // 2)
            resumed = timed_run(command(journal), journal)
            reached = "never" if resumed.first_new_record is None else f"after {resumed.first_new_record:.2f} s"
            print(f"  {name}: stopped (status {stopped.status}) after {stopped.seconds:.1f} s with "
                  f"{stopped.records} recorded; the resumed run reached them (its first new record) {reached}, "
                  f"and ended after {resumed.seconds:.1f} s with {resumed.records} recorded; client peak "
                  f"{resumed.client_peak_mb:.0f} MB")
    finally:
        running.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("facefind")
    parser.add_argument("scratch")
    parser.add_argument("--counts", type=int, nargs="*", default=[10000, 100000])
    parser.add_argument("--rates-at", type=int, default=10000, help="the count at which 1 and 2 workers are timed")
    parser.add_argument("--resume-at", type=int, default=100000)
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    # Started in the background by a shell, this process ignores Ctrl-C, and so would the runs it
    # starts (and the runs stopped at half would not stop); caught here, it is theirs again.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    facefind = os.path.abspath(args.facefind)
    for count in args.counts:
        measure(facefind, args.scratch, count, count == args.rates_at)
    if args.resume_at:
        measure_resume(facefind, args.scratch, args.resume_at)


if __name__ == "__main__":
    main()
