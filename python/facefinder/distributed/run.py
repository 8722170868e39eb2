"""The photographs of a walk searched in batches on a cluster's workers (or read back from a
journal) and handed on in the walk's order.

Memory stays flat however many photographs there are: a bounded number of batches is in flight,
results wait for their turn in a buffer no larger than those batches, and the walk runs only as
far ahead as the batches need. The batches in flight follow the workers there are as they join and
leave. A worker lost mid-batch costs nothing but time: Dask runs its batch again on another
worker, and a batch's results are handed on once, when its task's result comes. A task that fails
is tried once more on another worker.
"""

import collections
import concurrent.futures
import itertools
import os
import time

import cloudpickle

from facefinder import _core
from facefinder.distributed import on_scheduler
from facefinder.distributed import workers as on_workers

# The scheduler may lack the package: what it runs for the run is sent by value.
cloudpickle.register_pickle_by_value(on_scheduler)

# How often the loop looks at the cluster and calls its waiting hook while a result is awaited,
# in seconds.
WAIT_SECONDS = 0.1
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
# A batch's task is tried on this many workers before its photographs are given up as failed.
MOST_TRIES_A_BATCH = 2
# Steps a walk on the workers hands back at a time.
WALK_STEPS_AT_A_TIME = 512


class SchedulerLost(ConnectionError):
    """The connection to the scheduler closed mid-run: the tasks in flight are lost with it."""


def local_walk(paths, recursive):
    """The walk of `paths` (str, bytes or os.PathLike) as this process sees them: steps (kind, path,
    reason, the path a worker reads)."""
    for kind, path, reason in _core._Walk([os.fsencode(path) for path in paths], recursive):
        yield kind, path, reason, os.path.abspath(path)


def worker_walk(client, worker, paths, recursive):
    """The walk of `paths` as the worker at `worker` sees them (relative paths taken from this
    process's folder), run there as an actor and handed back a few hundred steps at a time."""
    pairs = [(os.fsencode(path), os.fsencode(os.path.abspath(path))) for path in paths]
    walk = client.submit(on_workers.FolderWalk, pairs, recursive, actor=True, workers=[worker]).result()
    while True:
        steps = walk.next_steps(WALK_STEPS_AT_A_TIME).result()
        yield from steps
        if len(steps) < WALK_STEPS_AT_A_TIME:
            return


def peek(walk, photographs):
    """The first `photographs` photographs' read paths of `walk` (fewer when it has fewer, or when
    MOST_ITEMS_WAITING steps come first), and the walk whole again."""
    seen = []
    samples = []
    for step in walk:
        seen.append(step)
        if step[0] == "photograph":
            samples.append(step[3])
        if len(samples) >= photographs or len(seen) >= MOST_ITEMS_WAITING:
            break
    return samples, itertools.chain(seen, walk)


class _Photo:
    __slots__ = ("path", "read", "line", "tries")

    def __init__(self, path, read, line):
        self.path, self.read, self.line = path, read, line  # line: the journal line, once known
        self.tries = 0


class OrderedRun:
    """The walk's steps in order, as items ("photo", path, journal line), ("passed", path, reason)
    or ("unlisted", path, reason), the photographs searched by the pool's workers.

    `journal` (a _core._Journal or None) gives the photographs already done; `record(line)` is
    called with the journal line of each photograph searched, as its result comes; `on_wait()` is
    called about every WAIT_SECONDS while the run waits. Not thread safe."""

    def __init__(self, client, pool, walk, journal, search_options, record, on_wait):
        self.client = client
        self.pool = pool
        self.journal = journal
        self.search_options = search_options
        self.record = record
        self.on_wait = on_wait
        self.walk = iter(walk)
        self.walk_over = False
        self.photos = 0  # found so far
        self.items = collections.deque()  # ("photo", _Photo) | ("passed", path, reason) | ("unlisted", ...)
        self.batch = []  # photographs not yet sent
        self.in_flight = {}  # future -> (its photographs, the workers it may run on)
        self.batch_size = 1
        self.seconds_per_photo = None
        self.said_no_worker = False

    def most_in_flight(self):
        return BATCHES_IN_FLIGHT_PER_WORKER * max(1, len(self.pool.ready))

    def read_walk(self):
        """Walks on until a batch is full (or the walk is over), as long as batches may be sent."""
        while (not self.walk_over and len(self.in_flight) < self.most_in_flight()
               and len(self.items) < MOST_ITEMS_WAITING and len(self.batch) < self.batch_size):
            try:
                kind, path, reason, read = next(self.walk)
            except StopIteration:
                self.walk_over = True
                break
            if kind != "photograph":
                self.items.append((kind, path, reason))
                continue
            self.photos += 1
            recorded = self.journal.recorded(path) if self.journal is not None else None
            photo = _Photo(path, read, recorded)
            self.items.append(("photo", photo))
            if recorded is None:
                self.batch.append(photo)
        # A batch goes when it is full, or when it cannot grow (the walk is over, or waits for the
        # items before), or when no worker has anything to do. The last photographs are shared out
        # among the batches that may still be sent, so that no worker waits for another's batch.
        free = self.most_in_flight() - len(self.in_flight)
        if not self.batch or free <= 0 or not self.pool.ready:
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
            self.send(batch, self.pool.ready)

    def send(self, batch, allowed):
        """Sends `batch` to be searched by one of the workers `allowed` (addresses)."""
        allowed = sorted(allowed)
        future = self.client.submit(on_workers.search_batch, [(photo.path, photo.read) for photo in batch],
                                    pure=False, workers=allowed, allow_other_workers=False,
                                    **self.search_options)
        for photo in batch:
            photo.tries += 1
        self.in_flight[future] = (batch, frozenset(allowed))

    def follow_workers(self):
        """Takes in the workers that joined, and sends again the batches whose workers all left or
        were set aside."""
        self.pool.refresh()
        if not self.pool.ready:
            if (self.in_flight or self.batch) and not self.said_no_worker:
                self.pool.tell("note: no worker can search: waiting for one to join")
                self.said_no_worker = True
            return
        self.said_no_worker = False
        stranded = [future for future, (_, allowed) in self.in_flight.items() if not allowed & self.pool.ready]
        for future in stranded:
            batch, _ = self.in_flight.pop(future)
            future.cancel()
            for photo in batch:
                photo.tries -= 1  # not tried: never started
            self.send(batch, self.pool.ready)

    def collect(self, future):
        """Takes a finished batch's lines: recorded at once, handed on when their turn comes."""
        photos, _ = self.in_flight.pop(future)
        if future.cancelled():  # nothing here cancels a task in flight without taking it out first
            raise SchedulerLost()
        try:
            lines, seconds, worker = future.result()
        except Exception as failure:  # not the photographs' searches (those never raise): the task's
            self.task_failed(future, photos, failure)
            return
        future.release()
        self.pool.task_done(worker, failed=False)
        for photo, line in zip(photos, lines):
            photo.line = line
            self.record(line)
        self.learn_batch_size(seconds / len(photos))

    def task_failed(self, future, photos, failure):
        """Sends a failed batch to another worker, or gives its photographs up once it has been
        tried enough. Those given up are not recorded: a resumed run tries them again."""
        worker = self.client.run_on_scheduler(on_scheduler.erred_on, future.key)
        future.release()
        self.pool.task_done(worker, failed=True)
        others = self.pool.ready - {worker}
        if photos[0].tries < MOST_TRIES_A_BATCH and others:
            self.send(photos, others)
            return
        for photo in photos:
            photo.line = _core._failure_record(photo.path, f"the search's task failed: {failure}")

    def learn_batch_size(self, seconds_per_photo):
        self.seconds_per_photo = (seconds_per_photo if self.seconds_per_photo is None
                                  else 0.5 * (self.seconds_per_photo + seconds_per_photo))
        wanted = int(BATCH_SECONDS / max(self.seconds_per_photo, 1e-6))
        self.batch_size = max(1, min(MOST_PHOTOS_A_BATCH, wanted))

    def ready_items(self):
        while self.items:
            item = self.items[0]
            if item[0] == "photo":
                if item[1].line is None:
                    return
                item = ("photo", item[1].path, item[1].line)
            self.items.popleft()
            yield item

    def over(self):
        return self.walk_over and not self.items and not self.in_flight and not self.batch

    def __iter__(self):
        from distributed import wait

        while not self.over():
            self.follow_workers()
            self.read_walk()
            yield from self.ready_items()
            if self.in_flight:
                try:
                    done, _ = wait(list(self.in_flight), timeout=WAIT_SECONDS, return_when="FIRST_COMPLETED")
                except TimeoutError:
                    done = []
                except concurrent.futures.CancelledError:  # Dask cancels the tasks of a scheduler gone
                    raise SchedulerLost() from None
                for future in done:
                    self.collect(future)
                yield from self.ready_items()
            elif not self.pool.ready:
                time.sleep(WAIT_SECONDS)
            self.on_wait()

    def cancel(self):
        """Cancels the tasks in flight."""
        self.client.cancel(list(self.in_flight))
