"""facefind detect --journal: a run stopped (Ctrl-C, Ctrl-C twice, Ctrl-C again while the run is
written out, killed) and run again with its journal writes exactly what a run never stopped writes
(lines, dataset file, messages, summary, exit status) without searching again what it had done, and
the stopped run's dataset file holds the photographs it had done; a journal whose last record was
cut short is resumed with a note; a journal of other flags is refused.

    journal_test.py FACEFIND DLIB_FACES_FOLDER
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

FACEFIND, FACES = os.path.abspath(sys.argv[1]), sys.argv[2]
# Photographs with faces, copied under many names so that a run takes long enough to stop midway.
PHOTOS = ["2008_002470.jpg", "2009_004587.jpg", "2008_001322.jpg", "2007_007763.jpg"]
COPIES = 24
# A run on a loaded machine may be slow to start.
WAIT_SECONDS = 300
# How long strace holds back each write to a journal, so that a run of COPIES * 4 photographs spans
# several of the journal's once-a-second syncs.
RECORD_DELAY_US = 40_000


def journal_records(path):
    """The photographs' lines of the journal at `path` (none before it is made)."""
    try:
        with open(path, "rb") as journal:
            return journal.read().splitlines()[1:]
    except FileNotFoundError:
        return []


class journal_run(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.photos = os.path.join(cls.folder, "photos")
        for copy in range(COPIES):
            sub = os.path.join(cls.photos, f"set{copy:02d}")
            os.makedirs(sub)
            for name in PHOTOS:
                shutil.copy(os.path.join(FACES, name), os.path.join(sub, name))
        with open(os.path.join(cls.photos, "set03", "broken.jpg"), "w") as broken:
            broken.write("not a photograph\n")
        with open(os.path.join(cls.photos, "set05", "notes.txt"), "w") as notes:
            notes.write("shopping list\n")
        cls.count = COPIES * len(PHOTOS) + 1
        cls.reference = cls.run_detect([], "reference")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def command(cls, flags, name):
        return [FACEFIND, "detect", "-r", "--jobs", "2", "--xml", f"{name}.xml"] + flags + ["photos"]

    @classmethod
    def run_detect(cls, flags, name):
        run = subprocess.run(cls.command(flags, name), cwd=cls.folder, capture_output=True, timeout=WAIT_SECONDS)
        with open(os.path.join(cls.folder, f"{name}.xml"), "rb") as xml:
            return run.returncode, run.stdout, run.stderr, xml.read()

    def assert_same_as_never_stopped(self, result, what):
        status, stdout, stderr, xml = result
        self.assertEqual(status, self.reference[0], f"{what}\n{stderr.decode()}")
        self.assertEqual(stdout, self.reference[1], what)
        self.assertEqual(stderr, self.reference[2], what)
        self.assertEqual(xml.replace(f"{what}.xml".encode(), b""), self.reference[3], what)

    def assert_dataset_of_the_photographs_recorded(self, journal, what):
        """The dataset file a stopped run left: whole, and images of the reference in its order (a
        run stopped at once leaves out the searches it did not wait for), at least every photograph
        its journal recorded (but the broken one, which is in no dataset)."""
        with open(os.path.join(self.folder, "stopped.xml"), "rb") as xml:
            left = xml.read()
        element = re.compile(rb"<image [^>]*/>\n|<image .*?</image>\n", re.S)
        reference = self.reference[3]
        head, tail = reference[:reference.index(b"<image ")], b"</images>\n</dataset>\n"
        images = element.findall(left)
        self.assertEqual(left, head + b"".join(images) + tail, what)
        records = [r for r in journal_records(os.path.join(self.folder, journal)) if b"broken.jpg" not in r]
        self.assertGreaterEqual(len(images), len(records), what)
        remaining = iter(element.findall(reference))
        self.assertTrue(all(image in remaining for image in images), f"{what}: images out of the reference's order")

    def stopped_run(self, journal, stop):
        """Starts a run with `journal`, stops it with `stop` once some photographs are done; the
        number of photographs the journal holds then."""
        process = subprocess.Popen(self.command(["--journal", journal], "stopped"), cwd=self.folder,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_SECONDS
        while len(journal_records(os.path.join(self.folder, journal))) < 6:
            self.assertIsNone(process.poll(), "the run ended before it was stopped")
            self.assertLess(time.monotonic(), deadline, "no photograph recorded")
            time.sleep(0.05)
        stop(process)
        process.communicate(timeout=WAIT_SECONDS)
        recorded = len(journal_records(os.path.join(self.folder, journal)))
        self.assertLess(recorded, self.count, "the run was not stopped midway; the test proves little")
        return process.returncode, recorded

    def test_a_stopped_run_resumed_writes_what_a_run_never_stopped_writes(self):
        def ctrl_c_twice(process):
            process.send_signal(signal.SIGINT)
            time.sleep(0.05)
            process.send_signal(signal.SIGINT)

        cases = [
            # how it is stopped, its exit status
            ("ctrl_c", lambda process: process.send_signal(signal.SIGINT), 130),
            ("ctrl_c_twice", ctrl_c_twice, 130),
            ("killed", lambda process: process.kill(), -signal.SIGKILL),
        ]
        for what, stop, status in cases:
            with self.subTest(what):
                journal = f"{what}.journal"
                stopped_status, recorded = self.stopped_run(journal, stop)
                self.assertEqual(stopped_status, status)
                self.assert_resumed(journal, what, recorded)

    @unittest.skipUnless(shutil.which("strace") and subprocess.run(["strace", "-f", "-o", "/dev/null", "true"]).returncode
                         == 0, "strace cannot trace here")
    def test_ctrl_c_while_the_run_is_written_out_does_not_kill_it(self):
        # strace sends SIGINT whenever the journal is synced, except its first sync (when it is
        # made, before the run): the run's syncs ask it to stop, and the last one, once the
        # searches are over, comes as the dataset, the journal and the summary are written.
        # The journal is synced once a second, so each record's write is held back long enough
        # that the run lasts several seconds however fast the machine searches.
        what = "ctrl_c_finishing"
        journal = f"{what}.journal"
        strace = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", os.path.join(self.folder, journal),
                  "-e", "trace=fdatasync,fsync,write", "-e", "inject=fdatasync,fsync:signal=SIGINT:when=2+",
                  "-e", f"inject=write:delay_exit={RECORD_DELAY_US}"]
        run = subprocess.run(strace + self.command(["--journal", journal], "stopped"), cwd=self.folder,
                             capture_output=True, timeout=WAIT_SECONDS)
        recorded = len(journal_records(os.path.join(self.folder, journal)))
        self.assertLess(recorded, self.count, "the run ended before its first sync; the test proves little")
        self.assertEqual(run.returncode, 130, run.stderr.decode())
        self.assert_resumed(journal, what, recorded)

    def assert_resumed(self, journal, what, recorded):
        """A run stopped with `recorded` photographs in `journal`, resumed (the same command again,
        completing the dataset file the stopped run left) and run again whole."""
        self.assert_dataset_of_the_photographs_recorded(journal, what)
        before = os.path.getmtime(os.path.join(self.folder, journal))
        self.assert_same_as_never_stopped(self.run_detect(["--journal", journal], "stopped"), what)
        records = journal_records(os.path.join(self.folder, journal))
        paths = [record.split(b'"')[3] for record in records]
        self.assertEqual(len(paths), self.count, f"{what}: one record a photograph")
        if what == "ctrl_c":  # the searches under way finished and were recorded
            self.assertEqual(len(set(paths)), self.count, "a photograph was searched twice")
        self.assertGreater(os.path.getmtime(os.path.join(self.folder, journal)), before)
        self.assertGreater(recorded, 0)
        # Run again with the whole journal: nothing is searched, and the output is the same.
        again = self.run_detect(["--journal", journal], what)
        self.assert_same_as_never_stopped(again, what)
        self.assertEqual(len(journal_records(os.path.join(self.folder, journal))), self.count)

    def test_a_torn_last_record_is_searched_again_with_a_note(self):
        journal = os.path.join(self.folder, "torn.journal")
        self.run_detect(["--journal", "torn.journal"], "torn")
        with open(journal, "rb") as file:
            whole = file.read()
        last = whole.rstrip(b"\n").rsplit(b"\n", 1)[1]
        with open(journal, "wb") as file:
            file.write(whole[: len(whole) - len(last) // 2 - 1])
        status, stdout, stderr, xml = self.run_detect(["--journal", "torn.journal"], "torn")
        note = (b"facefind detect: note: torn.journal: its last record was cut short (the run writing it was "
                b"stopped mid-write); it was dropped, and that photograph is searched again\n")
        self.assertTrue(stderr.startswith(note), stderr.decode())
        self.assert_same_as_never_stopped((status, stdout, stderr[len(note):], xml), "torn")
        with open(journal, "rb") as file:
            self.assertEqual(file.read(), whole, "the photograph is recorded again, as before")

    def test_a_second_run_on_a_journal_in_use_is_refused(self):
        process = subprocess.Popen(self.command(["--journal", "busy.journal"], "busy"), cwd=self.folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + WAIT_SECONDS
            while not journal_records(os.path.join(self.folder, "busy.journal")):
                self.assertIsNone(process.poll(), "the first run ended before the second started")
                self.assertLess(time.monotonic(), deadline, "no photograph recorded")
                time.sleep(0.05)
            second = subprocess.run(self.command(["--journal", "busy.journal"], "second"), cwd=self.folder,
                                    capture_output=True, timeout=WAIT_SECONDS)
            self.assertEqual(second.returncode, 2, second.stderr.decode())
            self.assertEqual(second.stdout, b"")
            self.assertEqual(second.stderr, b"facefind detect: cannot use the journal busy.journal: in use by another "
                                            b"run (one journal serves one run at a time)\n")
        finally:
            process.kill()
            process.wait()

    def test_a_journal_that_cannot_be_written_ends_the_run_with_a_word_about_it_and_fails_no_photograph(self):
        def small_files():
            # Files end at 40 KB (the dataset file is 27 KB, the whole journal 55 KB); a write
            # beyond fails with EFBIG rather than killing the process.
            resource.setrlimit(resource.RLIMIT_FSIZE, (40 << 10, 40 << 10))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        run = subprocess.run(self.command(["--journal", "lost.journal"], "lost"), cwd=self.folder,
                             capture_output=True, timeout=WAIT_SECONDS, preexec_fn=small_files)
        self.assertEqual(run.returncode, 1, run.stderr.decode())
        self.assertEqual(run.stdout, self.reference[1], "every photograph searched and written")
        lines = run.stderr.decode().splitlines()
        self.assertIn("facefind detect: cannot write the journal lost.journal: File too large (the run goes on "
                      "without it)", lines)
        self.assertEqual(lines[-2:], ["facefind detect: the journal lost.journal lacks the photographs done after it "
                                      "could not be written: a run resumed with it searches them again",
                                      self.reference[2].decode().splitlines()[-1]],
                         "the summary counts the photographs that failed, as a run without a journal does")

    def test_a_journal_of_other_flags_or_a_file_that_is_not_one_is_refused(self):
        self.run_detect(["--journal", "flags.journal"], "flags")
        cases = [
            (["--no-small"], "it was written by a run with --small;"),
            (["--very-small", "--min-size", "40"], "it was written by a run with no --very-small, --min-size 0;"),
            (["--models", os.path.join(self.folder, "models")], "it was written by a run with other detector files;"),
        ]
        # The detector files facefind reads in its build folder, one of them replaced by another.
        os.mkdir(os.path.join(self.folder, "models"))
        for name in ["faces_large.dat", "faces_left.dat", "faces_right.dat", "faces_small.dat",
                     "faces_left_small.dat"]:
            shutil.copy(os.path.join(os.path.dirname(FACEFIND), name), os.path.join(self.folder, "models"))
        shutil.copy(os.path.join(os.path.dirname(FACEFIND), "faces_right.dat"),
                    os.path.join(self.folder, "models", "faces_left.dat"))
        for flags, reason in cases:
            with self.subTest(flags=flags):
                run = subprocess.run(self.command(flags + ["--journal", "flags.journal"], "flags"),
                                     cwd=self.folder, capture_output=True, timeout=WAIT_SECONDS)
                self.assertEqual(run.returncode, 2, run.stderr.decode())
                self.assertEqual(run.stdout, b"")
                self.assertIn(f"facefind detect: cannot resume from the journal flags.journal: {reason} run with "
                              "the same search flags and detector files, or name another --journal file",
                              run.stderr.decode())
        run = subprocess.run(self.command(["--journal", "photos/set00/" + PHOTOS[0]], "flags"), cwd=self.folder,
                             capture_output=True, timeout=WAIT_SECONDS)
        self.assertEqual(run.returncode, 2)
        self.assertIn(f"facefind detect: cannot use the journal photos/set00/{PHOTOS[0]}: not a journal of face "
                      "searches", run.stderr.decode())
        with open(os.path.join(self.folder, "photos/set00", PHOTOS[0]), "rb") as photo, \
                open(os.path.join(FACES, PHOTOS[0]), "rb") as original:
            self.assertEqual(photo.read(), original.read(), "the photograph named by mistake is left as it was")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
