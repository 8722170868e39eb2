"""The workers a run may give photographs to, as they join and leave the cluster: each is checked
as it joins (the package importable, the run's detector files, the package's version, the sample
photographs readable) and set aside, with a word saying why, when it fails the check or when every
task it ran failed."""

import os
import re

import facefinder
from facefinder.distributed import workers as on_workers

# A worker is set aside when this many of its tasks failed and none succeeded.
FAILED_TASKS_TO_SET_ASIDE = 2


class NoWorkerCanSearch(RuntimeError):
    """No worker of the cluster passed the check at the start; the message says why."""


class WorkerPool:
    """The workers of `client` that passed the check, refreshed from the scheduler's list.

    `tell(message)` is given a sentence for every worker set aside or lost. Not thread safe: one
    run's loop calls it."""

    def __init__(self, client, models, small, very_small, tell):
        self.client = client
        self.check_arguments = (models, small, very_small)
        self.tell = tell
        self.samples = []
        self.fingerprint = None
        self.ready = set()  # addresses given work
        self.set_aside = {}  # address -> why
        self.task_counts = {}  # address -> [failed, succeeded]

    def start(self, samples):
        """Checks the workers there are (waiting for one when there is none), `samples` being
        photographs the client found. Raises NoWorkerCanSearch when none passes."""
        self.samples = list(samples)
        if not self.client.scheduler_info()["workers"]:
            self.tell("note: waiting for a worker to join the scheduler")
            self.client.wait_for_workers(1)
        answers = self.ask(list(self.client.scheduler_info()["workers"]))
        fingerprints = {answer["fingerprint"] for answer in answers.values() if isinstance(answer, dict)
                        and not problem_of(answer, None)}
        if len(fingerprints) > 1:
            raise NoWorkerCanSearch("the workers read different detector files "
                                    "(give every worker the same --models folder)")
        self.fingerprint = next(iter(fingerprints), None)
        # The workers set aside are named only when others search: otherwise the run stops, saying why.
        problems = self.admit(answers, say_set_aside=False)
        if not self.ready:
            models = {answer["problem"] for answer in answers.values() if isinstance(answer, dict)}
            raise NoWorkerCanSearch(common_problem(problems, models))
        for address, why in sorted(problems.items()):
            self.tell(f"note: worker {address} set aside: {why}")

    def refresh(self):
        """Checks the workers that joined since the last call and forgets those that left."""
        there = set(self.client.scheduler_info()["workers"])
        for address in sorted(self.ready - there):
            self.ready.discard(address)
            self.tell(f"note: worker {address} left the cluster; its photographs are searched on the others")
        joined = sorted(there - self.ready - set(self.set_aside))
        if joined:
            self.admit(self.ask(joined))

    def ask(self, addresses):
        return self.client.run(on_workers.check_worker, *self.check_arguments, self.samples,
                               workers=addresses, on_error="return")

    def admit(self, answers, say_set_aside=True):
        """Takes in the workers whose answers pass; the others are set aside. Their problems."""
        problems = {}
        for address, answer in sorted(answers.items()):
            problem = problem_of(answer, self.fingerprint)
            if problem:
                problems[address] = problem
                self.put_aside(address, problem, say_set_aside)
            else:
                self.ready.add(address)
        return problems

    def put_aside(self, address, why, say_so=True):
        self.ready.discard(address)
        self.set_aside[address] = why
        if say_so:
            self.tell(f"note: worker {address} set aside: {why}")

    def task_done(self, address, failed):
        """Counts a task of the worker at `address` (None when unknown); sets the worker aside when
        every task it ran failed."""
        if address is None:
            return
        counts = self.task_counts.setdefault(address, [0, 0])
        counts[0 if failed else 1] += 1
        if failed and counts[1] == 0 and counts[0] >= FAILED_TASKS_TO_SET_ASIDE and address in self.ready:
            self.put_aside(address, f"failed each of its {counts[0]} tasks")


def problem_of(answer, fingerprint):
    """Why a worker whose check answered `answer` (or raised it) cannot search for this run, or None:
    the detector files' error as a sentence, the others as what the worker does ("cannot ...")."""
    if isinstance(answer, BaseException):
        # A worker without the package cannot unpickle the check: Dask hands back the ImportError,
        # or an Exception quoting it.
        missing = re.search(r"No module named '[^']+'", str(answer))
        if isinstance(answer, ImportError) or missing:
            return (f"cannot import the facefinder package ({missing.group(0) if missing else answer}): "
                    "install it where the workers run")
        return f"failed its check ({type(answer).__name__}: {answer})"
    if answer["problem"]:
        return answer["problem"]
    if answer["version"] != facefinder.__version__:
        return f"has facefinder {answer['version']}, not {facefinder.__version__} as here"
    if fingerprint is not None and answer["fingerprint"] != fingerprint:
        return "reads other detector files than the other workers (give every worker the same --models folder)"
    if answer["unreadable"]:
        sample, reason = answer["unreadable"][0]
        return (f"cannot read the photographs found here ({os.fsdecode(sample)}: {reason}); the workers must see them "
                "by the same absolute paths, or name folders only the workers see with --walk-on-workers")
    return None


def common_problem(problems, model_problems):
    """One sentence for the problems of all the workers: when they share the detector files'
    error, that error alone."""
    distinct = sorted(set(problems.values()))
    if len(distinct) == 1:
        return distinct[0] if distinct[0] in model_problems else f"no worker can search: the workers {distinct[0]}"
    return "no worker can search: " + "; ".join(f"worker {address} {why}" for address, why in sorted(problems.items()))
