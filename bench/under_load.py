"""Searches on processors that other work keeps busy, against the same searches on idle processors,
in one run: facefind detect with --jobs 1, 2, 4 and its default, dlib's stock detector, and
python3 -m facefinder.distributed on local clusters of 14 workers of one thread and 7 of two. Each
facefind and Dask run is made with the engine's wait (what the programs choose when the user sets
no OpenMP variable) and with the runtime's own (GOMP_SPINCOUNT=300000, libgomp's default, which the
programs had before), so the figures say what the wait changes.

The benchmark keeps itself and everything it starts to PROCESSORS (default 0-3), and the load is
BUSY busy loops per processor (default 2) on those same processors. The OpenMP runtime knows the
processors it may use but not the load: it spins briefly by itself only once its process has more
team threads than processors (on 4 processors, facefind with --jobs 2 and more), so the runs it
cannot tell from a quiet machine are those that show the difference.

    PYTHONPATH=build/python /usr/bin/python3 bench/under_load.py build/bin PHOTOS_DIR [COUNT] [PROCESSORS] [BUSY] [BASELINE]

BASELINE, a folder of another build's programs, gives the facefind runs with the runtime's own wait
to that build's facefind (an earlier version, to compare with).

A run that has not finished within TIMEOUT_SECONDS is stopped: its rate counts the photographs up
to the last one it printed a face for. Rates are photographs a second; the last lines are the
ratios.
"""

import contextlib
import os
import subprocess
import sys
import time

TIMEOUT_SECONDS = 120
WAIT_VARIABLES = ("OMP_WAIT_POLICY", "GOMP_SPINCOUNT")
RUNTIME_OWN_WAIT = {"GOMP_SPINCOUNT": "300000"}


def processor_list(text):
    processors = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        processors.update(range(int(first), int(last or first) + 1))
    return processors


def environment(wait):
    """The benchmark's environment without the user's OpenMP wait, with `wait` added."""
    chosen = {name: value for name, value in os.environ.items() if name not in WAIT_VARIABLES}
    chosen.update(wait)
    return chosen


@contextlib.contextmanager
def busy_loops(count):
    """`count` processes that do nothing but run, on the benchmark's processors."""
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]
    try:
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def rate(command, photos, wait):
    """Photographs a second of `command` over `photos` (a run stopped at the time-out counts the
    photographs up to the last it printed)."""
    start = time.monotonic()
    try:
        run = subprocess.run(command + photos, capture_output=True, env=environment(wait), timeout=TIMEOUT_SECONDS)
        done = len(photos)
        if run.returncode != 0:
            raise SystemExit(f"{' '.join(command)} ...: status {run.returncode}\n{run.stderr.decode()}")
    except subprocess.TimeoutExpired as stopped:
        printed = {line.split(b"\t")[0].decode() for line in (stopped.stdout or b"").splitlines()}
        done = max((i + 1 for i, photo in enumerate(photos) if photo in printed), default=0)
    return done / (time.monotonic() - start)


@contextlib.contextmanager
def local_cluster(workers, threads, wait):
    """A local cluster whose worker processes start with `wait` in their environment."""
    from distributed import LocalCluster

    saved, chosen = dict(os.environ), environment(wait)
    os.environ.clear()
    os.environ.update(chosen)
    try:
        with LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True, host="127.0.0.1",
                          dashboard_address=":0") as cluster:
            yield cluster.scheduler_address
    finally:
        os.environ.clear()
        os.environ.update(saved)


def main():
    programs, folder = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    processors = processor_list(sys.argv[4]) if len(sys.argv) > 4 else {0, 1, 2, 3}
    busy = int(sys.argv[5]) if len(sys.argv) > 5 else 2
    baseline = os.path.join(sys.argv[6] if len(sys.argv) > 6 else programs, "facefind")
    os.sched_setaffinity(0, processors)
    photos = [os.path.join(folder, name) for name in sorted(os.listdir(folder))[:count]]
    facefind = os.path.join(programs, "facefind")
    print(f"{count} photographs, processors {sorted(processors)}, load: {busy * len(processors)} busy loops "
          f"on them; photographs/s idle and loaded")

    runs = {"stock dlib detector": ([os.path.join(programs, "stock_detect")], [{}])}
    for jobs in ("1", "2", "4", None):
        runs[f"facefind --jobs {jobs or 'default'}"] = (["detect"] + (["--jobs", jobs] if jobs else []),
                                                        [{}, RUNTIME_OWN_WAIT])
    rates = {}
    for loaded in (False, True):
        with busy_loops(busy * len(processors) if loaded else 0):
            for name, (command, waits) in runs.items():
                for wait in waits:
                    program = [] if name.startswith("stock") else [baseline if wait else facefind]
                    rates[name, bool(wait), loaded] = rate(program + command, photos, wait)
            for workers, threads in ((14, 1), (7, 2)):
                for wait in ({}, RUNTIME_OWN_WAIT):
                    with local_cluster(workers, threads, wait) as address:
                        command = [sys.executable, "-m", "facefinder.distributed", "--scheduler", address]
                        rates[f"Dask {workers}x{threads}", bool(wait), loaded] = rate(command, photos, wait)

    stock_loaded = rates["stock dlib detector", False, True]
    for name in dict.fromkeys(key[0] for key in rates):
        for own in (False, True):
            if (name, own, False) not in rates:
                continue
            idle, loaded = rates[name, own, False], rates[name, own, True]
            wait = "serial, no OpenMP" if name == "stock dlib detector" else (
                "runtime's own wait" if own else "engine's wait")
            line = f"{name:26} {wait:19} idle {idle:7.2f}  loaded {loaded:7.2f}  loaded/idle {loaded / idle:5.2f}"
            if name != "stock dlib detector":
                line += f"  loaded/stock loaded {loaded / stock_loaded:6.2f}"
            print(line)
    for name in dict.fromkeys(key[0] for key in rates if key[1]):
        print(f"{name:26} engine's wait / runtime's own: idle {rates[name, False, False] / rates[name, True, False]:5.2f}"
              f"  loaded {rates[name, False, True] / rates[name, True, True]:6.2f}")


if __name__ == "__main__":
    main()
