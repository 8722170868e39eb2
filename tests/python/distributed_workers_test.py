"""python3 -m facefinder.distributed on a cluster whose workers change: workers that join mid-run
are given work at once, a broken worker (without the package, or whose every task fails) is set
aside with its photographs searched by the others, workers that cannot see the photographs found
here stop the run with a word saying so, and folders only the workers see are walked by them when
asked; every run that finishes writes what facefind detect writes."""

import os
import subprocess
import sys
import time
import unittest

from distributed import Client

import distributed_test as base
from distributed_test import DISTRIBUTED_PREFIX, FACEFIND, PHOTOS, START_TIMEOUT_SECONDS, program_lines, wait_for
from distributed_test import worker_named


def mount_namespaces_work():
    """Whether this process may give a program a view of the files of its own (root, and not in a
    container or chroot that refuses new mount namespaces)."""
    if os.getuid() != 0:
        return False
    try:
        return subprocess.run(["unshare", "--mount", "sh", "-c", "mount -t tmpfs none /mnt"],
                              capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


MOUNT_NAMESPACES = mount_namespaces_work()


class changing_cluster(base.cluster_fixture):
    def test_workers_that_join_mid_run_are_given_work_at_once(self):
        args, cli = self.make_linked_photos(800)
        scheduler = self.own_cluster("joined")
        run, printed, reader = self.run_printing(args, scheduler)
        wait_for(lambda: printed, "a line printed", run)
        for late in range(3):
            self.start_worker(f"late{late}", {}, scheduler=scheduler)
        busy_at_once = 0
        with Client(scheduler, timeout=START_TIMEOUT_SECONDS) as watcher:
            # Every worker searching at the same moment: the batches in flight grew with the workers.
            while run.poll() is None and busy_at_once < 4:
                busy_at_once = max(busy_at_once, sum(1 for tasks in watcher.processing().values() if tasks))
                time.sleep(0.05)
        self.assertEqual(busy_at_once, 4, "the workers that joined were not all given work at once")
        self.assert_same_run(cli, self.finished(run, printed, reader), "workers joining")

    def test_a_broken_worker_is_set_aside_and_its_photographs_searched_by_the_others(self):
        args, cli = self.make_linked_photos(400)
        cases = [
            # what, the worker's environment, without the package, joining mid-run, why it is set aside
            ("without the package from the start", {}, True, False,
             "cannot import the facefinder package (No module named 'facefinder'): install it where the workers run"),
            ("without the package, joining mid-run", {}, True, True,
             "cannot import the facefinder package (No module named 'facefinder'): install it where the workers run"),
            ("every task failing", {"FF_TEST_FAILING_WORKER": "1"}, False, False, "failed each of its 2 tasks"),
        ]
        for what, environment, without_package, joining, why in cases:
            with self.subTest(what):
                scheduler = self.own_cluster(f"broken{cases.index((what, environment, without_package, joining, why))}")
                name = f"broken{len(self.processes)}"

                def start_broken():
                    self.start_worker(name, environment, scheduler=scheduler, without_package=without_package)
                    with Client(scheduler, timeout=START_TIMEOUT_SECONDS) as client:
                        client.wait_for_workers(2, timeout=START_TIMEOUT_SECONDS)
                        return worker_named(client, name)

                address = None if joining else start_broken()
                run, printed, reader = self.run_printing(args, scheduler)
                if joining:
                    wait_for(lambda: printed, "a line printed", run)
                    address = start_broken()
                self.assert_same_run(cli, self.finished(run, printed, reader), what,
                                     notes_of_workers=[f"note: worker {address} set aside: {why}"])

    @unittest.skipUnless(MOUNT_NAMESPACES, "the workers' own view of the files needs a mount namespace")
    def test_runs_whose_workers_see_none_of_the_photographs_say_so_and_exit_2(self):
        photos = os.path.join(self.folder, "photos")
        cases = [
            # what, the worker's environment, without the package, the command before it, the message
            ("no worker has the package", False, True, (),
             "no worker can search: the workers cannot import the facefinder package (No module named "
             "'facefinder'): install it where the workers run"),
            ("the workers cannot see the photographs", False, False, self.hiding(photos),
             f"no worker can search: the workers cannot read the photographs found here ({photos}/{PHOTOS[0]}: "
             "No such file or directory); the workers must see them by the same absolute paths, or name folders "
             "only the workers see with --walk-on-workers"),
        ]
        for index, (what, _, without_package, before, message) in enumerate(cases):
            with self.subTest(what):
                scheduler = self.own_cluster(f"cannot{index}", workers=0)
                self.start_worker(f"cannot{index}", {}, scheduler=scheduler, without_package=without_package,
                                  before=before)
                with Client(scheduler, timeout=START_TIMEOUT_SECONDS) as client:
                    client.wait_for_workers(1, timeout=START_TIMEOUT_SECONDS)
                run = subprocess.run([sys.executable, "-m", "facefinder.distributed", "--scheduler", scheduler,
                                      "photos"], capture_output=True, cwd=self.folder, timeout=START_TIMEOUT_SECONDS)
                self.assertEqual((run.returncode, run.stdout), (2, b""), run.stderr.decode())
                self.assertEqual(program_lines(run.stderr.decode(), DISTRIBUTED_PREFIX),
                                 [message])
                self.assertNotIn(b"Traceback", run.stderr)

    @unittest.skipUnless(MOUNT_NAMESPACES, "the workers' own view of the files needs a mount namespace")
    def test_photographs_only_the_workers_see_are_walked_by_them_when_asked(self):
        shown = os.path.join(self.folder, "photos/more")
        hidden = os.path.join(self.folder, "hidden")
        os.mkdir(hidden)
        scheduler = self.own_cluster("hidden", workers=0)
        self.start_worker("hidden", {}, scheduler=scheduler, before=self.hiding(hidden, shown))
        here = self.distributed(["hidden"], scheduler=scheduler)
        stdout, stderr = here.communicate(timeout=START_TIMEOUT_SECONDS)
        self.assertEqual((here.returncode, stdout), (0, b""), stderr.decode())
        self.assertEqual(program_lines(stderr.decode(), DISTRIBUTED_PREFIX)[-2:],
                         ["note: no photographs found", "note: hidden holds nothing here but does on the workers: "
                          "add --walk-on-workers to have them walk it"])
        cli = subprocess.run([FACEFIND, "detect", "--xml", "out/cli.xml", "photos/more"], capture_output=True,
                             cwd=self.folder)
        walked = self.distributed(["--walk-on-workers", "hidden"], scheduler=scheduler)
        stdout, stderr = walked.communicate(timeout=START_TIMEOUT_SECONDS)
        self.assertEqual(walked.returncode, 0, stderr.decode())
        self.assertNotEqual(cli.stdout, b"")
        self.assertEqual(stdout, cli.stdout.replace(b"photos/more/", b"hidden/"))
        with open(os.path.join(self.folder, "out/cli.xml"), "rb") as expected, \
                open(os.path.join(self.folder, "out/dist.xml"), "rb") as written:
            self.assertEqual(written.read(), expected.read().replace(b"photos/more/", b"hidden/"))


if __name__ == "__main__":
    unittest.main()
