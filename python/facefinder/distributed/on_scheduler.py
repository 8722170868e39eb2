"""What a run asks the scheduler, which need not have the facefinder package: sent by value, so
it imports nothing of it."""


def erred_on(key, dask_scheduler=None):
    """The address of a worker the task `key` failed on, or None when the scheduler knows none."""
    task = dask_scheduler.tasks.get(key)
    return next(iter(sorted(task.erred_on)), None) if task is not None else None
