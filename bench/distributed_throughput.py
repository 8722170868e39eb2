"""Photographs per second of python3 -m facefinder.distributed with one and with two worker
processes, against facefind detect --jobs 1 measured in the same run (ratio = distributed rate /
that rate). The cluster is started before the clock starts, as a cluster that serves many runs
would be; each timed run includes connecting, each worker's bank and gathering the results.

    PYTHONPATH=build/python /usr/bin/python3 bench/distributed_throughput.py build/bin/facefind PHOTOS_DIR [COUNT]
"""

import os
import subprocess
import sys
import time

from distributed import LocalCluster


def timed(command):
    start = time.monotonic()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(command[:4])} ...: status {run.returncode}\n{run.stderr.decode()}")
    return elapsed, run.stdout


def main():
    facefind, folder = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    photos = [os.path.join(folder, name) for name in sorted(os.listdir(folder))[:count]]
    baseline_seconds, baseline_lines = timed([facefind, "detect", "--jobs", "1"] + photos)
    print(f"facefind detect --jobs 1: {count / baseline_seconds:.2f} photographs/s")
    seconds, _ = timed([facefind, "detect", "--jobs", "2"] + photos)
    print(f"facefind detect --jobs 2: {count / seconds:.2f} photographs/s, ratio {baseline_seconds / seconds:.2f}")
    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster:
            seconds, lines = timed([sys.executable, "-m", "facefinder.distributed", "--scheduler",
                                    cluster.scheduler_address] + photos)
        if lines != baseline_lines:
            raise SystemExit(f"{workers} workers: not the lines of facefind detect")
        print(f"distributed, {workers} worker process{'es' if workers > 1 else ''}: "
              f"{count / seconds:.2f} photographs/s, ratio {baseline_seconds / seconds:.2f}")


if __name__ == "__main__":
    main()
