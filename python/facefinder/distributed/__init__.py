"""Faces of many photographs searched on a Dask cluster, from a program or as a command.

    from distributed import Client
    import facefinder.distributed

    with Client("tcp://scheduler:8786") as client:
        for result in facefinder.distributed.search(client, ["/photos"], recursive=True):
            print(result.path, result.error or result.faces)

search() yields a PhotoResult for each photograph in the order of the walk, its faces as
facefinder.Face values and its failure as a value; search_all() returns them as a list. The
client is the caller's and stays open. The command python3 -m facefinder.distributed writes what
facefind detect writes, with the searches on a cluster (see its --help).

The modules: search (the function), run (the batches in flight and their order), pool (the
workers given work, checked as they join), workers (what runs on them), report and command (the
command's output and options).
"""

from facefinder.distributed.pool import NoWorkerCanSearch
from facefinder.distributed.run import SchedulerLost
from facefinder.distributed.search import (ClusterSearch, JournalError, JournalMismatch, PhotoResult, Skipped,
                                           search, search_all)

__all__ = ["search", "search_all", "ClusterSearch", "PhotoResult", "Skipped", "NoWorkerCanSearch",
           "SchedulerLost", "JournalError", "JournalMismatch"]
