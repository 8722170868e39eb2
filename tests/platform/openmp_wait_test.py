"""The OpenMP runtime's wait in every front end: facefind, the window and the Python package start
the runtime with a bounded spin (GOMP_SPINCOUNT) when the user chose no wait, and leave a user's
OMP_WAIT_POLICY or GOMP_SPINCOUNT as they are; a Dask worker that was started without either
searches with the bounded spin too. The runtime is asked what it uses (OMP_DISPLAY_ENV=verbose, or
omp_display_env in a running worker), not what the environment says.

    openmp_wait_test.py FACEFIND FACEFINDER_WINDOW
"""

import os
import re
import subprocess
import sys
import unittest

FACEFIND, WINDOW = sys.argv[1:3]
ENGINE_SPINS = "10000"
WAIT_VARIABLES = ("OMP_WAIT_POLICY", "GOMP_SPINCOUNT")
# Starting a scheduler and its workers takes seconds; a loaded machine may take much longer.
START_TIMEOUT_SECONDS = 180


def runtime_spins(stderr):
    """The spin counts the OpenMP runtimes that started wrote (OMP_DISPLAY_ENV=verbose)."""
    return re.findall(r"GOMP_SPINCOUNT = '(\d+)'", stderr)


def environment_without_a_wait(**added):
    environment = {name: value for name, value in os.environ.items() if name not in WAIT_VARIABLES}
    environment.update(added)
    return environment


def spins_of_this_process():
    """What the process's OpenMP runtime spins, as it says itself, once facefinder is imported."""
    import ctypes
    import tempfile

    import facefinder  # noqa: F401 (the import chooses the wait and loads the runtime)

    with tempfile.TemporaryFile() as said:
        saved = os.dup(2)
        os.dup2(said.fileno(), 2)
        try:
            ctypes.CDLL("libgomp.so.1").omp_display_env(1)
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        said.seek(0)
        return runtime_spins(said.read().decode())


class front_ends(unittest.TestCase):
    # What the runtime spins for each user's setting: the engine's bound, or what the user's variable
    # gives (the runtime's own 30,000,000,000 for active, 0 for passive).
    USER_SETTINGS = [({}, ENGINE_SPINS), ({"OMP_WAIT_POLICY": "active"}, "30000000000"),
                     ({"OMP_WAIT_POLICY": "passive"}, "0"), ({"GOMP_SPINCOUNT": "77"}, "77")]

    def test_each_front_end_starts_the_runtime_with_the_engines_wait_unless_the_user_chose_one(self):
        front_ends = {"facefind": [FACEFIND, "--version"], "window": [WINDOW, "--version"],
                      "python": [sys.executable, "-c", "import facefinder"]}
        for name, command in front_ends.items():
            for setting, spins in self.USER_SETTINGS:
                with self.subTest(front_end=name, setting=setting):
                    run = subprocess.run(command, capture_output=True, text=True, check=True,
                                         env=environment_without_a_wait(OMP_DISPLAY_ENV="verbose", **setting))
                    self.assertEqual(runtime_spins(run.stderr), [spins], run.stderr)

    def test_a_program_started_again_keeps_its_arguments_and_standard_streams(self):
        run = subprocess.run([FACEFIND, "detect", "--jobs", "1", "no such photograph.jpg"], capture_output=True,
                             text=True, env=environment_without_a_wait())
        self.assertEqual((run.returncode, run.stdout), (1, ""), run.stderr)
        self.assertIn("no such photograph.jpg", run.stderr)

    def test_python_loaded_after_the_runtime_says_how_to_set_the_wait(self):
        loaded_first = "import ctypes; ctypes.CDLL('libgomp.so.1'); import facefinder"
        run = subprocess.run([sys.executable, "-c", loaded_first], capture_output=True, text=True, check=True,
                             env=environment_without_a_wait(OMP_DISPLAY_ENV="verbose"))
        self.assertEqual(runtime_spins(run.stderr), ["300000"], run.stderr)
        self.assertIn(f"RuntimeWarning: the OpenMP runtime was loaded before facefinder, with its own wait",
                      run.stderr)
        self.assertIn(f"set GOMP_SPINCOUNT={ENGINE_SPINS} in the environment before Python starts", run.stderr)


class dask_workers(unittest.TestCase):
    """Workers started without the variable, by a client that never imported facefinder."""

    def setUp(self):
        self.assertNotIn("facefinder", sys.modules)
        for name in WAIT_VARIABLES:
            self.assertNotIn(name, os.environ, "the test runs without a wait of its own")

    def test_a_local_clusters_worker_searches_with_the_engines_wait(self):
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            spins = client.run(spins_of_this_process)
        self.assertEqual(list(spins.values()), [[ENGINE_SPINS]])

    def test_a_worker_started_by_its_nanny_searches_with_the_engines_wait(self):
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=0, processes=True, host="127.0.0.1", dashboard_address=None) as cluster:
            worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                                       "--nthreads", "1", "--no-dashboard"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                with Client(cluster) as client:
                    client.wait_for_workers(1, timeout=START_TIMEOUT_SECONDS)
                    spins = client.run(spins_of_this_process)
            finally:
                worker.terminate()
                worker.wait(timeout=60)
        self.assertEqual(list(spins.values()), [[ENGINE_SPINS]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
