"""What the command writes, in photograph order: the tab-separated lines, the errors and notes,
the dataset file, the progress line on a terminal, the summary and the exit status, as facefind
detect writes them."""

import os
import sys
import time

from facefinder import _core

# Every message the command writes to standard error starts with this.
MESSAGE_PREFIX = "facefinder.distributed: "
# Files and folders passed over that are named one by one; the rest are counted.
MAX_NOTES_SHOWN = 20
EXIT_ALL_SEARCHED, EXIT_SOME_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130
# What lets a photograph refused as too large be searched, as the module names it, in the
# command's options.
TOO_LARGE_ADVICE = {"max_pixels": " (raise --max-pixels to search it)",
                    "very_small": " (leave out --very-small to search it)",
                    "small": " (add --no-small to search it)",
                    "": ""}
PASSED_OVER = {"folder_link": "skipped {}: a link to a folder",
               "sub_folder": "skipped folder {} (add -r to search sub-folders)",
               "not_a_photograph": "skipped {}: not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file",
               "fifo": "skipped {}: a FIFO, not a regular file",
               "device": "skipped {}: a device, not a regular file",
               "socket": "skipped {}: a socket, not a regular file"}


# How long the dataset's last photographs may wait for the disk (a power cut loses at most these).
DATASET_SYNC_SECONDS = 5


def say(message):
    """`message` on standard error; paths in it are bytes decoded by os.fsdecode, written back as
    the bytes they were."""
    sys.stderr.buffer.write((MESSAGE_PREFIX + message + "\n").encode("utf-8", "surrogateescape"))
    sys.stderr.flush()


def clock_text(seconds):
    """"1:02:03" or "2:03"."""
    minutes, seconds = divmod(round(seconds), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


def progress_text(done, photos, finding, faces, elapsed_seconds):
    """The progress line's figures as facefind detect words them: "12/40 photographs, 37 faces,
    2.30/s, 0:12 left" ("12/40+ ..., finding more" while photographs are still being found; "--"
    until one is done)."""
    left_unknown = "finding more" if finding else "-- left"
    if done == 0 or elapsed_seconds <= 0:
        rate, left = "--/s", left_unknown
    else:
        per_second = done / elapsed_seconds
        rate = f"{per_second:.2f}/s" if per_second < 10 else f"{per_second:.0f}/s"
        left = left_unknown if finding else clock_text((photos - done) / per_second) + " left"
    return f"{done}/{photos}{'+' if finding else ''} photographs, {faces} faces, {rate}, {left}"


class RunReport:
    """The command's output of one run. Not thread safe."""

    def __init__(self, xml_file):
        self.xml_file = xml_file
        self.dataset = None  # the dataset written as the run goes; None without one, or once a write failed
        self.dataset_synced = time.monotonic()
        self.done = self.failed = self.faces = 0
        self.passed_over = 0
        self.to_terminal = sys.stderr.isatty()
        self.progress_shown = False

    def clear_progress(self):
        if self.progress_shown:
            print("\r\033[K", end="", file=sys.stderr, flush=True)
            self.progress_shown = False

    def show_progress(self, photos, finding, elapsed_seconds):
        if self.to_terminal:
            print(f"\r{progress_text(self.done, photos, finding, self.faces, elapsed_seconds)}\033[K", end="",
                  file=sys.stderr, flush=True)
            self.progress_shown = True

    def tell(self, message):
        """A message of the run, on its own line."""
        self.clear_progress()
        say(message)

    def note(self, message):
        self.tell("note: " + message)

    def failure(self, message):
        self.failed += 1
        self.tell(message)

    def start(self):
        """Writes the empty dataset. Raises OSError when it cannot be written."""
        if self.xml_file:
            self.dataset = _core._DatasetWriter(os.fsencode(self.xml_file))

    def write_dataset(self, write):
        """Calls write(dataset), if the run still has one; one that cannot be written is reported
        as a failure and the run goes on without it."""
        if self.dataset is None:
            return
        try:
            write(self.dataset)
        except OSError as error:
            self.dataset = None
            self.failure(str(error))

    def sync_dataset_if_due(self):
        """Writes the dataset's last photographs to the disk when DATASET_SYNC_SECONDS have passed."""
        if time.monotonic() - self.dataset_synced >= DATASET_SYNC_SECONDS:
            self.dataset_synced = time.monotonic()
            self.write_dataset(lambda dataset: dataset.sync())

    def deliver(self, item):
        """Writes what the run gave: a PhotoResult (its lines, its error, its place in the dataset)
        or a Skipped."""
        if hasattr(item, "reason"):
            self.passed_over += 1
            if self.passed_over <= MAX_NOTES_SHOWN:
                self.note(PASSED_OVER[item.reason].format(item.path))
            return
        if item.folder:
            self.failure(f"{item.path}: {item.error}")
            return
        self.done += 1
        if item.searched:
            self.faces += len(item.faces)
            lines = _core._tsv_lines(os.fsencode(item.path), item.faces)
            if lines:
                self.clear_progress()
                sys.stdout.buffer.write(lines)
                sys.stdout.flush()
            self.write_dataset(lambda dataset: dataset.add(os.fsencode(item.path), item.faces))
            if item.frames > 1:
                self.note(f"{item.path}: animated ({item.frames} frames); its first frame was searched")
        if item.error:
            self.failure(f"{item.path}: {item.error}{TOO_LARGE_ADVICE[item.remedy]}")
        self.sync_dataset_if_due()

    def end_of_walk(self, photos):
        if self.passed_over > MAX_NOTES_SHOWN:
            self.note(f"and {self.passed_over - MAX_NOTES_SHOWN} more files or folders passed over")
        if not photos:
            self.note("no photographs found")

    def finish(self, photos, journal_file, journal_lost, stopped_status=None):
        """Writes the dataset's last photographs to the disk and gives the exit status:
        `stopped_status` for a run stopped before its end."""
        self.clear_progress()
        self.write_dataset(lambda dataset: dataset.sync())
        if journal_lost:
            say(f"the journal {journal_file} lacks the photographs done after it could not be written: "
                "a run resumed with it searches them again")
        if self.failed or journal_lost or self.to_terminal:
            say(f"{self.done} of {photos} photographs done, {self.faces} faces, {self.failed} failed")
        if stopped_status is not None:
            return stopped_status
        return EXIT_SOME_FAILED if self.failed or journal_lost else EXIT_ALL_SEARCHED
