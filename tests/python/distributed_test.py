"""python3 -m facefinder.distributed against facefind detect: byte for byte the same standard
output and dataset file, the same errors and notes (each in its own program's name) and exit
statuses, with the searches run by two Dask worker processes of a scheduler this test starts on
the loopback address, and by a local cluster the command starts itself; the same again when a
worker is killed mid-batch (and named), and when a run stopped by Ctrl-C is resumed with its
journal; the dataset file is written as the run goes. A program searching with its own Client gets
each photograph's Face values and errors, read back from a journal when asked, and keeps its
Client. A worker started as Dask's nanny starts them reuses one search's memory for the next.
Without Dask, the command says what to install. (Clusters whose workers change:
distributed_workers_test.py.)"""

import contextlib
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import threading
import unittest
import xml.etree.ElementTree

import numpy as np
from distributed import Client

from pixel_files import write_png

FACEFIND = os.environ["FACEFIND"]
FACES = os.environ["FF_DLIB_FACES"]
PHOTOS = ["2008_002470.jpg", "2009_004587.jpg", "bald_guys.jpg", "dogs.jpg"]
# Copies of photographs with faces in many folders, for runs long enough to stop midway.
MANY_PHOTOS = ["2008_002470.jpg", "2009_004587.jpg", "2008_001322.jpg", "2007_007763.jpg"]
COPIES = 12
# Starting a scheduler and its workers takes seconds; a loaded machine may take much longer.
START_TIMEOUT_SECONDS = 180


# Loaded by every worker of the test's cluster: faults a test asks for, by photograph. A task
# given a photograph listed in the file FF_TEST_FAILING_TASKS raises, as every task of a worker
# started with FF_TEST_FAILING_WORKER does; a worker started with
# FF_TEST_HELD_BATCHES holds its first batch for ever, once it has written the batch's photographs
# into a file of that folder.
WORKER_FAULTS = """
import functools, os, time
from facefinder.distributed import workers

# Dask imports a preloaded file twice: the second time, the search is already wrapped.
searched = getattr(workers.search_batch, "__wrapped__", workers.search_batch)


@functools.wraps(searched)
def search_batch(photos, *args, **kwargs):
    try:
        with open(os.environ["FF_TEST_FAILING_TASKS"]) as failing:
            doomed = set(failing.read().splitlines())
    except (KeyError, FileNotFoundError):
        doomed = set()
    reads = [os.fsdecode(read) for _, read in photos]
    if os.environ.get("FF_TEST_FAILING_WORKER"):
        raise RuntimeError("a worker made to fail")
    if doomed.intersection(reads):
        raise RuntimeError("a task made to fail")
    held = os.environ.get("FF_TEST_HELD_BATCHES")
    if held:
        with open(os.path.join(held, "batch.tmp"), "w") as batch:
            batch.write("\\n".join(reads))
        os.rename(os.path.join(held, "batch.tmp"), os.path.join(held, "batch"))
        while True:
            time.sleep(60)
    return searched(photos, *args, **kwargs)


workers.search_batch = search_batch
"""

CLI_PREFIX = "facefind detect: "
DISTRIBUTED_PREFIX = "facefinder.distributed: "


def program_lines(stderr, prefix):
    """The messages a program wrote to standard error (Dask may add lines of its own), without the
    program's name."""
    return [line[len(prefix):] for line in stderr.splitlines() if line.startswith(prefix)]


def scheduler_address(scheduler_file):
    """The address the scheduler wrote into its file; None until the file is complete."""
    try:
        with open(scheduler_file) as file:
            return json.load(file)["address"]
    except (OSError, ValueError, KeyError):
        return None


def worker_named(client, name):
    """The address of the worker called `name`."""
    return next(address for address, worker in client.scheduler_info()["workers"].items() if worker["name"] == name)


def wait_for(condition, what, process=None):
    deadline = time.monotonic() + START_TIMEOUT_SECONDS
    while not condition():
        if process is not None and process.poll() is not None:
            raise AssertionError(f"{what}: the process ended with status {process.returncode}")
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {START_TIMEOUT_SECONDS} s")
        time.sleep(0.1)


class cluster_fixture(unittest.TestCase):
    """A scheduler and two workers of the test's own for the class, started on the loopback address;
    each test gets a folder of photographs, and may start schedulers and workers of its own."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        cls.processes = []
        try:
            cls.start_cluster()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_cluster(cls):
        scheduler_file = os.path.join(cls.scratch, "scheduler.json")
        dask = [sys.executable, "-m"]
        with open(os.path.join(cls.scratch, "cluster.log"), "wb") as log:
            cls.start_processes(dask, scheduler_file, log)
        with Client(scheduler_file=scheduler_file, timeout=START_TIMEOUT_SECONDS) as client:
            client.wait_for_workers(2, timeout=START_TIMEOUT_SECONDS)
            cls.scheduler = client.scheduler.address

    @classmethod
    def worker_options(cls):
        faults = os.path.join(cls.scratch, "worker_faults.py")
        if not os.path.exists(faults):
            with open(faults, "w") as file:
                file.write(WORKER_FAULTS)
        return ["--host", "127.0.0.1", "--nthreads", "1", "--no-dashboard", "--no-nanny", "--preload", faults]

    @classmethod
    def start_processes(cls, dask, scheduler_file, log, workers=2):
        """A scheduler and its workers; the scheduler's process and address."""
        # Port 0: the scheduler takes a free port and writes its address into the file.
        scheduler = cls.start(dask + ["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                      "--no-dashboard", "--scheduler-file", scheduler_file], log)
        wait_for(lambda: scheduler_address(scheduler_file), "the scheduler's address", scheduler)
        for _ in range(workers):
            cls.start(dask + ["distributed.cli.dask_worker", "--scheduler-file", scheduler_file]
                      + cls.worker_options(), log)
        return scheduler, scheduler_address(scheduler_file)

    @classmethod
    def start_worker(cls, name, environment, scheduler=None, without_package=False, before=()):
        """One more worker process of `scheduler` (the class's by default), named `name`, with
        `environment` added to its own; `without_package`: one that cannot import facefinder;
        `before`: a command that runs the worker (unshare, say)."""
        options = cls.worker_options()
        if without_package:
            environment = dict(environment, PYTHONPATH="")
            options = options[:options.index("--preload")]  # the faults' file imports the package
        with open(os.path.join(cls.scratch, f"{name}.log"), "wb") as log:
            return cls.start(list(before) + [sys.executable, "-m", "distributed.cli.dask_worker",
                                             scheduler or cls.scheduler, "--name", name] + options, log, environment)

    @classmethod
    def start(cls, command, log, environment=None):
        environment = dict(os.environ, FF_TEST_FAILING_TASKS=os.path.join(cls.scratch, "failing_tasks"),
                           **(environment or {}))
        process = subprocess.Popen(command, stdout=log, stderr=log, cwd=cls.scratch, start_new_session=True,
                                   env=environment)
        cls.processes.append(process)
        return process

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in cls.processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.scratch)
        os.makedirs(os.path.join(self.folder, "photos/more"))
        os.mkdir(os.path.join(self.folder, "out"))
        for name in PHOTOS[:2]:
            shutil.copy(os.path.join(FACES, name), os.path.join(self.folder, "photos", name))
        shutil.copy(os.path.join(FACES, PHOTOS[2]), os.path.join(self.folder, "photos/more", PHOTOS[2]))
        with open(os.path.join(self.folder, "photos/broken.jpg"), "w") as broken:
            broken.write("not a photograph\n")
        with open(os.path.join(self.folder, "photos/notes.txt"), "w") as notes:
            notes.write("shopping list\n")

    def run_both(self, args, distributed_options, timeout=None):
        cli = subprocess.run([FACEFIND, "detect", "--xml", "out/cli.xml"] + args, capture_output=True,
                             cwd=self.folder, timeout=timeout)
        dist = subprocess.run([sys.executable, "-m", "facefinder.distributed", "--xml", "out/dist.xml"]
                              + distributed_options + args, capture_output=True, cwd=self.folder, timeout=timeout)
        return cli, dist

    def assert_same_run(self, cli, dist, what, worker_path=lambda line: line, notes_of_workers=()):
        """`worker_path` turns facefind detect's error lines into those of a run whose workers were
        given absolute paths; `notes_of_workers` are the lines about the cluster's workers the
        distributed run writes besides, each once."""
        self.assertEqual(dist.returncode, cli.returncode, f"{what}\n{dist.stderr.decode()}")
        self.assertEqual(dist.stdout, cli.stdout, what)
        expected_lines = [worker_path(line) for line in program_lines(cli.stderr.decode(), CLI_PREFIX)]
        lines = program_lines(dist.stderr.decode(), DISTRIBUTED_PREFIX)
        for note in notes_of_workers:
            self.assertEqual(lines.count(note), 1, f"{what}: {note}\n{dist.stderr.decode()}")
            lines.remove(note)
        self.assertEqual(lines, expected_lines, what)
        cli_xml = os.path.join(self.folder, "out/cli.xml")
        if os.path.exists(cli_xml):
            with open(cli_xml, "rb") as expected, open(os.path.join(self.folder, "out/dist.xml"), "rb") as written:
                self.assertEqual(written.read(), expected.read(), what)
        else:
            self.assertFalse(os.path.exists(os.path.join(self.folder, "out/dist.xml")), what)

    def distributed(self, args, scheduler=None, **popen):
        return subprocess.Popen([sys.executable, "-m", "facefinder.distributed",
                                 "--scheduler", scheduler or self.scheduler,
                                 "--xml", "out/dist.xml"] + args, cwd=self.folder, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **popen)

    def dataset_images(self, xml_file):
        """(photograph as the runs name it, boxes) of each image of a dataset file in out/."""
        images = xml.etree.ElementTree.parse(os.path.join(self.folder, xml_file)).getroot().iter("image")
        return [(os.path.normpath(os.path.join("out", image.get("file"))), [box.attrib for box in image.iter("box")])
                for image in images]

    def make_linked_photos(self, count):
        """`count` photographs with faces (hard links to a few) in folders of 100, and facefind
        detect's run over them."""
        for index in range(count):
            sub = os.path.join(self.folder, "linked", f"set{index // 100:02d}")
            os.makedirs(sub, exist_ok=True)
            name = MANY_PHOTOS[index % len(MANY_PHOTOS)]
            os.link(os.path.join(FACES, name), os.path.join(sub, f"{index:05d}_{name}"))
        cli = subprocess.run([FACEFIND, "detect", "--xml", "out/cli.xml", "-r", "linked"], capture_output=True,
                             cwd=self.folder)
        return ["-r", "linked"], cli

    def own_cluster(self, name, workers=1):
        """A scheduler of the test's own with `workers` workers: its address."""
        scheduler_file = os.path.join(self.folder, f"{name}.json")
        with open(os.path.join(self.folder, f"{name}.log"), "ab") as log:
            _, address = self.start_processes([sys.executable, "-m"], scheduler_file, log, workers=workers)
        if workers:
            with Client(address, timeout=START_TIMEOUT_SECONDS) as client:
                client.wait_for_workers(workers, timeout=START_TIMEOUT_SECONDS)
        return address

    def run_printing(self, args, scheduler):
        """The run started, and the lines it prints as they come."""
        run = self.distributed(args, scheduler=scheduler)
        printed = []
        reader = threading.Thread(target=lambda: printed.extend(run.stdout))
        reader.start()
        return run, printed, reader

    def finished(self, run, printed, reader):
        with run.stderr, run.stdout:
            stderr = run.stderr.read()
            run.wait(timeout=START_TIMEOUT_SECONDS * 2)
            reader.join()
        return subprocess.CompletedProcess(run.args, run.returncode, b"".join(printed), stderr)

    def hiding(self, folder, shown=None):
        """A command prefix that runs a program with `folder` empty for it, or showing `shown`."""
        mount = f"mount --bind {shown} {folder}" if shown else f"mount -t tmpfs none {folder}"
        return ["unshare", "--mount", "sh", "-c", mount + ' && exec "$@"', "sh"]

class cluster_run(cluster_fixture):
    def test_the_same_output_as_facefind_detect(self):
        dogs = os.path.join(FACES, PHOTOS[3])
        by_address = ["--scheduler", self.scheduler]
        cases = [
            # flags, photographs and folders, the exit status facefind detect gives, the scheduler named by
            ([], ["photos", dogs, "photos/more"], 1, by_address),
            (["-r"], ["photos", dogs], 1, by_address),
            (["--no-small", "--very-small"], ["photos/more", dogs], 0, by_address),
            ([], ["photos/more"], 0, ["--scheduler-file", os.path.join(self.scratch, "scheduler.json")]),
        ]
        for flags, paths, status, scheduler in cases:
            with self.subTest(flags=flags, scheduler=scheduler[0]):
                cli, dist = self.run_both(flags + paths, scheduler)
                self.assertEqual(cli.returncode, status, cli.stderr.decode())
                self.assertNotEqual(cli.stdout, b"", "no face found: the comparison proves little")
                self.assert_same_run(cli, dist, " ".join(flags + paths))

    def test_a_folder_with_a_fifo_a_device_and_a_sparse_giant_is_searched_to_the_end(self):
        folder = os.path.join(self.folder, "mixed")
        os.mkdir(folder)
        good = MANY_PHOTOS + [PHOTOS[2]]
        for name in good:
            shutil.copy(os.path.join(FACES, name), os.path.join(folder, name))
        os.mkfifo(os.path.join(folder, "2008_0000_pipe.jpg"))  # first in the walk: nothing after it was reached
        os.mkfifo(os.path.join(folder, "queue"))
        os.symlink("/dev/zero", os.path.join(folder, "2008_0001_zero.jpg"))
        with open(os.path.join(folder, "2008_0002_giant.jpg"), "wb") as giant:  # sparse: costs no disk
            giant.write(b"\xff\xd8\xff")
            giant.truncate(3 << 30)
        # Bounded time: a run that reads a FIFO or a device waits or reads for ever.
        cli, dist = self.run_both(["mixed"], ["--scheduler", self.scheduler], timeout=START_TIMEOUT_SECONDS)
        self.assertEqual(cli.returncode, 1, cli.stderr.decode())
        for name in good:
            self.assertIn(f"mixed/{name}\t".encode(), cli.stdout, name)
        lines = program_lines(cli.stderr.decode(), CLI_PREFIX)
        self.assertIn("note: skipped mixed/2008_0000_pipe.jpg: a FIFO, not a regular file", lines)
        self.assertIn("note: skipped mixed/queue: a FIFO, not a regular file", lines)
        self.assertIn("note: skipped mixed/2008_0001_zero.jpg: a device, not a regular file", lines)
        self.assertIn("mixed/2008_0002_giant.jpg: too large to read without its size: 3072.0 MB, and its first "
                      "16.0 MB declare no size for its pixels", lines)
        self.assert_same_run(cli, dist, "a folder with a FIFO, a device and a sparse giant")

    def test_a_photograph_too_large_is_refused_with_the_advice_of_this_programs_options(self):
        # Headers claiming more pixels than the files hold: refused before anything is decoded.
        write_png(os.path.join(self.folder, "photos/more/pixels.png"), np.zeros((1, 1), np.uint8),
                  claimed_size=(16384, 16384))
        os.mkdir(os.path.join(self.folder, "huge"))
        write_png(os.path.join(self.folder, "huge/memory.png"), np.zeros((1, 1), np.uint8),
                  claimed_size=(60000, 60000))
        # Over the pixel limit, the words of facefind detect; within a limit raised, the same failure.
        for flags in (["--no-small"], ["--no-small", "--max-pixels", "300"]):
            with self.subTest(flags=flags):
                cli, dist = self.run_both(flags + ["photos/more"], ["--scheduler", self.scheduler])
                self.assertEqual(cli.returncode, 1, cli.stderr.decode())
                self.assert_same_run(cli, dist, " ".join(flags))
                if "--max-pixels" not in flags:
                    self.assertIn("photos/more/pixels.png: too large to search: its 16384x16384 pixels are 268.4 "
                                  "megapixels, more than the 200.0 megapixels allowed (raise --max-pixels to search it)",
                                  program_lines(dist.stderr.decode(), DISTRIBUTED_PREFIX))
        # Too large for the memory: facefind detect's --max-memory is no option of this program.
        for flags, advice in ((["--very-small"], " (leave out --very-small to search it)"),
                              ([], " (add --no-small to search it)"), (["--no-small"], "")):
            with self.subTest(flags=flags):
                dist = self.distributed(flags + ["--max-pixels", "4000", "huge/memory.png"])
                _, stderr = dist.communicate(timeout=START_TIMEOUT_SECONDS)
                self.assertEqual(dist.returncode, 1, stderr.decode())
                refusal = program_lines(stderr.decode(), DISTRIBUTED_PREFIX)[0]
                self.assertRegex(refusal, r"^huge/memory.png: too large to search: .*[^)]" + re.escape(advice) + "$")

    def test_runs_that_cannot_start(self):
        models = os.path.join(self.folder, "no_models")
        os.mkdir(models)
        cases = [
            # The workers open the folder by its absolute path, and name it so.
            ("detector files missing", ["--models", "no_models", "photos/more"],
             lambda line: line.replace(" no_models/", f" {models}/").replace(
                 "(name the folder that holds them with --models DIR)",
                 "(name the folder that holds them, as the workers see it, with --models DIR)")),
            ("no folder for the dataset", ["--xml", "nowhere/faces.xml", "photos/more"], lambda line: line),
        ]
        for what, args, worker_path in cases:
            with self.subTest(what):
                cli, dist = self.run_both(args, ["--scheduler", self.scheduler])
                self.assertEqual(cli.returncode, 2, cli.stderr.decode())
                self.assert_same_run(cli, dist, what, worker_path)

    def make_many_photos(self):
        """A folder of many photographs (and one that is not), and facefind detect's run over it."""
        for copy in range(COPIES):
            sub = os.path.join(self.folder, "many", f"set{copy:02d}")
            os.makedirs(sub)
            for name in MANY_PHOTOS:
                shutil.copy(os.path.join(FACES, name), os.path.join(sub, name))
        with open(os.path.join(self.folder, "many/set04/broken.jpg"), "w") as broken:
            broken.write("not a photograph\n")
        # With very small faces, so that each search takes long enough to stop the run midway.
        args = ["--very-small"] + [f"many/set{copy:02d}" for copy in range(COPIES)]
        cli = subprocess.run([FACEFIND, "detect", "--xml", "out/cli.xml"] + args, capture_output=True,
                             cwd=self.folder)
        return args, cli

    def test_a_worker_killed_mid_batch_loses_nothing_and_reports_nothing_twice(self):
        folders, cli = self.make_many_photos()
        held = os.path.join(self.folder, "held")
        os.mkdir(held)
        doomed = self.start_worker("doomed", {"FF_TEST_HELD_BATCHES": held})
        with Client(self.scheduler, timeout=START_TIMEOUT_SECONDS) as client:
            client.wait_for_workers(3, timeout=START_TIMEOUT_SECONDS)
            address = worker_named(client, "doomed")
            run = self.distributed(folders)
            # The doomed worker holds its batch unfinished until it is killed.
            wait_for(lambda: os.path.exists(os.path.join(held, "batch")), "a batch on the doomed worker", run)
            doomed.kill()
            stdout, stderr = run.communicate(timeout=START_TIMEOUT_SECONDS * 2)
        with open(os.path.join(held, "batch")) as batch:
            lost = batch.read().split("\n")
        self.assertTrue(lost and all(os.path.exists(photo) for photo in lost), lost)
        self.assert_same_run(cli, subprocess.CompletedProcess(run.args, run.returncode, stdout, stderr),
                             "a worker killed", notes_of_workers=[
                                 f"note: worker {address} left the cluster; its photographs are searched on the others"])

    def test_the_photographs_of_a_failed_task_are_searched_when_the_run_is_resumed(self):
        failing = os.path.join(self.folder, "photos", PHOTOS[0])
        with open(os.path.join(self.scratch, "failing_tasks"), "w") as tasks:
            tasks.write(failing + "\n")
        try:
            first = self.distributed(["--journal", "out/run.journal", "photos"])
            _, stderr = first.communicate(timeout=START_TIMEOUT_SECONDS)
        finally:
            os.remove(os.path.join(self.scratch, "failing_tasks"))
        self.assertEqual(first.returncode, 1, stderr.decode())
        self.assertIn(f"photos/{PHOTOS[0]}: the search's task failed: a task made to fail",
                      program_lines(stderr.decode(), DISTRIBUTED_PREFIX))
        cli = subprocess.run([FACEFIND, "detect", "--xml", "out/cli.xml", "photos"], capture_output=True,
                             cwd=self.folder)
        resumed = self.distributed(["--journal", "out/run.journal", "photos"])
        stdout, stderr = resumed.communicate(timeout=START_TIMEOUT_SECONDS)
        self.assert_same_run(cli, subprocess.CompletedProcess(resumed.args, resumed.returncode, stdout, stderr),
                             "resumed after a failed task")

    def test_a_run_stopped_by_ctrl_c_and_resumed_with_its_journal(self):
        folders, cli = self.make_many_photos()
        journal = os.path.join(self.folder, "out/run.journal")

        def records():
            try:
                with open(journal, "rb") as file:
                    return file.read().splitlines()[1:]
            except FileNotFoundError:
                return []

        run = self.distributed(["--journal", "out/run.journal"] + folders)
        # The first batches hold one photograph each; the next are larger, and are under way then.
        wait_for(lambda: len(records()) >= 2, "photographs recorded", run)
        run.send_signal(signal.SIGINT)
        run.communicate(timeout=START_TIMEOUT_SECONDS)
        self.assertEqual(run.returncode, 130)
        recorded = len(records())
        self.assertLess(recorded, COPIES * len(MANY_PHOTOS), "not stopped midway: the test proves little")
        resumed = subprocess.run([sys.executable, "-m", "facefinder.distributed", "--scheduler", self.scheduler,
                                  "--xml", "out/dist.xml", "--journal", "out/run.journal"] + folders,
                                 capture_output=True, cwd=self.folder)
        self.assert_same_run(cli, resumed, "resumed")
        paths = [record.split(b'"')[3] for record in records()]
        self.assertEqual(len(paths), COPIES * len(MANY_PHOTOS) + 1)
        self.assertEqual(len(set(paths)), len(paths), "a photograph searched twice")
        # facefind detect resumes the same journal: the flags and detector files are the same.
        again = subprocess.run([FACEFIND, "detect", "--xml", "out/cli.xml", "--journal", "out/run.journal"]
                               + folders, capture_output=True, cwd=self.folder)
        self.assertEqual((again.returncode, again.stdout, again.stderr), (cli.returncode, cli.stdout, cli.stderr))
        self.assertEqual(len(records()), len(paths), "facefind detect searched what the journal holds")

    def test_a_journal_that_cannot_be_written_ends_the_run_with_a_word_about_it_and_fails_no_photograph(self):
        folders, cli = self.make_many_photos()

        def small_files():
            # Files end at 8 KB (the whole journal takes 27 KB); a write beyond fails with EFBIG
            # rather than killing the process.
            resource.setrlimit(resource.RLIMIT_FSIZE, (8 << 10, 8 << 10))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        run = subprocess.run([sys.executable, "-m", "facefinder.distributed", "--scheduler", self.scheduler,
                              "--journal", "out/lost.journal"] + folders, capture_output=True, cwd=self.folder,
                             timeout=START_TIMEOUT_SECONDS * 2, preexec_fn=small_files)
        self.assertEqual(run.returncode, 1, run.stderr.decode())
        self.assertEqual(run.stdout, cli.stdout, "every photograph searched and written")
        lines = program_lines(run.stderr.decode(), DISTRIBUTED_PREFIX)
        self.assertIn("cannot write the journal out/lost.journal: File too large (the run goes on without it)", lines)
        self.assertEqual(lines[-2:], ["the journal out/lost.journal lacks the photographs done after it could not "
                                      "be written: a run resumed with it searches them again",
                                      program_lines(cli.stderr.decode(), CLI_PREFIX)[-1]],
                         "the summary counts the photographs that failed, as a run without a journal does")

    def test_a_run_whose_scheduler_dies_says_so_keeps_what_it_printed_and_resumes_with_its_journal(self):
        folders, cli = self.make_many_photos()
        cli_images = self.dataset_images("out/cli.xml")
        for journal in ("out/run.journal", None):
            with self.subTest(journal=journal):
                scheduler_file = os.path.join(self.folder, "doomed_scheduler.json")
                with open(os.path.join(self.folder, "doomed_cluster.log"), "ab") as log:
                    scheduler, address = self.start_processes([sys.executable, "-m"], scheduler_file, log, workers=1)
                with Client(address, timeout=START_TIMEOUT_SECONDS) as client:
                    client.wait_for_workers(1, timeout=START_TIMEOUT_SECONDS)
                run = self.distributed((["--journal", journal] if journal else []) + folders, scheduler=address)
                printed = []
                reader = threading.Thread(target=lambda: printed.extend(run.stdout))
                reader.start()
                wait_for(lambda: printed, "a line printed", run)
                os.killpg(scheduler.pid, signal.SIGKILL)
                _, stderr = run.communicate(timeout=START_TIMEOUT_SECONDS)
                reader.join()
                os.remove(scheduler_file)
                self.assertEqual(run.returncode, 1, stderr.decode())
                self.assertNotIn(b"Traceback", stderr)
                resume = (f"run again with the same --journal {journal} to go on" if journal else
                          "run again with --journal FILE to be able to go on where a run stops")
                self.assertRegex(program_lines(stderr.decode(), DISTRIBUTED_PREFIX)[-1],
                                 f"^the connection to the scheduler at {re.escape(address)} was lost: the run "
                                 rf"stopped after \d+ photographs?; {re.escape(resume)}$")
                # The dataset holds the photographs delivered, as facefind detect's begins, and the
                # lines printed are theirs.
                images = self.dataset_images("out/dist.xml")
                self.assertLess(len(images), len(cli_images), "not stopped midway: the test proves little")
                self.assertEqual(images, cli_images[:len(images)])
                delivered = {path.encode() for path, _ in images}
                self.assertEqual(b"".join(printed),
                                 b"".join(line for line in cli.stdout.splitlines(keepends=True)
                                          if line.split(b"\t")[0] in delivered))
                if journal:
                    resumed = subprocess.run([sys.executable, "-m", "facefinder.distributed", "--scheduler",
                                              self.scheduler, "--xml", "out/dist.xml", "--journal", journal]
                                             + folders, capture_output=True, cwd=self.folder)
                    self.assert_same_run(cli, resumed, "resumed after the scheduler died")

    def test_a_program_searches_with_its_own_client_and_keeps_it(self):
        import facefinder
        import facefinder.distributed as on_cluster

        photos = os.path.join(self.folder, "photos")
        dogs = os.path.join(FACES, PHOTOS[3])
        journal = os.path.join(self.folder, "out/program.journal")
        finder = facefinder.Finder()
        walk = [os.path.join(photos, PHOTOS[0]), os.path.join(photos, PHOTOS[1]), os.path.join(photos, "broken.jpg"),
                os.path.join(photos, "more"), os.path.join(photos, "notes.txt"), dogs]
        every_photo = os.path.join(self.scratch, "failing_tasks")
        with Client(self.scheduler, timeout=START_TIMEOUT_SECONDS) as client:
            # The second search has every task fail: it reads every photograph back from the journal.
            for run, tasks_fail in (("searched", False), ("read back from the journal", True)):
                with self.subTest(run=run):
                    if tasks_fail:
                        with open(every_photo, "w") as tasks:
                            tasks.write("\n".join(walk))
                    try:
                        results = on_cluster.search_all(client, [photos, dogs], journal=journal, skipped=True)
                    finally:
                        if tasks_fail:
                            os.remove(every_photo)
                    self.assertEqual([result.path for result in results], walk)
                    self.assertEqual([(result.reason if isinstance(result, on_cluster.Skipped) else None)
                                      for result in results], [None, None, None, "sub_folder", "not_a_photograph", None])
                    for result in results[:2] + results[-1:]:
                        self.assertIsNone(result.error, result)
                        self.assertTrue(result.faces, result)
                        self.assertEqual([(tuple(face), face.confidence, face.detector) for face in result.faces],
                                         [(tuple(face), face.confidence, face.detector)
                                          for face in finder.find(result.path)], result.path)
                        self.assertIsInstance(result.faces[0], facefinder.Face)
                    self.assertEqual(results[2].faces, [])
                    self.assertRegex(results[2].error, "^not a JPEG, PNG")
            self.assertEqual(client.status, "running")
            self.assertEqual(client.submit(sum, [1, 2]).result(), 3, "the program's client still works")

    def test_the_dataset_is_written_as_the_run_goes(self):
        args, cli = self.make_linked_photos(300)
        cli_images = self.dataset_images("out/cli.xml")

        def images_written():
            try:
                return self.dataset_images("out/dist.xml")
            except (FileNotFoundError, xml.etree.ElementTree.ParseError):  # not yet written, or mid-write
                return []

        run, printed, reader = self.run_printing(args, self.scheduler)
        wait_for(lambda: images_written(), "a photograph in the dataset while the run goes on", run)
        run.kill()
        self.finished(run, printed, reader)
        images = images_written()
        self.assertLess(len(images), len(cli_images), "not stopped midway: the test proves little")
        self.assertEqual(images, cli_images[:len(images)])

    def test_a_local_cluster_of_its_own(self):
        # Dask's dashboard port taken (here, or by another program already): nothing said of it.
        with contextlib.ExitStack() as holding:
            taken = holding.enter_context(socket.socket())
            try:
                taken.bind(("127.0.0.1", 8787))
                taken.listen()
            except OSError:
                pass  # in use already
            cli, dist = self.run_both(["photos"], ["--workers", "2"])
        self.assert_same_run(cli, dist, "local cluster")
        self.assertNotIn(b"already in use", dist.stderr)


class progress_figures(unittest.TestCase):
    def test_the_figures_of_facefind_detects_progress_line(self):
        from facefinder.distributed.report import progress_text

        cases = [
            # done, photographs found, still finding, faces, seconds, the figures
            (0, 0, True, 0, 0.0, "0/0+ photographs, 0 faces, --/s, finding more"),
            (0, 40, False, 0, 3.0, "0/40 photographs, 0 faces, --/s, -- left"),
            (12, 40, False, 37, 12 / 2.3, "12/40 photographs, 37 faces, 2.30/s, 0:12 left"),
            (12, 40, True, 37, 12 / 2.3, "12/40+ photographs, 37 faces, 2.30/s, finding more"),
            (500, 100000, False, 9, 20.0, "500/100000 photographs, 9 faces, 25/s, 1:06:20 left"),
        ]
        for done, photos, finding, faces, seconds, text in cases:
            with self.subTest(text):
                self.assertEqual(progress_text(done, photos, finding, faces, seconds), text)


class without_dask(unittest.TestCase):
    def test_says_what_to_install_and_exits_2(self):
        # Dask made impossible to import, as on a machine without it.
        blocked = ("import runpy, sys\n"
                   "sys.modules['distributed'] = sys.modules['dask'] = None\n"
                   "sys.argv[0] = 'facefinder.distributed'\n"
                   "runpy.run_module('facefinder.distributed', run_name='__main__', alter_sys=True)\n")
        run = subprocess.run([sys.executable, "-c", blocked, FACES], capture_output=True, text=True)
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr, "facefinder.distributed: needs Dask's distributed package, which cannot be "
                         "imported (import of distributed halted; None in sys.modules): install Debian's "
                         "python3-distributed, or Dask from elsewhere\n")


# What a worker process runs: the same photograph searched three times by the task workers run,
# then the page faults of the last two searches.
SEARCHES_IN_A_WORKER = """
import resource, sys
from facefinder.distributed import workers
photo = sys.argv[1]
faults = []
for _ in range(3):
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    workers.search_batch([(photo, photo)], None, True, False)
    faults.append(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before)
print(faults[1], faults[2])
"""


class worker_memory(unittest.TestCase):
    @unittest.skipIf("libasan" in os.environ.get("LD_PRELOAD", ""), "the sanitizer's allocator keeps no heap")
    def test_a_worker_reuses_the_memory_of_its_last_search(self):
        # Dask's nanny sets this for its workers; with it the C library would hand every search's
        # planes back to the kernel, and the next search would fault them all in again (about 1,400
        # page faults a search of this photograph, against a handful when they are reused).
        environment = dict(os.environ, MALLOC_TRIM_THRESHOLD_="65536")
        run = subprocess.run([sys.executable, "-c", SEARCHES_IN_A_WORKER, os.path.join(FACES, MANY_PHOTOS[2])],
                             capture_output=True, text=True, env=environment, check=True)
        for faults in map(int, run.stdout.split()):
            self.assertLess(faults, 200, run.stdout)


if __name__ == "__main__":
    unittest.main()
