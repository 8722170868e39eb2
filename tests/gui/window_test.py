#!/usr/bin/env python3
"""The facefinder window used as a person would: on its own Xvfb display, driven by real clicks and
keys (xdotool), checked by what the screen shows (ImageMagick `import` screenshots read by
screen_probe) and by what the program writes. Every process started here is ended by its PID.

usage: window_test.py SCENARIO --facefinder PATH [--facefind PATH] --helpers DIR --faces DIR [--window-manager]
"""

import argparse
import functools
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

TITLE = "Tarvil Face finder v 0.06"
LOAD_TITLE = "Load image files"
SAVE_TITLE = "Save XML file containg all the face regions"

START_TIMEOUT_S = 60
SEARCH_TIMEOUT_S = 180
EXIT_TIMEOUT_S = 5
SANITIZED_SLOWDOWN = 6          # a program built with AddressSanitizer runs this many times slower, or so
SETTLE_S = 0.4
SKIP = 77

PHOTO_WITH_FACES = "2008_002470.jpg"  # six faces, all too small for the x1 search
SECOND_PHOTO = "2008_001322.jpg"
PHOTO_WITHOUT_FACES = "dogs.jpg"
DETECTOR_FILES = ["faces_large.dat", "faces_left.dat", "faces_right.dat", "faces_small.dat", "faces_left_small.dat"]
# Small files that once got past the program, kept for the fuzz targets; some are hostile photographs here.
REGRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "regressions")
# PHOTO_WITH_FACES made smaller: with the test's detector files, none of its faces at x1, four at x2,
# two more only the x4 search finds.
VERY_SMALL_FACES_SCALE = "70%"

# Points of the main window's client area, taken from its top-left corner (on the screen at 0,0 under
# bare X, elsewhere under a window manager), and of a dialog, taken from the dialog's own corner.
LABEL_AT = (5, 585, 790)
PHOTO_AT = (282, 26, 300)       # the position and name of the photograph shown, after the check boxes
MENU_FILE = (15, 12)
MENU_ITEM_Y = {"Load": 37, "Save XML": 59, "Quit": 81, "Export with faces hidden": 112, "Open folder...": 134,
               "Next photograph": 156, "Previous photograph": 178}
EXPORT_TITLE = "Export the photograph with its faces hidden"
EXPORT_ALL_TITLE = "Export the photographs with their faces hidden"
EXPORT_ITEM_X = 230             # File > Export with faces hidden's own menu, beside the File menu
EXPORT_ITEM_Y = {"Blurred...": 112, "Pixelated...": 134, "Covered...": 156}
EXPORT_MENU = (200, 70, 70, 60)
MENU_ITEM_X = 40
MENU_POPUP = (2, 27, 60, 60)
MENU_OPEN_TIMEOUT_S = 10
WM_CENTRE_SLACK_PX = 40         # a window manager's frame moves a window's client area a little
CB_SMALL = (12, 34)
CB_VERY_SMALL = (131, 34)
IMAGE_BOX = (0, 43, 800, 542)   # the image display
IMAGE_ORIGIN = (2, 45)          # where the photograph's pixel (0, 0) is drawn
LABEL_BAND = 15                 # rows under the display
DISPLAY_BORDER = 2              # the display's frame around the photograph

DLG_WIDTH = 520
DLG_HEIGHT = 340
DLG_FOLDER_LINE = (5, 5, 510)
DLG_FOLDERS_X = 3
DLG_FILES_X = 263
DLG_FIRST_ROW_Y = 44
DLG_ROW_H = 16
DLG_ROWS = 12
DLG_FIELD = (300, 264)
DLG_TYPE_ROW_Y = 283
DLG_STATUS = (5, 314, 360)
DLG_STATUS_LINE_H = 16          # a wrapped status line grows upwards by this much a line
DLG_OK = (480, 323)
DLG_CANCEL = (405, 323)
DLG_YES = DLG_CANCEL
DLG_NO = DLG_OK
DLG_FIELD_TEXT = (88, 256, 420)
CONFIRM_RETRY_S = 10

# Boxes by hand: the colours the window draws them in (hex, as screen_probe takes them).
FOUND_COLOR = "ff0000"
BY_HAND_COLOR = "00ff00"
IGNORED_COLOR = "ff00ff"
SELECTED_COLOR = "00ffff"
UNDERLINE_COLOR = "0000e0"      # a check box's letter for Alt
QUESTION_TITLE = "Search again?"
QUESTION_NO_FROM_CORNER = (45, 23)  # the middle of its No button, from the dialog's bottom-right corner
ABOUT_TITLE = "About Tarvil Face finder"
ABOUT_TEXT_AT = (20, 20)        # dlib's message box puts its text there
ABOUT_LINE_H = 16
ABOUT_LINES = 22
ABOUT_INDENT = 8                # the keys' lines, two spaces in
ZOOM_ROW = (600, CB_SMALL[1] - 6, 195)  # the zoom, at the right end of the check boxes' row
NARROW_WIDTH = 280              # a window with no room for the zoom beside the check boxes
UNSAVED_TITLE = "Unsaved corrections"
RECOVERY_TITLE = "Recover unsaved work"
QUESTION_BUTTONS_Y = 88         # the question box's buttons, from its own corner, right to left
QUESTION_LAST_X = 365
QUESTION_BUTTON_STEP = 100


def canon(text):
    """Text as screen_probe reads it: the font draws 'l' and 'I' alike."""
    return text.replace("l", "I")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(argv, **kwargs):
    try:
        return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=120, **kwargs).stdout
    except subprocess.CalledProcessError as failed:
        raise Failure("%s failed (%s):\n%s%s" % (" ".join(map(str, argv)), failed.returncode, failed.stdout,
                                                 failed.stderr))


class Display:
    """An Xvfb server of our own on the first free display number. -noreset: by default the server
    resets when its last client leaves, forgetting atoms and refusing connections meanwhile. -auth:
    only clients given its cookie (through `authority`, the XAUTHORITY of the session) are let in,
    so that no other program's window can appear on the test's display."""

    def __init__(self, folder):
        self.authority = os.path.join(folder, "Xauthority")
        cookie = os.urandom(16).hex()
        # The server takes every cookie in the file, whatever display it is filed under; the number
        # is known only once it runs, and the clients look their cookie up by it.
        run(["xauth", "-q", "-f", self.authority, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie])
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-auth", self.authority, "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        check(number, "Xvfb did not start")
        self.name = ":" + number
        run(["xauth", "-q", "-f", self.authority, "add", self.name, "MIT-MAGIC-COOKIE-1", cookie])

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()


class Session:
    """One scenario: a display (with a window manager if asked for), a scratch folder with detector
    files and photographs, the helpers."""

    def __init__(self, args, with_display):
        self.args = args
        self.scratch = tempfile.mkdtemp(prefix="facefinder-window-")
        self.models = self.folder("models")
        run([self.helper("make_detector_files"), self.models])
        self.display = Display(self.scratch) if with_display else None
        self.env = (dict(os.environ, DISPLAY=self.display.name, XAUTHORITY=self.display.authority) if with_display
                    else dict(os.environ))
        # The window keeps unsaved work in a recovery file under XDG_STATE_HOME: one of the session's own.
        self.state_home = self.folder("state")
        self.env["XDG_STATE_HOME"] = self.state_home
        if with_display:
            self.probe("window-manager-atoms")
        self.apps = []
        self.manager = None
        if with_display and args.window_manager:
            self.start_window_manager()
        self.shots = 0
        self.read_beyond_latin1 = DRAWN_BEYOND_LATIN1  # what screen_probe tries beyond Latin-1
        self.exit_timeout = EXIT_TIMEOUT_S * (SANITIZED_SLOWDOWN if with_display and
                                              built_with_address_sanitizer(args.facefinder) else 1)

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        os.makedirs(path, exist_ok=True)
        return path

    def helper(self, name):
        return os.path.join(self.args.helpers, name)

    def photo(self, name):
        return os.path.join(self.args.faces, name)

    def link_photo(self, folder, name, as_name=None):
        """A photograph of dlib's examples shown in `folder` (linked, never copied)."""
        path = os.path.join(folder, as_name or name)
        os.symlink(self.photo(name), path)
        return path

    def start(self, arguments=(), cwd=None, file_size_limit=None, environment=None, address_space_limit=None,
              wrapper=()):
        """facefinder with `arguments`; `wrapper` is a command that execs it (its process is the program's)."""
        return App(self, list(arguments), cwd or self.models, file_size_limit, environment or {},
                   address_space_limit, wrapper)

    def start_window_manager(self):
        """openbox on the display, as a person's desktop has a window manager; ended with the session."""
        if self.manager:
            return
        self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + START_TIMEOUT_S
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                            env=self.env):
            check(self.manager.poll() is None and time.time() < deadline, "openbox did not start")
            time.sleep(0.2)

    @property
    def centre_slack(self):
        """How far from the window's centre a dialog's may be: a window manager's frame moves a
        window's client area a little."""
        return WM_CENTRE_SLACK_PX if self.manager else 2

    def shot(self):
        self.shots += 1
        path = os.path.join(self.scratch, "shot%03d.png" % self.shots)
        run(["import", "-window", "root", path], env=self.env)
        return path

    def probe(self, *argv):
        if argv[0] == "text":
            argv += (self.read_beyond_latin1,)
        return run([self.helper("screen_probe")] + [str(a) for a in argv], env=self.env).rstrip("\n")

    def xdotool(self, *argv):
        return run(["xdotool"] + [str(a) for a in argv], env=self.env)

    def close(self):
        for app in self.apps:
            app.kill()
        if self.manager:
            self.manager.kill()
            self.manager.wait()
        if self.display:
            self.display.close()


class App:
    """facefinder running on the session's display, its console lines collected as they come."""

    def __init__(self, session, arguments, cwd, file_size_limit, environment, address_space_limit, wrapper=()):
        self.session = session
        self.out = []
        self.err = []

        def limits():
            if file_size_limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
            if address_space_limit is not None:
                resource.setrlimit(resource.RLIMIT_AS, (address_space_limit, address_space_limit))

        self.process = subprocess.Popen(list(wrapper) + [session.args.facefinder] + arguments, cwd=cwd,
                                        env=dict(session.env, **environment),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        encoding="utf-8", errors="surrogateescape", preexec_fn=limits)
        session.apps.append(self)  # killed by the session even if the window never shows
        self.readers = [threading.Thread(target=self.collect, args=(stream, lines), daemon=True)
                        for stream, lines in ((self.process.stdout, self.out), (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()
        self.window = self.wait_window(TITLE)

    @staticmethod
    def collect(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def console(self):
        return "stdout:\n  %s\nstderr:\n  %s" % ("\n  ".join(self.out), "\n  ".join(self.err))

    def wait_window(self, title, timeout=START_TIMEOUT_S):
        deadline = time.time() + timeout
        while time.time() < deadline:
            check(self.process.poll() is None, "facefinder ended early (%s)\n%s" % (self.process.returncode,
                                                                                     self.console()))
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                                   env=self.session.env, capture_output=True, text=True).stdout.split()
            if found:
                time.sleep(SETTLE_S)  # mapped is not yet painted
                return found[0]
            time.sleep(0.2)
        windows = subprocess.run(["xwininfo", "-root", "-tree"], env=self.session.env, capture_output=True,
                                 text=True).stdout
        raise Failure("no visible window titled %r after %d s (screenshot %s)\n%s\nwindows:\n%s\n%s" % (
            title, timeout, self.session.shot(), self.console(), windows, self.stacks()))

    @property
    def origin(self):
        """Where the window's client area is on the screen now: (0, 0) under bare X, where the window
        maps; under a window manager, wherever it placed the window or moved it after a resize."""
        return geometry(self.session, self.window)[:2]

    def at(self, point, origin=None):
        """A point of the main window (x, y, then any sizes) on the screen."""
        x, y = origin or self.origin
        return (point[0] + x, point[1] + y) + tuple(point[2:])

    def on_dialog(self, point):
        """`point` of the dialog last opened, on the screen."""
        return (self.dialog_at[0] + point[0], self.dialog_at[1] + point[1])

    def dialog_text(self, x, y, width, shot=None):
        return self.session.probe("text", shot or self.session.shot(), *self.on_dialog((x, y)), width)

    def window_gone(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                               env=self.session.env, capture_output=True, text=True).stdout.split()
        return not found

    # --- what a person does
    def click(self, point, double=False):
        x, y = point
        self.session.xdotool("mousemove", "--sync", x, y)
        self.session.xdotool("click", "--repeat", 2 if double else 1, "--delay", 80, 1)
        time.sleep(SETTLE_S)

    def focus(self):
        """Keyboard input to the main window (without a window manager, keys go where focus is)."""
        self.session.xdotool("windowfocus", "--sync", self.window)

    def keys(self, *keys):
        for key in keys:
            self.session.xdotool("key", "--delay", 50, key)
            time.sleep(SETTLE_S)

    def type(self, text):
        self.session.xdotool("type", "--delay", 30, text)
        time.sleep(SETTLE_S)

    def menu(self, item):
        """File > item with the mouse, once the menu is seen open. A busy machine can be slow to open
        it, and a second click on File would close it again: File is clicked again only when the menu
        has not opened in MENU_OPEN_TIMEOUT_S."""
        for _ in range(2):
            closed = self.session.shot()
            self.click(self.at(MENU_FILE))
            deadline = time.time() + MENU_OPEN_TIMEOUT_S
            while time.time() < deadline:
                if int(self.session.probe("differs", closed, self.session.shot(), *self.at(MENU_POPUP))) > 0:
                    self.click(self.at((MENU_ITEM_X, MENU_ITEM_Y[item])))
                    return
                time.sleep(0.2)
        raise Failure("the File menu does not open (screenshot %s)\n%s" % (self.session.shot(), self.console()))

    def wait_for(self, condition, what, timeout=20, seen=lambda: None):
        """Until `condition()` holds; on a timeout the failure says what was awaited, what was last
        `seen`, and where the program's threads are."""
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise Failure("waited %d s for %s; seen %r (screenshot %s)\n%s\n%s" % (
                    timeout, what, seen(), self.session.shot(), self.console(), self.stacks()))
            time.sleep(0.2)

    # --- what a person sees
    def label(self, shot=None):
        return self.session.probe("text", shot or self.session.shot(), *self.at(LABEL_AT))

    def label_is(self, expected, shot=None):
        return self.label(shot) == canon(expected)

    def boxes(self, shot=None):
        return int(self.session.probe("boxes", shot or self.session.shot(), *self.at(IMAGE_BOX)))

    def wait_label(self, wanted, timeout=SEARCH_TIMEOUT_S):
        """The label once it satisfies `wanted` (a string or a predicate), with its screenshot."""
        return self.wait_text(*LABEL_AT, wanted, "the label", timeout)

    def wait_text(self, x, y, width, wanted, what, timeout=SEARCH_TIMEOUT_S):
        """The text at (x, y) of the main window once it satisfies `wanted` (a string or a predicate), with its screenshot.
        On a timeout the failure gives the text last seen, the screenshot it was read from and the
        console."""
        deadline = time.time() + timeout
        seen = shot = None
        while True:
            shot = self.session.shot()
            seen = self.session.probe("text", shot, *self.at((x, y, width)))
            if (wanted(seen) if callable(wanted) else seen == canon(wanted)):
                time.sleep(SETTLE_S)  # the rest of the window repaints after the text
                return seen, self.session.shot()
            if time.time() > deadline:
                break
            time.sleep(0.5)
        raise Failure("%s reads %r (screenshot %s), waited %d s for %r\n%s" % (what, seen, shot, timeout, wanted,
                                                                         self.console()))

    def wait_console(self, condition, what, timeout=20):
        """Until `condition()` holds for the console lines read so far: they arrive through reader
        threads, a moment after the program wrote them."""
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise Failure("%s after %d s\n%s" % (what, timeout, self.console()))
            time.sleep(0.1)

    def loads(self):
        return sum(1 for line in self.err if line.startswith("Load filename = "))

    def peak_memory(self):
        """The most memory the program has held so far, in bytes."""
        with open("/proc/%d/status" % self.process.pid) as status:
            return int(re.search(r"^VmHWM:\s*(\d+) kB$", status.read(), re.M).group(1)) * 1024

    def cwd(self):
        return os.readlink("/proc/%d/cwd" % self.process.pid)

    def thread_processors(self):
        """The processors each thread may run on, by thread id, as the kernel reports them."""
        tasks = "/proc/%d/task" % self.process.pid
        threads = {}
        for tid in os.listdir(tasks):
            try:
                with open(os.path.join(tasks, tid, "status")) as status:
                    allowed = re.search(r"^Cpus_allowed_list:\s*(\S*)$", status.read(), re.M).group(1)
            except FileNotFoundError:  # the thread ended meanwhile
                continue
            threads[int(tid)] = processor_list(allowed)
        return threads

    # --- ending
    def wait_exit(self, timeout=None):
        timeout = timeout or self.session.exit_timeout
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            stacks = self.stacks()
            self.kill()
            raise Failure("facefinder did not exit within %d s; killed\n%s\n%s" % (timeout, self.console(), stacks))
        for reader in self.readers:
            reader.join(5)
        return status

    def stacks(self):
        """Where a hung program's threads are, when gdb is at hand."""
        try:
            return subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex", "thread apply all bt 12"],
                                  capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired):
            return "(no stacks: gdb unavailable)"

    def kill(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()


def processor_list(text):
    """The kernel's list format ("0-3,8") as a sorted list of numbers."""
    processors = set()
    for part in filter(None, text.strip().split(",")):
        first, _, last = part.partition("-")
        processors.update(range(int(first), int(last or first) + 1))
    return sorted(processors)


def one_processor_per_core():
    """What the program should keep to, worked out from the machine: of each core's online hardware threads
    that this test may use (the program inherits them), the lowest-numbered; at most 16, ascending. All
    the usable processors when the topology cannot be read."""
    usable = sorted(os.sched_getaffinity(0))
    cpu = "/sys/devices/system/cpu"
    try:
        with open(os.path.join(cpu, "online")) as f:
            online = [p for p in processor_list(f.read()) if p in usable]
        siblings = {}
        for p in online:
            with open(os.path.join(cpu, "cpu%d" % p, "topology", "thread_siblings_list")) as f:
                siblings[p] = processor_list(f.read())
    except (OSError, ValueError):
        return usable
    if not online:
        return usable
    return [p for p in online if not any(s < p and s in online for s in siblings[p])][:16]


def around(point):
    """The 12x12 pixels around a check box's `point`."""
    return (point[0] - 6, point[1] - 6, 12, 12)


def count_of(label):
    found = re.fullmatch(r"Faces found: (\d+)", label)
    return int(found.group(1)) if found else None


def reference_faces(session, photo, small, very_small):
    """The faces the engine finds in `photo` with the session's detector files."""
    lines = run([session.helper("reference_faces"), session.models, photo, str(int(small)), str(int(very_small))])
    return [tuple(int(v) for v in line.split()) for line in lines.splitlines()]


def check_boxes_on(app, shot, faces, divisor=1, display=IMAGE_BOX):
    """Every face of `faces` has a red box on its outline, the photograph shown `divisor` times smaller
    (as the display scales, truncating), and no other box is shown on the display."""
    session = app.session
    origin = app.origin
    left, top = app.at(IMAGE_ORIGIN, origin)
    for face in faces:
        l, t, r, b = (int(v / divisor) for v in face)
        found = session.probe("outline", shot, left + l, top + t, left + r, top + b)
        check(float(found) > 0.5, "no red box on face %s shown 1:%d (red outline fraction %s; screenshot %s)"
              % (face, divisor, found, shot))
    shown = int(session.probe("boxes", shot, *app.at(display, origin)))
    check(shown == len(faces), "%d red boxes shown for %d faces (screenshot %s)" % (shown, len(faces), shot))


def display_box(window_size):
    """IMAGE_BOX of a window of that client size."""
    return IMAGE_BOX[:2] + (window_size[0], window_size[1] - IMAGE_BOX[1] - LABEL_BAND)


def fit_divisor(photo_size, window_size):
    """How many times smaller a photograph should be shown in a window of that client size: the smallest whole
    number at which all of it fits. (The display zooms out in steps of every whole number up to 9; the sizes
    used here stay within them.)"""
    room = [side - 2 * DISPLAY_BORDER for side in display_box(window_size)[2:]]
    return next(d for d in range(1, 10) if photo_size[0] // d <= room[0] and photo_size[1] // d <= room[1])


def wait_boxes(app, faces, divisor, display, timeout=20):
    """The screenshot once check_boxes_on holds for it (a resized window repaints a moment later)."""
    deadline = time.time() + timeout
    while True:
        shot = app.session.shot()
        try:
            check_boxes_on(app, shot, faces, divisor, display)
            return shot
        except Failure:
            if time.time() > deadline:
                raise
            time.sleep(0.5)


def geometry(session, window):
    """Position on the screen and size of an X window's client area: (left, top, width, height).
    From xwininfo: xdotool counts a window manager's frame into the position twice."""
    found = re.search(r"Absolute upper-left X:\s+(-?\d+).*Absolute upper-left Y:\s+(-?\d+).*Width:\s+(\d+)"
                      r".*Height:\s+(\d+)", run(["xwininfo", "-id", str(window)], env=session.env), re.S)
    check(found, "no geometry for window %s" % window)
    return tuple(int(v) for v in found.groups())


def open_dialog(app, item, title, keys=None):
    """File > item (with the mouse, or with `keys` given to the main window); the dialog's corner noted."""
    if keys:
        app.focus()
        app.keys(*keys)
    else:
        app.menu(item)
    app.dialog = app.wait_window(title, timeout=30)
    app.dialog_at = geometry(app.session, app.dialog)[:2]
    # Mapped is not painted: the folder line is the dialog's first text.
    app.wait_for(lambda: dialog_folder(app).startswith(canon("Look in: ")), "the %s dialog painted" % item,
                 seen=lambda: dialog_folder(app))


def listed(*names):
    """`names` as the dialog lists them: sorted without regard to case."""
    return [canon(n) for n in sorted(names, key=str.lower)]


def dialog_rows(app, x, shot=None):
    shot = shot or app.session.shot()
    rows = []
    for row in range(DLG_ROWS):
        text = app.dialog_text(x, DLG_FIRST_ROW_Y + row * DLG_ROW_H, 250, shot)
        if not text:
            break
        rows.append(text)
    return rows


def dialog_status(app):
    return app.dialog_text(*DLG_STATUS)


def dialog_folder(app):
    return app.dialog_text(*DLG_FOLDER_LINE)


def field_text(app):
    return app.dialog_text(*DLG_FIELD_TEXT)


def type_in_dialog(app, text, confirm_by_click=False):
    app.click(app.on_dialog(DLG_FIELD))
    app.keys("ctrl+a", "BackSpace")
    app.type(text)
    app.wait_for(lambda: field_text(app) == as_drawn(text), "%r in the name field" % text, seen=lambda: field_text(app))
    if confirm_by_click:
        app.click(app.on_dialog(DLG_OK))
    else:
        app.keys("Return")


def confirm_dialog(app, title):
    """Ok clicked, and the dialog seen gone; clicked once more (as a person would) when the dialog
    is still there after a while with the same name in its field."""
    name = field_text(app)
    app.click(app.on_dialog(DLG_OK))
    deadline = time.time() + CONFIRM_RETRY_S
    while time.time() < deadline and not app.window_gone(title):
        time.sleep(0.2)
    if not app.window_gone(title) and field_text(app) == name:
        app.click(app.on_dialog(DLG_OK))
    app.wait_for(lambda: app.window_gone(title), "the %r dialog to close after Ok" % title, timeout=SEARCH_TIMEOUT_S,
                 seen=lambda: (field_text(app), dialog_status(app)))


def wait_file(path, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            return
        time.sleep(0.2)
    raise Failure("%s was not written" % path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def empty_dataset(file_attribute):
    return ("<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"
            "<?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>\n"
            "<dataset>\n<name>Tarvil face finder dataset</name>\n"
            "<comment>Created by Tarvil face finder</comment>\n<images>\n"
            "<image file='%s'>\n</image>\n</images>\n</dataset>\n" % file_attribute).encode()


# ------------------------------------------------------------------------------------------ boxes by hand

def drag(app, start, end, shift=False):
    """The main button pressed at `start` (with Shift held, if asked), moved to `end` in steps, and
    released there, as a hand does."""
    session = app.session
    session.xdotool("mousemove", "--sync", *start)
    if shift:
        session.xdotool("keydown", "shift")
    session.xdotool("mousedown", 1)
    for step in (1, 2, 3):
        session.xdotool("mousemove", "--sync", start[0] + (end[0] - start[0]) * step // 3,
                        start[1] + (end[1] - start[1]) * step // 3)
        time.sleep(0.05)
    session.xdotool("mouseup", 1)
    if shift:
        session.xdotool("keyup", "shift")
    time.sleep(SETTLE_S)


def colored_boxes(app, shot, color, display=IMAGE_BOX):
    return int(app.session.probe("boxes", shot, *app.at(display), color))


def outline_of(app, shot, box, color, divisor=1):
    """The fraction of `box` (photograph pixels, shown `divisor` times smaller) drawn in `color`."""
    left, top = app.at(IMAGE_ORIGIN)
    l, t, r, b = (int(v / divisor) for v in box)
    return float(app.session.probe("outline", shot, left + l, top + t, left + r, top + b, color))


def on_screen(app, x, y):
    """The screen point of the photograph's pixel (x, y), shown 1:1."""
    left, top = app.at(IMAGE_ORIGIN)
    return left + x, top + y


def centre_of(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def clear_area(faces, width, height, side, margin):
    """A square of `side` pixels of a `width` x `height` photograph with at least `margin` pixels
    between it and every face (and the photograph's edges)."""
    for top in range(margin, height - side - margin, 8):
        for left in range(margin, width - side - margin, 8):
            box = (left, top, left + side, top + side)
            if all(box[0] - margin > f[2] or box[2] + margin < f[0] or box[1] - margin > f[3] or
                   box[3] + margin < f[1] for f in faces):
                return box
    raise Failure("no clear area of %d px on the photograph for a box by hand" % side)


def dataset_boxes(session, xml):
    """The boxes dlib's load_image_dataset reads from `xml` (the photograph loaded too): one
    (left, top, right, bottom, ignore) per box, of its only photograph."""
    lines = run([session.helper("dataset_boxes"), xml]).splitlines()
    check(len([l for l in lines if l.startswith("image ")]) == 1, "not one photograph in %s:\n%s" % (xml, lines))
    return [tuple(int(v) for v in line.split()) for line in lines[1:]]


def photo_size(path):
    return tuple(int(v) for v in run(["identify", "-format", "%w %h", path]).split())


def save_by_keys(app, name):
    """Ctrl+S, a new file `name` typed and created; its path once written."""
    open_dialog(app, "Save XML", SAVE_TITLE, keys=["ctrl+s"])
    type_in_dialog(app, "../out/" + name)
    app.click(app.on_dialog(DLG_YES))
    target = os.path.join(app.session.scratch, "out", name)
    wait_file(target)
    return target


def box_edits(session):
    """A box deleted, drawn, moved, resized and marked ignore, each seen on the screen; all of it
    undone back to the search's faces and redone; the corrected boxes saved and read back by dlib
    with the ignore flag; a check box toggled over the corrections asks first."""
    pics = session.folder("pics")
    session.folder("out")
    photo = session.link_photo(pics, PHOTO_WITH_FACES)
    width, height = photo_size(photo)
    app = session.start([photo])
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    faces = reference_faces(session, photo, True, False)
    base = reference_faces(session, photo, False, False)
    check(len(faces) >= 3 and len(base) != len(faces), "%d faces, %d at x1: too few to edit" % (len(faces), len(base)))
    check_boxes_on(app, shot, faces)
    drawn = clear_area(faces, width, height, 50, 40)
    nowhere = on_screen(app, drawn[0] - 20, drawn[1] - 20)  # on the photograph, on no box
    app.focus()

    saves = []

    def expect(what, count, colors, saved=None):
        """The label's count, and the outlines of each colour: {color: [boxes]}; with `saved`, the
        boxes (left, top, right, bottom, ignore) that Ctrl+S then writes, as dlib reads them back."""
        shot = app.wait_label(count)[1]
        for color, boxes in colors.items():
            shown = colored_boxes(app, shot, color)
            check(shown == len(boxes), "%s: %d boxes of colour %s, %d expected (screenshot %s)" % (
                what, shown, color, len(boxes), shot))
            for box in boxes:
                fraction = outline_of(app, shot, box, color)
                check(fraction > 0.9, "%s: box %s drawn %.2f in %s (screenshot %s)" % (what, box, fraction, color,
                                                                                    shot))
        if saved is not None:
            saves.append(save_by_keys(app, "step%d.xml" % len(saves)))
            read_back = dataset_boxes(session, saves[-1])
            check(read_back == saved, "%s: dlib reads back %s, expected %s\n%s" % (
                what, read_back, saved, read(saves[-1]).decode()))
            app.focus()
        return shot

    def as_saved(boxes, ignored=()):
        return [tuple(box) + (int(i in ignored),) for i, box in enumerate(boxes)]

    app.click(on_screen(app, *centre_of(faces[0])))
    expect("a click inside a face", "Faces found: %d" % len(faces), {SELECTED_COLOR: [faces[0]],
                                                                      FOUND_COLOR: faces[1:]})
    app.keys("Delete")
    kept = faces[1:]
    expect("the selected face deleted", "Faces found: %d" % len(kept), {SELECTED_COLOR: [], FOUND_COLOR: kept},
           as_saved(kept))

    drag(app, on_screen(app, width + 20, 50), on_screen(app, width + 80, 110), shift=True)
    expect("a shift+drag beside the photograph", "Faces found: %d" % len(kept), {BY_HAND_COLOR: [], SELECTED_COLOR: [],
                                                                              FOUND_COLOR: kept})
    drag(app, on_screen(app, drawn[0], drawn[1]), on_screen(app, drawn[2], drawn[3]), shift=True)
    expect("a box drawn, selected", "Faces found: %d" % len(faces), {SELECTED_COLOR: [drawn], FOUND_COLOR: kept})
    app.click(nowhere)
    expect("the drawn box left", "Faces found: %d" % len(faces), {BY_HAND_COLOR: [drawn], FOUND_COLOR: kept},
           as_saved(kept + [drawn]))

    moved = (drawn[0] + 15, drawn[1] + 10, drawn[2] + 15, drawn[3] + 10)
    middle = centre_of(drawn)
    drag(app, on_screen(app, *middle), on_screen(app, middle[0] + 15, middle[1] + 10))
    expect("the drawn box moved", "Faces found: %d" % len(faces), {SELECTED_COLOR: [moved], FOUND_COLOR: kept},
           as_saved(kept + [moved]))

    resized = (moved[0], moved[1], moved[2] + 12, moved[3] + 8)
    drag(app, on_screen(app, moved[2], moved[3]), on_screen(app, resized[2], resized[3]))  # by its corner
    expect("the moved box resized", "Faces found: %d" % len(faces), {SELECTED_COLOR: [resized], FOUND_COLOR: kept},
           as_saved(kept + [resized]))

    app.click(on_screen(app, *centre_of(kept[0])))
    app.keys("i")
    app.click(nowhere)
    corrected = as_saved(kept + [resized], ignored=(0,))
    shot = expect("a face marked ignore", "Faces found: %d (1 ignored)" % (len(faces) - 1),
                  {IGNORED_COLOR: [kept[0]], BY_HAND_COLOR: [resized], FOUND_COLOR: kept[1:]}, corrected)
    cross = int(session.probe("pixels", shot, *on_screen(app, *centre_of(kept[0])), 1, 1, IGNORED_COLOR)) + int(
        session.probe("pixels", shot, *on_screen(app, centre_of(kept[0])[0] - 1, centre_of(kept[0])[1] - 1), 3, 3,
                      IGNORED_COLOR))
    check(cross > 0, "the box to ignore is not crossed (screenshot %s)" % shot)

    for _ in range(5):  # the ignore mark, the resize, the move, the drawing, the deletion
        app.keys("ctrl+z")
    # The deleted face back, selected as it was when deleted.
    expect("every edit undone", "Faces found: %d" % len(faces), {SELECTED_COLOR: [faces[0]], FOUND_COLOR: faces[1:],
                                                                  BY_HAND_COLOR: [], IGNORED_COLOR: []},
           as_saved(faces))
    for _ in range(5):
        app.keys("ctrl+shift+z")
    app.click(nowhere)
    expect("every edit redone", "Faces found: %d (1 ignored)" % (len(faces) - 1),
           {IGNORED_COLOR: [kept[0]], BY_HAND_COLOR: [resized], FOUND_COLOR: kept[1:]}, corrected)
    text = read(saves[-1]).decode()
    check(text.count(" ignore='1'/>") == 1 and text.startswith(empty_dataset(photo).decode().split("<image")[0]),
          "the file is not in the dataset layout, the ignore flag as dlib writes it:\n" + text)

    # A check box over corrections asks; No (clicked) keeps them and the box as it was.
    box_before = session.shot()
    loads = app.loads()
    app.click(app.at(CB_SMALL))
    question = app.wait_window(QUESTION_TITLE, timeout=30)
    left, top, width, height = geometry(session, question)
    app.click((left + width - QUESTION_NO_FROM_CORNER[0], top + height - QUESTION_NO_FROM_CORNER[1]))
    app.wait_for(lambda: app.window_gone(QUESTION_TITLE), "the question to close on No")
    shot = expect("No to the question", "Faces found: %d (1 ignored)" % (len(faces) - 1),
                  {IGNORED_COLOR: [kept[0]], BY_HAND_COLOR: [resized], FOUND_COLOR: kept[1:]})
    check(int(session.probe("differs", box_before, shot, *around(app.at(CB_SMALL)))) == 0,
          "'Find small faces' changed after No (screenshot %s)" % shot)
    # Yes (Return): the faces of the search at the new scales replace the corrections.
    app.click(app.at(CB_SMALL))
    question = app.wait_window(QUESTION_TITLE, timeout=30)
    session.xdotool("windowfocus", "--sync", question)
    app.keys("Return")
    app.wait_for(lambda: app.window_gone(QUESTION_TITLE), "the question to close on Return")
    expect("Yes to the question", "Faces found: %d" % len(base), {FOUND_COLOR: base, BY_HAND_COLOR: [],
                                                                   IGNORED_COLOR: []})
    check(app.loads() == loads, "recomposing searched again:\n" + app.console())

    app.focus()
    app.keys("ctrl+q")
    check(app.wait_exit() == 0, "Ctrl+Q: exit status %s" % app.process.returncode)


def zoom_text(app, shot=None):
    """The zoom shown at the right end of the check boxes' row (its text is right-aligned: read from
    each place it may start; the menu bar's lower edge, near, reads as a row of underscores)."""
    shot = shot or app.session.shot()
    x, y, width = ZOOM_ROW
    readings = [app.session.probe("text", shot, *app.at((left, y, x + width - left))) for left in
                range(x, x + width, 8)]
    zooms = [r for r in readings if re.fullmatch(r"\d+ %", r)]
    return max(zooms, key=len) if zooms else readings


def zoom_keys(session):
    """+ - 0 1 zoom, the zoom is shown, the boxes follow; a box drawn zoomed out is saved in the
    photograph's pixels."""
    pics = session.folder("pics")
    session.folder("out")
    photo = os.path.join(pics, "large.jpg")
    run(["convert", session.photo(PHOTO_WITH_FACES), "-resize", "320%", "-quality", "95", photo])
    size = photo_size(photo)
    app = session.start([photo])
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    faces = reference_faces(session, photo, True, False)
    divisor = fit_divisor(size, (800, 600))
    check(divisor == 3, "the photograph of %s is shown 1:%d; the test expects 1:3" % (size, divisor))
    check_boxes_on(app, shot, faces, divisor)
    check(zoom_text(app, shot) == "33 %", "the zoom reads %r, fitted at 1:3" % zoom_text(app, shot))
    app.focus()
    for key, shown, zoom in (("1", 1, "100 %"), ("0", 3, "33 %"), ("minus", 4, "25 %"), ("plus", 3, "33 %")):
        app.keys(key)
        app.wait_for(lambda: zoom_text(app) == zoom, "the zoom %r after %s" % (zoom, key),
                     seen=lambda: zoom_text(app))
        if shown != 1:  # at 1:1 the photograph is larger than the display
            wait_boxes(app, faces, shown, IMAGE_BOX)

    # Drawn at 1:3, the box is kept in the photograph's pixels: three times the screen's.
    faces_shown = [tuple(v // 3 for v in f) for f in faces]
    drawn = clear_area(faces_shown, size[0] // 3, size[1] // 3, 30, 10)
    drag(app, on_screen(app, drawn[0], drawn[1]), on_screen(app, drawn[2], drawn[3]), shift=True)
    app.wait_label("Faces found: %d" % (len(faces) + 1))
    target = save_by_keys(app, "zoomed.xml")
    saved = dataset_boxes(session, target)
    check(saved[-1] == tuple(3 * v for v in drawn) + (0,) and saved[:-1] == [tuple(f) + (0,) for f in faces],
          "saved %s; the drawn box %s at 1:3" % (saved, drawn))

    app.focus()
    for key, zoom in (("plus", "50 %"), ("plus", "100 %"), ("plus", "200 %"), ("minus", "100 %")):
        app.keys(key)
        app.wait_for(lambda: zoom_text(app) == zoom, "the zoom %r after %s" % (zoom, key),
                     seen=lambda: zoom_text(app))

    # A window too narrow for the zoom beside the check boxes leaves it out, not over them.
    session.xdotool("windowsize", "--sync", app.window, NARROW_WIDTH, 400)
    caption = (CB_VERY_SMALL[0] + 8, CB_VERY_SMALL[1] - 6, NARROW_WIDTH - CB_VERY_SMALL[0] - 8)
    app.wait_text(*caption, "Find very small faces", "the check box's caption in a narrow window", timeout=20)
    app.focus()
    app.keys("ctrl+q")
    check(app.wait_exit() == 0, "Ctrl+Q: exit status %s" % app.process.returncode)


def desktop_keys(session):
    """The check boxes by Alt and their underlined letters, F1's About, Ctrl+O, Ctrl+Q."""
    photo = photo_with_very_small_faces(session, session.folder("pics"), "smaller.jpg")
    app = session.start([photo])
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    with_small = reference_faces(session, photo, True, False)
    base_only = reference_faces(session, photo, False, False)
    all_scales = reference_faces(session, photo, True, True)
    check(len({len(with_small), len(base_only), len(all_scales)}) == 3, "the scales find alike counts here")
    for box, caption in ((CB_SMALL, "Find small faces"), (CB_VERY_SMALL, "Find very small faces")):
        x, y = app.at(box)
        underline = int(session.probe("pixels", shot, x, y - 8, 8 + 8 * len(caption), 16, UNDERLINE_COLOR))
        check(underline >= 3, "no letter underlined in %r (%d pixels; screenshot %s)" % (caption, underline, shot))

    app.focus()
    app.keys("alt+s")  # off: recomposed, as a click does
    app.wait_label("Faces found: %d" % len(base_only))
    app.keys("alt+s")
    app.wait_label("Faces found: %d" % len(with_small))
    app.keys("alt+v")  # the x4 scale was never searched: searched now
    label, shot = app.wait_label("Faces found: %d" % len(all_scales))
    check_boxes_on(app, shot, all_scales)
    check(app.loads() == 2, "Alt+S searched again, or Alt+V did not:\n" + app.console())

    version = run([session.args.facefinder, "--version"]).split()[1]
    app.keys("F1")
    about = app.wait_window(ABOUT_TITLE, timeout=30)
    left, top = geometry(session, about)[:2]
    shot = session.shot()
    lines = [max((session.probe("text", shot, left + ABOUT_TEXT_AT[0] + indent, top + ABOUT_TEXT_AT[1] +
                                ABOUT_LINE_H * i, 600) for indent in (0, ABOUT_INDENT)), key=len)
             for i in range(ABOUT_LINES)]
    for wanted in ("Tarvil Face finder v 0.06 (facefinder %s)" % version, "Shift+drag: draw a box by hand",
                   "Ctrl+Z, Ctrl+Shift+Z: undo, redo", "+ - 0 1: zoom in, out, to fit, to 100 %",
                   "Alt+S, Alt+V: Find small faces, Find very small faces", "F1: this window",
                   "facefind train on Caltech 10,000 Web Faces and the LFW pose subset"):
        check(canon(wanted) in lines, "About lacks %r; it reads %r (screenshot %s)" % (wanted, lines, shot))
    session.probe("close", about)
    app.wait_for(lambda: app.window_gone(ABOUT_TITLE), "About to close")

    app.focus()
    app.keys("ctrl+o")
    app.wait_window(LOAD_TITLE, timeout=30)
    app.keys("Escape")
    app.wait_for(lambda: app.window_gone(LOAD_TITLE), "the Load dialog to close on Esc")
    app.focus()
    app.keys("ctrl+q")
    check(app.wait_exit() == 0, "Ctrl+Q: exit status %s" % app.process.returncode)


# ------------------------------------------------------------------------------------------ scenarios

def photo_with_very_small_faces(session, folder, name):
    """PHOTO_WITH_FACES made smaller, saved as `name` in `folder`."""
    path = os.path.join(folder, name)
    run(["convert", session.photo(PHOTO_WITH_FACES), "-resize", VERY_SMALL_FACES_SCALE, "-quality", "95", path])
    return path


def start_and_scales(session):
    photo = photo_with_very_small_faces(session, session.folder("pics"), "smaller.jpg")
    app = session.start([photo])
    app.wait_console(lambda: app.out[:1] == ["processing image " + photo], "no 'processing image' line first")
    # The command-line photograph's search starts as the window opens, as a Load's does.
    app.wait_console(lambda: app.loads() == 1, "the command-line photograph was not searched")

    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    with_small = reference_faces(session, photo, True, False)
    check(count_of(label) == len(with_small) > 0, "label %r, %d faces expected" % (label, len(with_small)))
    check_boxes_on(app, shot, with_small)

    app.click(app.at(CB_SMALL))  # off: recomposed from the x1 list, nothing searched again
    base_only = reference_faces(session, photo, False, False)
    label, shot = app.wait_label("Faces found: %d" % len(base_only))
    check_boxes_on(app, shot, base_only)
    check(len(base_only) != len(with_small), "turning the x2 search off changed nothing on this photograph")

    app.click(app.at(CB_SMALL))  # on again: the x2 list is still there
    label, shot = app.wait_label("Faces found: %d" % len(with_small))
    check_boxes_on(app, shot, with_small)
    check(app.loads() == 1, "toggling 'Find small faces' built a new search:\n" + app.console())

    app.click(app.at(CB_VERY_SMALL))  # the x4 scale was never searched: a new search
    all_scales = reference_faces(session, photo, True, True)
    check(len(all_scales) > len(with_small), "the x4 search finds nothing more here: the toggle proves little")
    label, shot = app.wait_label("Faces found: %d" % len(all_scales))
    app.wait_console(lambda: app.loads() == 2, "'Find very small faces' did not search again")
    check_boxes_on(app, shot, all_scales)

    app.click(app.at(CB_VERY_SMALL))  # off: recomposed
    label, shot = app.wait_label("Faces found: %d" % len(with_small))
    check_boxes_on(app, shot, with_small)
    check(app.loads() == 2, "turning 'Find very small faces' off searched again")

    app.click(app.at(IMAGE_BOX[:2]))  # a click on the image must not create or select a rectangle
    app.click(app.at((200, 300)))
    check(app.boxes() == len(with_small), "clicking on the image changed the boxes")

    session.xdotool("windowsize", "--sync", app.window, 1000, 720)  # the display grows, the label moves down
    moved, shot = app.wait_text(LABEL_AT[0], 720 - 15, LABEL_AT[2], "Faces found: %d" % len(with_small),
                                "the label of the enlarged window", timeout=20)
    check(session.probe("text", shot, *app.at((CB_SMALL[0] + 8, CB_SMALL[1] - 6, 100))) == canon("Find small faces"),
          "the check box moved when the window grew (screenshot %s)" % shot)

    app.menu("Quit")
    check(app.wait_exit() == 0, "File > Quit: exit status %s" % app.process.returncode)


def load_dialog(session):
    pics = session.folder("pics")
    # A photograph only the x4 search finds all the faces of, so that the first load shows whether
    # it used "Find very small faces" as checked before it.
    first = photo_with_very_small_faces(session, pics, PHOTO_WITH_FACES)
    second = session.link_photo(pics, SECOND_PHOTO)
    # as cameras, phones and scanners name them
    mixed_case = ["photo.Jpg", "PHOTO.JPEG", "old.JPE", "scan.BMP", "anim.gif", "phone.WebP", "IMG_0002.HEIC",
                  "film.Tiff"]
    for name in mixed_case:
        session.link_photo(pics, SECOND_PHOTO, name)
    with open(os.path.join(pics, "notes.txt"), "w") as f:
        f.write("not a photograph\n")

    app = session.start()
    app.wait_label("Faces found:")
    check(app.boxes() == 0, "boxes shown with no photograph")
    size = re.search(r"Geometry: (\d+x\d+)", session.xdotool("getwindowgeometry", app.window))
    check(size and size.group(1) == "800x600", "the window opens at %s" % (size and size.group(1)))
    app.click(app.at(CB_VERY_SMALL))  # before any photograph: only the box changes, the first load uses it
    check(app.loads() == 0 and app.label() == canon("Faces found:"), "a check box searched with no photograph")

    open_dialog(app, "Load", LOAD_TITLE)
    check(dialog_folder(app) == canon("Look in: " + session.models), "dialog starts elsewhere: %r"
          % dialog_folder(app))
    type_in_dialog(app, "../pics")  # a folder name typed and Return: the dialog enters it
    app.wait_for(lambda: dialog_folder(app) == canon("Look in: " + pics), "the typed folder entered",
                 seen=lambda: dialog_folder(app))
    files = dialog_rows(app, DLG_FILES_X)
    check(files == listed(PHOTO_WITH_FACES, SECOND_PHOTO, *mixed_case), "'Image' filter lists %r" % files)
    image_at, image_caption = find_radio(app, "Image")
    all_at, _ = find_radio(app, "All")
    # Every photograph type is in the filter; the caption leaves some out of its middle to fit.
    check(image_caption.startswith(canon("Image (*.jpg;*.jpeg;*.jpe;*.png;")) and canon("...;") in image_caption and
          canon("*.tif;*.tiff)") in image_caption and image_at < all_at,
          "filters: %r, then 'All' at %s" % (image_caption, all_at))

    app.click(all_at)
    files = dialog_rows(app, DLG_FILES_X)
    check(files == listed(PHOTO_WITH_FACES, SECOND_PHOTO, "notes.txt", *mixed_case), "'All' filter lists %r" % files)

    type_in_dialog(app, "missing.jpg")  # must exist: explained, the dialog stays
    status = dialog_status(app)
    check(status.startswith(canon("missing.jpg: file not found")), "status line %r" % status)
    check(not app.window_gone(LOAD_TITLE), "the dialog closed on a missing file")

    type_in_dialog(app, PHOTO_WITH_FACES)
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    check(app.err[-1:] == ["Load filename = %s " % first] or ("Load filename = %s " % first) in app.err,
          "the typed photograph was not searched by its full path:\n" + app.console())
    with_very_small = reference_faces(session, first, True, True)
    check(len(with_very_small) > len(reference_faces(session, first, True, False)),
          "the x4 search finds nothing more here: the first load's scales prove little")
    check_boxes_on(app, shot, with_very_small)
    check(app.cwd() == session.models, "working directory is now %s" % app.cwd())

    open_dialog(app, "Load", LOAD_TITLE)  # picked from the list this time
    check(dialog_folder(app) == canon("Look in: " + pics), "second opening starts in %r, not where the last file "
          "was chosen" % dialog_folder(app))
    app.click(app.on_dialog((DLG_FOLDERS_X + 20, DLG_FIRST_ROW_Y + 6)), double=True)  # ".." then "pics"
    folders = dialog_rows(app, DLG_FOLDERS_X)
    check("pics" in folders, "folders of %s: %r" % (session.scratch, folders))
    app.click(app.on_dialog((DLG_FOLDERS_X + 20, DLG_FIRST_ROW_Y + 6 + folders.index("pics") * DLG_ROW_H)),
              double=True)
    files = dialog_rows(app, DLG_FILES_X)
    row = files.index(canon(SECOND_PHOTO))
    app.click(app.on_dialog((DLG_FILES_X + 20, DLG_FIRST_ROW_Y + 6 + row * DLG_ROW_H)))
    app.wait_for(lambda: field_text(app) == canon(SECOND_PHOTO), "the clicked file's name in the field",
                 seen=lambda: field_text(app))
    before = app.loads()
    second_faces = reference_faces(session, second, True, True)
    confirm_dialog(app, LOAD_TITLE)
    app.wait_console(lambda: app.loads() == before + 1, "the clicked photograph's Load filename line",
                     timeout=SEARCH_TIMEOUT_S)
    label, shot = app.wait_label("Faces found: %d" % len(second_faces))
    check(app.err[-1] == "Load filename = %s " % second, "the clicked photograph was not searched:\n" + app.console())
    check_boxes_on(app, shot, second_faces)

    open_dialog(app, "Save XML", SAVE_TITLE)  # one folder for both dialogs: where a file was last chosen
    check(dialog_folder(app) == canon("Look in: " + pics), "Save XML starts in %r" % dialog_folder(app))
    app.click(app.on_dialog(DLG_CANCEL))

    open_dialog(app, "Load", LOAD_TITLE)  # Cancel changes nothing
    app.click(app.on_dialog(DLG_CANCEL))
    app.wait_for(lambda: app.window_gone(LOAD_TITLE), "the dialog to close on Cancel")
    check(app.label() == label and app.loads() == before + 1, "Cancel changed the window")

    app.focus()
    app.keys("alt+f", "q")
    check(app.wait_exit() == 0, "Alt+F, Q: exit status %s" % app.process.returncode)


# The characters beyond Latin-1 the window's font draws (gui/window_font.cpp), and those of the
# 16-bit plane it draws with GNU Unifont's glyphs when Debian's unifont is installed.
DRAWN_BEYOND_LATIN1 = "–—‘’‚“”„•…‹›"
UNIFONT_HEX = "/usr/share/unifont/unifont.hex"


@functools.lru_cache(maxsize=None)
def unifont_characters():
    if not os.path.exists(UNIFONT_HEX):
        return set()
    with open(UNIFONT_HEX) as f:
        return {chr(int(line.split(":")[0], 16)) for line in f if int(line.split(":")[0], 16) > 0xFF}


def as_drawn(text):
    """`text` (a str, bytes that are not UTF-8 as os.fsdecode gives them) as the window draws it and
    screen_probe reads it: bytes that are not UTF-8 as \\xHH, and a character the font lacks as its
    box (U+FFFD)."""
    shown = os.fsencode(text).decode("utf-8", "backslashreplace")
    shown = re.sub(r"\\x([0-9a-f]{2})", lambda m: "\\x" + m.group(1).upper(), shown)
    shown = shown.replace("‚", ",")  # the two are drawn alike
    return canon("".join(c if ord(c) < 0x100 or c in DRAWN_BEYOND_LATIN1 or c in unifont_characters() else "\ufffd"
                         for c in shown))


def unicode_names(session):
    """Names in UTF-8, and one that is not (its stray byte shown as \\xE9), listed, typed, chosen by a
    click, loaded and saved under their own names; the label and the folder line show them whole, and
    text shortened to fit is cut between characters. Greek, Latin beyond Latin-1 and CJK are drawn
    with their own glyphs (when Debian's unifont is installed), not as boxes."""
    pics = session.folder("Photos à voir")
    zoe = session.link_photo(pics, PHOTO_WITH_FACES, "Zoë – été.jpg")
    latin1 = os.fsdecode(os.path.join(os.fsencode(pics), b"Caf\xe9.jpg"))
    os.symlink(session.photo(SECOND_PHOTO), latin1)
    cut = os.path.join(pics, "Noël – Žofie Ωμέγα 東京都庁.gif")
    session.read_beyond_latin1 += "Ž Ωμέγα 東京都庁"
    run(["convert", session.photo(SECOND_PHOTO), cut])
    with open(cut, "r+b") as f:
        f.truncate(20000)

    app = session.start()
    app.wait_label("Faces found:")
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../" + os.path.basename(pics))
    check(dialog_folder(app) == as_drawn("Look in: " + pics), "the folder line reads %r" % dialog_folder(app))
    files = dialog_rows(app, DLG_FILES_X)
    check(files == [as_drawn(n) for n in sorted(map(os.path.basename, (zoe, latin1, cut)), key=str.lower)],
          "the files listed: %r" % files)

    for photo in (latin1, zoe):  # chosen by a click
        row = files.index(as_drawn(os.path.basename(photo)))
        app.click(app.on_dialog((DLG_FILES_X + 20, DLG_FIRST_ROW_Y + 6 + row * DLG_ROW_H)))
        app.wait_for(lambda: field_text(app) == as_drawn(os.path.basename(photo)), "the clicked name in the field",
                     seen=lambda: field_text(app))
        loads = app.loads()
        confirm_dialog(app, LOAD_TITLE)
        app.wait_console(lambda: app.loads() == loads + 1 and app.err[-1] == "Load filename = %s " % photo,
                         "%r searched by its name" % photo, timeout=SEARCH_TIMEOUT_S)
        faces = reference_faces(session, photo, True, False)
        label, shot = app.wait_label("Faces found: %d" % len(faces))
        open_dialog(app, "Load", LOAD_TITLE)

    type_in_dialog(app, os.path.basename(cut))  # typed; refused, and the label names it
    shown, _ = app.wait_label(lambda t: t != label, timeout=20)
    told = "%s. Not loaded: %s: truncated GIF" % (label, cut)
    check(shown == as_drawn(told), "the label reads %r" % shown)
    narrow = 680  # shortened in the middle, among the CJK (16 pixels wide; where, by the scratch path's width)
    session.xdotool("windowsize", "--sync", app.window, narrow, 600)
    short, _ = app.wait_text(LABEL_AT[0], LABEL_AT[1], narrow - 10, lambda t: "..." in t, "the narrow label", 20)
    start, _, end = short.partition("...")
    check(as_drawn(told).startswith(start) and as_drawn("à voir/Noël – Žofie Ωμέγα") in start
          and as_drawn(told).endswith(end), "the narrow label reads %r" % short)

    open_dialog(app, "Save XML", SAVE_TITLE)
    saved = os.path.join(pics, "résumé – Zoë.xml")
    type_in_dialog(app, os.path.basename(saved))
    question = dialog_status(app)
    check(question == as_drawn("résumé – Zoë.xml does not exist. Create the file?"), "the question: %r" % question)
    app.click(app.on_dialog(DLG_YES))
    wait_file(saved)
    run([session.helper("reference_faces"), session.models, zoe, "1", "0", saved])
    check(sorted(os.listdir(pics)) == sorted(map(os.path.basename, (zoe, latin1, cut, saved))),
          "files in the folder: %r" % os.listdir(pics))

    session.probe("close", app.window)
    check(app.wait_exit() == 0, "closing the window: exit status %s" % app.process.returncode)


def find_radio(app, name):
    """The point on the screen of the dialog's filter radio button captioned `name`, and its caption."""
    shot = app.session.shot()
    for x in range(80, DLG_WIDTH - 40, 8):  # the probe itself looks 4 pixels either side
        text = app.dialog_text(x + 16, DLG_TYPE_ROW_Y, DLG_WIDTH - 4 - (x + 16), shot)
        if text.startswith(canon(name + " (")):
            return app.on_dialog((x + 6, DLG_TYPE_ROW_Y + 6)), text
    raise Failure("no filter button %r on the dialog" % name)


def save_xml(session):
    pics = session.folder("pics")
    out = session.folder("out")
    photo = session.link_photo(pics, PHOTO_WITH_FACES, "summer 100%d.jpg")  # format-like text stays as is

    # With no photograph (none named, or the one named could not be loaded) the dataset names none.
    fake = os.path.join(pics, "fake.jpg")
    with open(fake, "w") as f:
        f.write("not a photograph\n")
    for arguments, name in (([], "nothing.xml"), ([fake], "not_loaded.xml")):
        app = session.start(arguments)
        open_dialog(app, "Save XML", SAVE_TITLE)
        type_in_dialog(app, "../out/" + name)
        app.click(app.on_dialog(DLG_YES))
        target = os.path.join(out, name)
        wait_file(target)
        check(read(target) == empty_dataset(""), "saved with no photograph (%r):\n%s\nlabel %r" % (
            arguments, read(target).decode(), app.label()))
        app.menu("Quit")
        check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)
        os.remove(target)
    os.remove(fake)

    app = session.start([photo])
    app.wait_label(lambda t: count_of(t) is not None)

    open_dialog(app, "Save XML", SAVE_TITLE)
    type_in_dialog(app, "../out/faces.xml", confirm_by_click=True)
    status = dialog_status(app)
    check(status == canon("faces.xml does not exist. Create the file?"), "no question before creating: %r" % status)
    app.click(app.on_dialog(DLG_YES))
    target = os.path.join(out, "faces.xml")
    wait_file(target)
    run([session.helper("reference_faces"), session.models, photo, "1", "0", target])

    with open(target, "w") as f:
        f.write("old\n")
    open_dialog(app, "Save XML", SAVE_TITLE)  # an existing file is replaced without a question
    type_in_dialog(app, "../out/faces.xml")
    app.wait_for(lambda: app.window_gone(SAVE_TITLE), "the dialog to close without asking about an existing file",
                 seen=lambda: dialog_status(app))
    deadline = time.time() + 20
    while read(target) == b"old\n" and time.time() < deadline:
        time.sleep(0.2)
    run([session.helper("reference_faces"), session.models, photo, "1", "0", target])

    # A long name: the question wraps above the buttons, whole, rather than running under them.
    long_name = "a_dataset_file_with_a_name_longer_than_the_dialog_is_wide.xml"
    open_dialog(app, "Save XML", SAVE_TITLE)
    type_in_dialog(app, "../out/" + long_name)
    x, y, width = DLG_STATUS
    shot = session.shot()
    lines = [app.dialog_text(x, y - DLG_STATUS_LINE_H, width, shot), app.dialog_text(x, y, width, shot)]
    check("".join(lines).replace(" ", "") == canon(long_name + " does not exist. Create the file?").replace(" ", ""),
          "the question on a long name reads %r" % lines)
    app.click(app.on_dialog(DLG_NO))
    app.keys("Escape")
    app.wait_for(lambda: app.window_gone(SAVE_TITLE), "the dialog to close on Esc")

    open_dialog(app, "Save XML", SAVE_TITLE)  # "No" keeps the dialog and writes nothing
    type_in_dialog(app, "../out/other.xml")
    app.click(app.on_dialog(DLG_NO))
    check(not app.window_gone(SAVE_TITLE), "'No' closed the dialog")
    app.keys("Escape")
    app.wait_for(lambda: app.window_gone(SAVE_TITLE), "the dialog to close on Esc")
    check(not os.path.exists(os.path.join(out, "other.xml")), "'No' still wrote the file")
    check(sorted(os.listdir(out)) == ["faces.xml"], "stray files: %r" % os.listdir(out))

    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)

    # A write that fails (as on a full disk) is shown and leaves the chosen file as it was.
    locked = os.path.join(out, "locked.xml")
    with open(locked, "w") as f:
        f.write("old\n")
    app = session.start([photo], file_size_limit=0)
    label, _ = app.wait_label(lambda t: count_of(t) is not None)
    open_dialog(app, "Save XML", SAVE_TITLE)
    type_in_dialog(app, "../out/locked.xml")
    shown, _ = app.wait_label(lambda t: t != label, timeout=20)
    check(shown == canon("%s. Cannot write %s: File too large" % (label, locked)), "label after a failed write: %r"
          % shown)
    check(read(locked) == b"old\n", "a failed write changed the file")
    check(sorted(os.listdir(out)) == ["faces.xml", "locked.xml"], "stray files: %r" % os.listdir(out))
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def failures(session):
    pics = session.folder("pics")
    out = session.folder("out")
    first = session.link_photo(pics, PHOTO_WITH_FACES)
    second = session.link_photo(pics, SECOND_PHOTO, "Tom & Jerry's <best>.jpg")
    session.link_photo(pics, PHOTO_WITHOUT_FACES)
    fake = os.path.join(pics, "fake.jpg")
    with open(fake, "w") as f:
        f.write("not a photograph\n")

    app = session.start([first])
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    faces = reference_faces(session, first, True, False)

    open_dialog(app, "Load", LOAD_TITLE)  # not an image: told, everything kept
    type_in_dialog(app, "../pics/fake.jpg")
    shown, shot = app.wait_label(lambda t: t != label, timeout=20)
    check(shown.startswith(label + canon(". Not loaded: ")) and canon(fake) in shown, "label after a non-image: %r" % shown)
    check_boxes_on(app, shot, faces)

    open_dialog(app, "Load", LOAD_TITLE)  # a photograph with no faces
    type_in_dialog(app, "../pics/" + PHOTO_WITHOUT_FACES)
    check(reference_faces(session, os.path.join(pics, PHOTO_WITHOUT_FACES), True, False) == [],
          "the photograph without faces has faces")
    label, shot = app.wait_label("Faces found: 0")
    check(app.boxes(shot) == 0, "boxes shown on a photograph without faces")

    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/" + PHOTO_WITH_FACES)
    label, shot = app.wait_label("Faces found: %d" % len(faces))

    os.remove(os.path.join(session.models, "faces_large.dat"))  # the search of the next photograph fails
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/" + os.path.basename(second))
    label, shot = app.wait_label("Unable to open faces_large.dat for reading.")
    check(app.boxes(shot) == 0, "the previous photograph's boxes stayed after a failed search")

    with open(os.path.join(session.models, "faces_large.dat"), "wb") as f:  # a damaged detector file
        f.write(b"\x02\x04" + os.urandom(3000))
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/" + os.path.basename(second))
    label, shot = app.wait_label(lambda t: t.startswith(canon("faces_large.dat is not a face detector file: ")))
    os.remove(os.path.join(session.models, "faces_large.dat"))

    open_dialog(app, "Save XML", SAVE_TITLE)  # the new photograph is never paired with old faces
    type_in_dialog(app, "../out/after_failure.xml")
    app.click(app.on_dialog(DLG_YES))
    target = os.path.join(out, "after_failure.xml")
    wait_file(target)
    # The name as dlib's own writer puts it, but for the three characters dlib's reader cannot take.
    as_dlib_reads = second.replace("'", "&apos;").replace("<", "&lt;").replace(">", "&gt;")
    check(read(target) == empty_dataset(as_dlib_reads), "saved after a failed search:\n%s" % read(target).decode())

    loads = app.loads()
    app.click(app.at(CB_VERY_SMALL))  # no search to build on: only the box changes
    check(app.label() == label and app.loads() == loads, "a check box acted without a search")

    # In a narrow window a long refusal keeps its start and its cause; standard error has it whole.
    narrow = (560, 400)  # the cause, "not a JPEG, PNG, ... file", takes at most two thirds of the label
    session.xdotool("windowsize", "--sync", app.window, *narrow)
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/fake.jpg")
    cause = "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"
    shown, _ = app.wait_text(LABEL_AT[0], narrow[1] - LABEL_BAND, narrow[0] - 10,
                             lambda t: t.endswith(canon(cause)), "the narrow window's label", timeout=20)
    check(shown.startswith(canon("Faces found: 0. Not loaded:")) and "..." in shown,
          "a long refusal in a narrow window reads %r" % shown)
    app.wait_console(lambda: "Not loaded: %s: %s" % (fake, cause) in app.err, "the whole refusal on standard error")

    session.probe("close", app.window)
    check(app.wait_exit() == 0, "closing the window: exit status %s" % app.process.returncode)


def jpeg_claiming(source, width, height):
    """The bytes of the JPEG `source` with its frame header claiming width x height pixels."""
    data = bytearray(read(source))
    at = 2
    while data[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
    data[at + 5:at + 9] = height.to_bytes(2, "big") + width.to_bytes(2, "big")
    return bytes(data)


def png_of_black(width, height):
    """A one-bit grey PNG of width x height black pixels: a few hundred kB for a huge picture."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    packer = zlib.compressobj(9)
    row = bytes(1 + (width + 7) // 8)
    pixels = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def built_with_address_sanitizer(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def hostile_photos(session):
    """Photographs that would take all the memory, or are cut short, are refused from their header:
    quickly, without the memory, keeping what the window showed. The program runs with its address
    space limited, as under `ulimit -v`, which the memory check takes into account."""
    if built_with_address_sanitizer(session.args.facefinder):
        print("skipped: AddressSanitizer reserves terabytes of address space for its shadow memory, so a "
              "program built with it cannot start under an address-space limit")
        return SKIP
    pics = session.folder("pics")
    first = session.link_photo(pics, PHOTO_WITH_FACES)
    bad = {"huge.jpg": jpeg_claiming(session.photo(SECOND_PHOTO), 65000, 65000),
           "bomb.png": png_of_black(30000, 30000),
           "cut.jpg": read(session.photo(SECOND_PHOTO))[:20000]}
    for name, data in bad.items():
        with open(os.path.join(pics, name), "wb") as f:
            f.write(data)
    # No photographs, whatever their names: one would keep a reader waiting, one never end, and one
    # costs the disk nothing but 3 GB to a reader that reads it whole.
    os.mkfifo(os.path.join(pics, "pipe.jpg"))
    os.symlink("/dev/zero", os.path.join(pics, "zero.jpg"))
    with open(os.path.join(pics, "giant.jpg"), "wb") as f:
        f.write(b"\xff\xd8\xff")
        f.truncate(3 << 30)
    large = os.path.join(pics, "large.jpg")  # 12 MP: its x2 search fits in the limit, its x4 does not
    run(["convert", session.photo(SECOND_PHOTO), "-resize", "3500x3500!", large])

    app = session.start([first], address_space_limit=3500 << 20)
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    faces = reference_faces(session, first, True, False)
    shown = label
    for name, reason in (("huge.jpg", "too large to search: the x2 search of its 65000x65000 pixels"),
                         ("bomb.png", "too large to search: the x2 search of its 30000x30000 pixels"),
                         ("cut.jpg", "truncated JPEG"),
                         ("pipe.jpg", "not a regular file: a FIFO"),
                         ("zero.jpg", "not a regular file: a character device"),
                         ("giant.jpg", "too large to read without its size: 3072.0 MB")):
        started = time.time()
        open_dialog(app, "Load", LOAD_TITLE)
        type_in_dialog(app, "../pics/" + name)
        previous = shown
        shown, shot = app.wait_label(lambda t: t != previous, timeout=20)
        took = time.time() - started
        check(shown.startswith(label + canon(". Not loaded: ")), "label after %s: %r" % (name, shown))
        told = "Not loaded: %s: %s" % (os.path.join(pics, name), reason)
        check(any(line.startswith(told) for line in app.err), "%s: no %r on stderr\n%s" % (name, told, app.console()))
        check_boxes_on(app, shot, faces)
        print("%s refused in %.1f s (with the dialog)" % (name, took))
    peak = app.peak_memory()
    print("peak memory after the refusals: %d MB" % (peak >> 20))
    check(peak < 1 << 30, "the refused photographs took %d MB" % (peak >> 20))
    check(app.loads() == 1, "a refused photograph was searched:\n" + app.console())

    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/large.jpg")
    label, shot = app.wait_label(lambda t: count_of(t) is not None and t != label)
    before = session.shot()
    app.click(app.at(CB_VERY_SMALL))  # its x4 search would not fit: refused, the box back as it was
    shown, shot = app.wait_label(lambda t: t != label, timeout=20)
    check(shown.startswith(label + canon(". Not searched: ")), "label after a refused check box: %r" % shown)
    check(any("too large to search: the x4 search of its 3500x3500 pixels" in line and
              'uncheck "Find very small faces"' in line for line in app.err), app.console())
    check(int(session.probe("differs", before, shot, *app.at(around(CB_VERY_SMALL)))) == 0,
          "the refused check box changed state")
    check(app.loads() == 2, "the refused check box started a search:\n" + app.console())

    session.probe("close", app.window)
    check(app.wait_exit() == 0, "closing the window: exit status %s" % app.process.returncode)


def quit_paths(session):
    ways = [("File > Quit", lambda app: app.menu("Quit")),
            ("Alt+F, Q", lambda app: (app.focus(), app.keys("alt+f", "q"))),
            ("close box", lambda app: session.probe("close", app.window))]
    for round_ in range(2):
        for name, quit_ in ways:
            app = session.start()
            app.wait_label("Faces found:")
            quit_(app)
            try:
                status = app.wait_exit()
            except Failure as failure:
                raise Failure("%s (round %d): %s" % (name, round_ + 1, failure))
            check(status == 0, "%s (round %d): exit status %s" % (name, round_ + 1, status))
    app = session.start([session.photo(PHOTO_WITH_FACES)])  # a dialog still open at the end
    app.wait_label(lambda t: count_of(t) is not None)
    open_dialog(app, "Load", LOAD_TITLE)
    session.probe("close", app.window)
    check(app.wait_exit() == 0, "closing with the dialog open: exit status %s" % app.process.returncode)


CANCELLED_LOAD = "Search cancelled: no faces shown (Load the photograph again to search it)"


def slow_search(session, folder):
    """A photograph whose search takes seconds, and a wrapper that keeps the program to one processor so
    that it surely does: long enough to act on the window while it searches."""
    big = os.path.join(folder, "big.jpg")
    if not os.path.exists(big):
        run(["convert", session.photo(SECOND_PHOTO), "-resize", "6000x6000", big])
    return big, ["taskset", "-c", str(min(os.sched_getaffinity(0)))]


def wait_searching(app):
    app.wait_label("Searching...", timeout=START_TIMEOUT_S)


def searched_to_the_end(app):
    return any(line.startswith("After first filter") for line in app.out)


def cancel_search(session):
    """Esc cancels a search: a photograph loaded is then shown without faces (and Save XML refuses to
    write it as if it had none), a check box clicked goes back with the faces it had; a later search
    runs as ever. File > Quit, Alt+F, Q and the close box end the program during a search, promptly."""
    pics = session.folder("pics")
    out = session.folder("out")
    big, one_processor = slow_search(session, pics)
    medium = os.path.join(pics, "medium.jpg")  # quick at x1 and x2, seconds at x4
    medium_size = (3000, 1992)
    run(["convert", session.photo(PHOTO_WITH_FACES), "-resize", "%dx%d!" % medium_size, medium])
    divisor = fit_divisor(medium_size, (800, 600))

    app = session.start([big], wrapper=one_processor)
    wait_searching(app)
    app.focus()
    app.keys("Escape")
    label, shot = app.wait_label(lambda t: t == canon(CANCELLED_LOAD) or count_of(t) is not None)
    check(label == canon(CANCELLED_LOAD), "label %r: Esc did not cancel the search (or it ended before Esc)" % label)
    check(not searched_to_the_end(app) and app.boxes(shot) == 0, "faces of a cancelled search shown\n" + app.console())

    open_dialog(app, "Save XML", SAVE_TITLE)  # nothing half-done is saved
    type_in_dialog(app, "../out/cancelled.xml")
    app.click(app.on_dialog(DLG_YES))
    app.wait_label("Not saved: the search of %s was cancelled" % big, timeout=20)
    check(os.listdir(out) == [], "a cancelled search was saved: %r" % os.listdir(out))

    open_dialog(app, "Load", LOAD_TITLE)  # a later search as ever
    type_in_dialog(app, "../pics/medium.jpg")
    with_small = reference_faces(session, medium, True, False)
    label, shot = app.wait_label("Faces found: %d" % len(with_small))
    check_boxes_on(app, shot, with_small, divisor)

    very_small_box = app.at(CB_VERY_SMALL)
    box_before = session.shot()
    app.click(very_small_box)  # the x4 search, cancelled: the box goes back, the faces stay
    wait_searching(app)
    app.focus()
    app.keys("Escape")
    label, shot = app.wait_label(lambda t: t.endswith(canon("Search cancelled")) or count_of(t) is not None)
    check(label == canon("Faces found: %d. Search cancelled" % len(with_small)),
          "after Esc on the x4 search the label reads %r" % label)
    check_boxes_on(app, shot, with_small, divisor)
    check(int(session.probe("differs", box_before, shot, *around(very_small_box))) == 0,
          "'Find very small faces' stayed checked after its search was cancelled (screenshot %s)" % shot)
    loads = app.loads()
    app.click(very_small_box)  # and searched when asked again
    all_scales = reference_faces(session, medium, True, True)
    label, shot = app.wait_label("Faces found: %d" % len(all_scales))  # the label read "Searching..." between
    check_boxes_on(app, shot, all_scales, divisor)
    check(app.loads() == loads + 1, "the x4 search asked for again did not run\n" + app.console())
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)

    ways = [("File > Quit", lambda app: app.menu("Quit")),
            ("Alt+F, Q", lambda app: (app.focus(), app.keys("alt+f", "q"))),
            ("close box", lambda app: session.probe("close", app.window))]
    for name, quit_ in ways:
        app = session.start([big], wrapper=one_processor)
        wait_searching(app)
        quit_(app)
        try:
            status = app.wait_exit()
        except Failure as failure:
            raise Failure("%s during a search: %s" % (name, failure))
        check(status == 0, "%s during a search: exit status %s" % (name, status))
        check(not searched_to_the_end(app), "%s during a search: the search ran to its end first\n%s"
              % (name, app.console()))


def thread_affinity(session):
    """The process keeps to one processor per core. Only the first OpenMP team's extra members stay pinned,
    one processor each in turn; every thread started later (dlib's event thread, the teams of searches
    from the command line and from the window) may use all of the process's processors."""
    first_team = 3  # more members than processors on a small machine: the pins wrap around
    process = one_processor_per_core()
    pics = session.folder("pics")
    session.link_photo(pics, SECOND_PHOTO)
    app = session.start([session.photo(PHOTO_WITH_FACES)], environment={"OMP_NUM_THREADS": str(first_team)})
    app.wait_label(lambda t: count_of(t) is not None)
    before = app.thread_processors()
    check(before[app.process.pid] == process, "the process keeps to %s; one per core is %s"
          % (before[app.process.pid], process))

    first_count = count_of(app.label())
    second = reference_faces(session, session.photo(SECOND_PHOTO), True, False)
    check(len(second) != first_count, "both photographs have %d faces: the label cannot tell the searches apart"
          % first_count)
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/" + SECOND_PHOTO)
    app.wait_label("Faces found: %d" % len(second))  # the window's own search has ended
    after = app.thread_processors()
    from_window = sorted(set(after) - set(before))
    check(from_window, "the search from the window started no threads")
    for tid in from_window:
        check(after[tid] == process, "thread %d of the window's search keeps to %s, not %s"
              % (tid, after[tid], process))
    pinned = sorted(processors for processors in after.values() if processors != process)
    members = [[process[member % len(process)]] for member in range(1, first_team)]
    expected = sorted(m for m in members if m != process)
    check(pinned == expected, "threads off the process's processors %s: %s; the first team's members 1..%d "
          "pinned would be %s\n%s" % (process, pinned, first_team - 1, expected, sorted(after.items())))
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)

    # A machine whose processors are pairs of one core's hardware threads, as the program reads the
    # topology (a folder of our own mounted over the kernel's, in a mount namespace of the
    # program's own): it must keep to the first of each pair, not to every processor it may use.
    usable = sorted(os.sched_getaffinity(0))
    if len(usable) < 2:
        print("the forced topology is left out: one processor to use")
        return None
    fake = session.folder("cpu")
    with open(os.path.join(fake, "online"), "w") as f:
        f.write("%d-%d\n" % (usable[0], usable[-1]))
    for p in range(usable[0], usable[-1] + 1):
        first = p - (p - usable[0]) % 2
        os.makedirs(os.path.join(fake, "cpu%d" % p, "topology"))
        with open(os.path.join(fake, "cpu%d" % p, "topology", "thread_siblings_list"), "w") as f:
            f.write(",".join(str(q) for q in (first, first + 1) if q <= usable[-1]) + "\n")
    expected = [p for p in usable if (p - usable[0]) % 2 == 0][:16]
    hidden = ["unshare", "--mount", "sh", "-c", 'mount --bind "$0" /sys/devices/system/cpu && exec "$@"', fake]
    if subprocess.run(hidden + ["true"], capture_output=True).returncode != 0:
        print("the forced topology is left out: no mount namespace to be had")
        return None
    app = session.start([session.photo(PHOTO_WITH_FACES)], wrapper=hidden)
    app.wait_label(lambda t: count_of(t) is not None)
    kept = app.thread_processors()[app.process.pid]
    check(kept == expected and kept != usable, "with cores of two hardware threads the process keeps to %s; "
          "one per core is %s" % (kept, expected))
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def dialog_modal(session):
    """The file dialogs belong to the window: each opens centered over it, and while one is open the window
    takes no clicks or keys, so no second dialog opens over or under it."""
    photo = session.photo(PHOTO_WITH_FACES)
    app = session.start([photo])
    label, _ = app.wait_label(lambda t: count_of(t) is not None)
    loads = app.loads()
    # Near the screen's bottom-right corner the dialog, frame included, stays whole on the screen (a
    # window manager keeps a dialog on the screen when it is shown again, not when it is first shown).
    screen = [int(v) for v in session.xdotool("getdisplaygeometry").split()]
    session.xdotool("windowmove", "--sync", app.window, screen[0] - 500, screen[1] - 320)
    window = geometry(session, app.window)
    check(window[1] + (window[3] + DLG_HEIGHT) // 2 > screen[1], "a dialog centered over the window at %s would "
          "fit on the screen: nothing to show" % (window,))
    open_dialog(app, "Load", LOAD_TITLE, keys=("alt+f", "l"))
    left, top, width, height = geometry(session, app.dialog)
    sides = re.findall(r"\d+", window_property(session, app.dialog, "_NET_FRAME_EXTENTS").partition("=")[2])
    frame_left, frame_right, frame_top, frame_bottom = (int(v) for v in sides) if len(sides) == 4 else (0,) * 4
    check(left - frame_left >= 0 and top - frame_top >= 0 and left + width + frame_right <= screen[0] and
          top + height + frame_bottom <= screen[1], "the dialog at %s with a frame of %s, on a %s screen" % (
              (left, top, width, height), sides, screen))
    app.click(app.on_dialog(DLG_CANCEL))
    check(app.window_gone(LOAD_TITLE), "Cancel near the screen's corner left the dialog open")
    session.xdotool("windowmove", "--sync", app.window, 0, 0)

    def check_over_window(dialog):
        left, top, width, height = geometry(session, app.window)
        d_left, d_top, d_width, d_height = geometry(session, dialog)
        slack = 2 * session.centre_slack
        check(abs(2 * d_left + d_width - 2 * left - width) <= slack and
              abs(2 * d_top + d_height - 2 * top - height) <= slack,
              "dialog at %s, window at %s" % ((d_left, d_top, d_width, d_height), (left, top, width, height)))

    open_dialog(app, "Load", LOAD_TITLE)
    check_over_window(app.dialog)
    app.click(app.on_dialog(DLG_FIELD))
    app.type("half typed")
    app.wait_for(lambda: field_text(app) == canon("half typed"), "the typed text in the field",
                 seen=lambda: field_text(app))

    before = session.shot()
    app.click(app.at(CB_SMALL))  # the window takes no click
    check(int(session.probe("differs", before, session.shot(), *app.at(around(CB_SMALL)))) == 0,
          "a check box changed under the dialog")
    for keys in (("alt+f", "l"), ("alt+f", "s")):  # nor menu keys: no second Load, no Save over or under it
        app.focus()
        app.keys(*keys)
    check(app.window_gone(SAVE_TITLE), "Save XML opened while Load was open")
    check(not app.window_gone(LOAD_TITLE) and app.dialog_text(*DLG_FIELD_TEXT) == canon("half typed"),
          "a second Load reset the open one: %r" % app.dialog_text(*DLG_FIELD_TEXT))
    check(app.label() == label and app.loads() == loads, "the window acted under the dialog:\n" + app.console())
    session.xdotool("windowfocus", "--sync", app.dialog)  # the keyboard back from the window
    app.click(app.on_dialog(DLG_FIELD))
    app.keys("Tab", "Tab", "Tab", "space")  # the field, the two filters, Cancel
    app.wait_for(lambda: app.window_gone(LOAD_TITLE), "Tab to Cancel and Space to close the dialog")

    open_dialog(app, "Save XML", SAVE_TITLE, keys=("alt+f", "s"))
    app.focus()
    app.keys("alt+f", "l")
    # Seen in the Save dialog's field, a key typed after them proves the menu keys were handled.
    app.session.xdotool("windowfocus", "--sync", app.dialog)
    app.click(app.on_dialog(DLG_FIELD))
    app.type("x")
    app.wait_for(lambda: field_text(app).endswith("x"), "a key typed after the menu keys in the Save dialog",
                 seen=lambda: field_text(app))
    check(app.window_gone(LOAD_TITLE) and not app.window_gone(SAVE_TITLE), "Load opened while Save XML was open")
    app.click(app.on_dialog(DLG_CANCEL))

    # The export's dialog holds the window as they do: no click on a check box, no Load over it.
    open_dialog(app, "Export with faces hidden", EXPORT_TITLE, keys=("alt+f", "e", "b"))
    before = session.shot()
    app.click(app.at(CB_SMALL))
    app.focus()
    app.keys("alt+f", "l")
    app.session.xdotool("windowfocus", "--sync", app.dialog)
    app.click(app.on_dialog(DLG_FIELD))
    app.type("y")
    app.wait_for(lambda: field_text(app).endswith("y") or not app.window_gone(LOAD_TITLE),
                 "a key typed after the click and the menu keys in the export dialog", seen=lambda: field_text(app))
    check(app.window_gone(LOAD_TITLE), "Load opened while the export dialog was open")
    check(int(session.probe("differs", before, session.shot(), *app.at(around(CB_SMALL)))) == 0 and
          app.label() == label and app.loads() == loads, "the window acted under the export dialog:\n" + app.console())
    app.click(app.on_dialog(DLG_CANCEL))
    app.wait_for(lambda: app.window_gone(EXPORT_TITLE), "Cancel to close the export dialog")

    session.xdotool("windowmove", "--sync", app.window, 150, 90)  # over the window wherever it is
    open_dialog(app, "Load", LOAD_TITLE, keys=("alt+f", "l"))
    check_over_window(app.dialog)
    app.click(app.on_dialog(DLG_CANCEL))

    # Tab in the name field moves the focus and types nothing: the name, Tab, Shift+Tab, Return loads it.
    open_dialog(app, "Load", LOAD_TITLE, keys=("alt+f", "l"))
    app.click(app.on_dialog(DLG_FIELD))
    app.type(photo)
    app.keys("Tab", "shift+Tab", "Return")
    app.wait_console(lambda: app.loads() == loads + 1, "the typed photograph searched", timeout=SEARCH_TIMEOUT_S)
    app.wait_label(label)

    session.probe("close", app.window)
    check(app.wait_exit() == 0, "closing the window: exit status %s" % app.process.returncode)


def large_photo(session):
    """A photograph larger than the display is shown whole, each face in its box, when it is loaded and when
    the window is resized; the user can still zoom in, and a smaller photograph is shown at 1:1."""
    pics = session.folder("pics")
    large = os.path.join(pics, "large.jpg")
    large_size = (4000, 2656)  # 10.6 MP, as phones take them
    run(["convert", session.photo(SECOND_PHOTO), "-resize", "%dx%d!" % large_size, large])
    small = session.link_photo(pics, PHOTO_WITH_FACES)

    app = session.start()
    app.wait_label("Faces found:")
    app.click(app.at(CB_SMALL))  # the x1 search alone: the faces are large, and it takes a quarter of the time
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, large)
    faces = reference_faces(session, large, False, False)
    check(len(faces) > 1, "the large photograph has %d faces" % len(faces))
    window = (800, 600)
    label, shot = app.wait_label("Faces found: %d" % len(faces))
    divisor = fit_divisor(large_size, window)
    check(divisor > 1, "the photograph fits at 1:1")
    check_boxes_on(app, shot, faces, divisor, display_box(window))

    window = (1000, 720)
    session.xdotool("windowsize", "--sync", app.window, *window)
    check(fit_divisor(large_size, window) < divisor, "the larger window fits the photograph no larger")
    divisor = fit_divisor(large_size, window)
    fitted = wait_boxes(app, faces, divisor, display_box(window))

    x, y, width, height = display_box(window)
    session.xdotool("mousemove", "--sync", *app.at((x + width // 2, y + height // 2)))
    session.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")  # Ctrl + wheel up: one step closer
    deadline = time.time() + 20
    while int(session.probe("differs", fitted, session.shot(), *app.at(display_box(window)))) == 0:
        check(time.time() < deadline, "Ctrl + mouse wheel did not zoom in")
        time.sleep(0.5)

    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, os.path.basename(small))  # the dialog opens in the folder of the large one
    small_faces = reference_faces(session, small, False, False)
    app.wait_text(LABEL_AT[0], window[1] - LABEL_BAND, LABEL_AT[2], "Faces found: %d" % len(small_faces),
                  "the label of the enlarged window")
    wait_boxes(app, small_faces, 1, display_box(window))

    session.probe("close", app.window)
    check(app.wait_exit() == 0, "closing the window: exit status %s" % app.process.returncode)


def exif_orientation_segment(code):
    """A JPEG APP1 segment as cameras write it: one big-endian TIFF entry, Orientation = `code`."""
    entry = struct.pack(">HHIHH", 0x0112, 3, 1, code, 0)
    body = b"Exif\0\0" + b"MM\0\x2a" + struct.pack(">IH", 8, 1) + entry + struct.pack(">I", 0)
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def sideways_photo(session):
    """A phone picture stored sideways (its pixels turned a quarter, EXIF Orientation 6) is shown upright with
    its faces in red boxes; Save XML writes the boxes in the file's own pixels, where dlib's load_image_dataset
    reads them back on the faces."""
    pics = session.folder("pics")
    out = session.folder("out")
    stored = os.path.join(session.scratch, "stored.jpg")
    run(["convert", session.photo(PHOTO_WITH_FACES), "-rotate", "270", stored])
    width, height = (int(v) for v in run(["identify", "-format", "%w %h", stored]).split())
    phone = os.path.join(pics, "IMG_0001.JPG")
    jpeg = read(stored)
    with open(phone, "wb") as f:
        f.write(jpeg[:2] + exif_orientation_segment(6) + jpeg[2:])

    faces = reference_faces(session, phone, True, False)  # in the file's pixels
    check(len(faces) > len(reference_faces(session, stored, True, False)),
          "the photograph searched as stored finds as many faces: nothing to show")
    # Orientation 6: the stored pixels are shown turned a quarter clockwise, (x, y) at (height - 1 - y, x).
    upright = [(height - 1 - b, l, height - 1 - t, r) for l, t, r, b in faces]

    app = session.start([phone])
    _, shot = app.wait_label("Faces found: %d" % len(faces))
    check_boxes_on(app, shot, upright, fit_divisor((height, width), (800, 600)))

    open_dialog(app, "Save XML", SAVE_TITLE)
    target = os.path.join(out, "phone.xml")
    type_in_dialog(app, target)
    app.click(app.on_dialog(DLG_YES))  # "Create the file?"
    wait_file(target)
    run([session.helper("reference_faces"), session.models, phone, "1", "0", target])

    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def heic_photo(session):
    """A phone's HEIC photograph, stored turned with its rotation recorded in the file, is shown
    upright with a red box on every face."""
    sideways = os.path.join(session.scratch, "sideways.png")
    run(["convert", session.photo(PHOTO_WITH_FACES), "-rotate", "270", sideways])
    phone = os.path.join(session.folder("pics"), "IMG_0001.HEIC")
    run([session.helper("make_heif"), sideways, phone, "6"])
    faces = reference_faces(session, phone, True, False)
    check(len(faces) == len(reference_faces(session, session.photo(PHOTO_WITH_FACES), True, False)) > 0,
          "the HEIC photograph is not searched upright: %d faces" % len(faces))
    app = session.start([phone])
    label, shot = app.wait_label("Faces found: %d" % len(faces))
    check_boxes_on(app, shot, faces)

    # 16x16 shown of 16384x16384 decoded (a clap box's crop): more pixels than the window searches,
    # refused before it is decoded, and the photograph shown stays.
    cropped = os.path.join(session.folder("pics"), "cropped.heic")
    with open(os.path.join(REGRESSIONS, "heif", "clap_16x16_of_16384x16384.heic"), "rb") as source, \
            open(cropped, "wb") as copy:
        copy.write(source.read())
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, "../pics/cropped.heic")
    shown, shot = app.wait_label(lambda t: t != label, timeout=20)
    check(shown.startswith(label + canon(". Not loaded: ")), "label after too many pixels: %r" % shown)
    told = ("Not loaded: %s: too large to search: its 16x16 pixels are decoded from 268.4 megapixels, more "
            "than the 200.0 megapixels allowed" % cropped)
    check(any(line == told for line in app.err), "no %r on stderr\n%s" % (told, app.console()))
    check_boxes_on(app, shot, faces)
    check(app.loads() == 1, "the cropped HEIC was searched:\n" + app.console())
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def started_elsewhere(session):
    """Started from a folder without detector files (as a desktop menu starts it, in the home
    folder), the window searches with those installed with the program (PREFIX/share/facefinder/models
    for PREFIX/bin/facefinder) or built beside it: its red boxes on the faces, their count in the label."""
    program = os.path.dirname(os.path.abspath(session.args.facefinder))
    installed = os.path.normpath(os.path.join(program, "..", "share", "facefinder", "models"))
    shipped = next((folder for folder in (installed, program)
                    if all(os.path.exists(os.path.join(folder, name)) for name in DETECTOR_FILES)), None)
    if shipped is None:
        print("skipped: no detector files installed with %s or beside it" % session.args.facefinder)
        return SKIP
    home = session.folder("home")
    photo = session.photo(PHOTO_WITH_FACES)
    app = session.start([photo], cwd=home)
    label, shot = app.wait_label(lambda t: count_of(t) is not None)
    expected = [tuple(int(v) for v in line.split()) for line in
                run([session.helper("reference_faces"), shipped, photo, "1", "0"]).splitlines()]
    check(count_of(label) == len(expected) > 0, "label %r, the shipped detector files find %d faces\n%s"
          % (label, len(expected), app.console()))
    check_boxes_on(app, shot, expected)
    check(not any("Unable to open" in line for line in app.err), app.console())
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def window_property(session, window, name):
    return run(["xprop", "-id", str(window), name], env=session.env).strip()


def stacking(session):
    """The managed windows, bottom to top, as the window manager stacks them."""
    listed = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=session.env)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", listed)]


DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "desktop", "facefinder.desktop")
ICON_SIDES = (16, 32, 48)
# Pixels of the 48-pixel icon (x, y, ARGB) where the installed picture has a colour of its own:
# transparent outside the frame, the frame, the sky, the face, the red box's top edge.
ICON_PIXELS = ((0, 0, 0), (24, 7, 0xff4a6fa5), (8, 12, 0xffcfe0f3), (24, 24, 0xfff2c9a0), (24, 11, 0xffe0201b))


def check_program_named(session, window, pid):
    """`window` carries the program's class, as the desktop entry names it, its process and its icon."""
    with open(DESKTOP_ENTRY) as entry:
        startup_class = re.search(r"^StartupWMClass=(.*)$", entry.read(), re.M)
    wm_class = window_property(session, window, "WM_CLASS")
    check(startup_class and wm_class == 'WM_CLASS(STRING) = "facefinder", "%s"' % startup_class.group(1),
          "window %s: %r, the desktop entry's StartupWMClass %r" % (window, wm_class,
                                                                     startup_class and startup_class.group(1)))
    check(window_property(session, window, "_NET_WM_PID") == "_NET_WM_PID(CARDINAL) = %d" % pid and
          window_property(session, window, "WM_CLIENT_MACHINE").startswith("WM_CLIENT_MACHINE(STRING) = "),
          "window %s: %r, %r" % (window, window_property(session, window, "_NET_WM_PID"),
                                 window_property(session, window, "WM_CLIENT_MACHINE")))
    values = [int(v) for v in re.findall(r"\d+", run(["xprop", "-id", str(window), "32c", "_NET_WM_ICON"],
                                                     env=session.env).partition("=")[2])]
    icons = {}
    while len(values) >= 2:
        width, height = values[:2]
        icons[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    check(sorted(icons) == [(side, side) for side in ICON_SIDES] and
          all(len(icons[(side, side)]) == side * side for side in ICON_SIDES),
          "window %s: icons of %r" % (window, sorted(icons)))
    shown = {(x, y): icons[(48, 48)][y * 48 + x] for x, y, _ in ICON_PIXELS}
    check(all(shown[(x, y)] == argb for x, y, argb in ICON_PIXELS),
          "window %s: the icon's pixels %r" % (window, {k: "%08x" % v for k, v in shown.items()}))


def window_manager(session):
    """Under a window manager: the dialogs belong to the window (transient, dialog type), open
    centred over it, stay above it, take the keyboard when they open (a photograph loaded by keys
    alone) and close on Esc; the window is busy while it searches."""
    session.start_window_manager()
    # The display is the test's own: a client without its cookie (another program naming it) is refused.
    stranger = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=dict(session.env, XAUTHORITY=os.devnull),
                              capture_output=True, text=True)
    check(stranger.returncode != 0, "a client without the display's cookie was let in: %r" % stranger.stdout)
    pics = session.folder("pics")
    first = session.link_photo(pics, PHOTO_WITH_FACES)
    second = session.link_photo(pics, SECOND_PHOTO)
    app = session.start([first])
    app.wait_label(lambda t: count_of(t) is not None)
    window = geometry(session, app.window)

    session.xdotool("windowactivate", "--sync", app.window)
    app.keys("alt+f", "l")
    dialog_id = app.wait_window(LOAD_TITLE, timeout=30)
    dialog = geometry(session, dialog_id)
    check("WM_TRANSIENT_FOR(WINDOW): window id # 0x%x" % int(app.window) in
          window_property(session, dialog_id, "WM_TRANSIENT_FOR"), "the dialog is not transient for the window: %r"
          % window_property(session, dialog_id, "WM_TRANSIENT_FOR"))
    check("_NET_WM_WINDOW_TYPE_DIALOG" in window_property(session, dialog_id, "_NET_WM_WINDOW_TYPE"),
          "the dialog's window type: %r" % window_property(session, dialog_id, "_NET_WM_WINDOW_TYPE"))
    # A taskbar matches the window and its dialogs to the desktop entry, and shows its icon.
    check_program_named(session, app.window, app.process.pid)
    check_program_named(session, dialog_id, app.process.pid)
    centre = lambda g: (g[0] + g[2] // 2, g[1] + g[3] // 2)
    check(all(abs(a - b) <= session.centre_slack for a, b in zip(centre(window), centre(dialog))),
          "the dialog at %r is not centred over the window at %r" % (dialog, window))
    app.wait_for(lambda: session.xdotool("getwindowfocus").strip() == dialog_id, "the keyboard on the dialog",
                 seen=lambda: session.xdotool("getwindowfocus").strip())

    # A click on the window leaves the dialog above it.
    app.click((window[0] + window[2] // 2, window[1] + window[3] - 60))
    order = stacking(session)
    check(int(dialog_id) in order and int(app.window) in order and
          order.index(int(dialog_id)) > order.index(int(app.window)), "stacking after a click on the window: %r"
          % order)

    # Keys alone: the name typed goes to the dialog, Return loads it.
    session.xdotool("windowactivate", "--sync", dialog_id)
    app.type("../pics/" + SECOND_PHOTO)
    app.keys("Return")
    app.wait_for(lambda: app.window_gone(LOAD_TITLE), "the dialog to close on Return")
    app.wait_console(lambda: ("Load filename = %s " % second) in app.err, "the typed photograph loaded",
                     timeout=SEARCH_TIMEOUT_S)
    app.wait_label("Faces found: %d" % len(reference_faces(session, second, True, False)))

    # A longer search: the busy pointer over the window, "Searching..." in the label, and a click on a
    # check box meanwhile dropped, not carried out afterwards.
    # 27 MP: its search takes seconds even on a fast machine, and the click follows the busy pointer at once.
    big = os.path.join(pics, "big.jpg")
    run(["convert", session.photo(SECOND_PHOTO), "-resize", "6000x6000", big])
    session.xdotool("mousemove", "--sync", window[0] + window[2] // 2, window[1] + window[3] // 2)
    idle = session.probe("cursor")
    very_small_box = app.at(CB_VERY_SMALL)
    box_before = session.shot()
    session.xdotool("windowactivate", "--sync", app.window)
    app.keys("alt+f", "l")
    app.wait_window(LOAD_TITLE, timeout=30)
    app.type("../pics/big.jpg")
    loads = app.loads()
    app.keys("Return")
    app.wait_for(lambda: session.probe("cursor") != idle, "the busy pointer over the window", timeout=30,
                 seen=lambda: session.probe("cursor"))
    app.click(very_small_box)
    check(session.probe("cursor") != idle and app.label() == canon("Searching..."),
          "the search ended before the click: a larger photograph is needed for this check")
    app.wait_label(lambda t: count_of(t) is not None)
    app.wait_for(lambda: session.probe("cursor") == idle, "the ordinary pointer after the search",
                 seen=lambda: session.probe("cursor"))
    # A click after the search, seen carried out, proves that the window has handled the one before.
    small_box = app.at(CB_SMALL)
    small_before = session.shot()
    app.click(small_box)  # off: recomposed at once
    app.wait_for(lambda: int(session.probe("differs", small_before, session.shot(), *around(small_box))) > 0,
                 "a click on 'Find small faces' after the search taken")
    check(int(session.probe("differs", box_before, session.shot(), *around(very_small_box))) == 0 and
          app.loads() == loads + 1, "a click made during the search was carried out afterwards\n" + app.console())

    session.xdotool("windowactivate", "--sync", app.window)
    app.keys("alt+f", "s")
    save_id = app.wait_window(SAVE_TITLE, timeout=30)
    app.wait_for(lambda: session.xdotool("getwindowfocus").strip() == save_id, "the keyboard on the Save dialog")
    app.keys("Escape")
    app.wait_for(lambda: app.window_gone(SAVE_TITLE), "the dialog to close on Esc")

    session.xdotool("windowactivate", "--sync", app.window)
    app.keys("alt+f", "q")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


NO_DISPLAY_LINE = re.compile(r"facefinder: no X display to open the window on \((DISPLAY is not set|cannot open "
                             r":65000)\); to find faces without a window, run 'facefind detect PHOTOGRAPH'\n")


def no_display(session):
    """Without a display the program says so in one line, with what to run instead, and fails with
    status 1; with DISPLAY unset it tries no display of its own choosing."""
    unset = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for what, env in (("DISPLAY names no server", dict(os.environ, DISPLAY=":65000")), ("DISPLAY unset", unset)):
        try:
            result = subprocess.run([session.args.facefinder, session.photo(PHOTO_WITH_FACES)], cwd=session.models,
                                    env=env, capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("%s: still running after 30 s (a window opened somewhere?)" % what)
        check(result.returncode == 1, "%s: exit status %s" % (what, result.returncode))
        check(result.stdout == "" and NO_DISPLAY_LINE.fullmatch(result.stderr),
              "%s: standard output %r, standard error %r" % (what, result.stdout, result.stderr))


def command_line(session):
    """--help and --version answer and exit without a window, an unknown option is refused with the
    hint, and a photograph whose name starts with '-' opens as ./-name or after --."""
    program = session.args.facefinder

    def answer(*arguments):
        try:
            return subprocess.run([program] + list(arguments), cwd=session.models, env=session.env,
                                  capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("facefinder %s still running after 30 s: a window opened" % " ".join(arguments))

    for option in ("--help", "-h"):
        result = answer(option)
        check(result.returncode == 0 and result.stdout.startswith("usage: facefinder [PHOTOGRAPH]\n") and
              "./-name" in result.stdout and result.stderr == "",
              "%s: status %s, %r, %r" % (option, result.returncode, result.stdout, result.stderr))
    result = answer("--version")
    check(result.returncode == 0 and re.fullmatch(r"facefinder \d+\.\d+\.\d+\n", result.stdout) and
          result.stderr == "", "--version: status %s, %r, %r" % (result.returncode, result.stdout, result.stderr))
    for option in ("--bogus", "-dash.jpg"):
        result = answer(option)
        check(result.returncode == 2 and result.stdout == "" and
              result.stderr.startswith("facefinder: unknown option '%s'" % option) and
              result.stderr.endswith("\nRun 'facefinder --help' for the usage.\n"),
              "%s: status %s, %r, %r" % (option, result.returncode, result.stdout, result.stderr))

    session.link_photo(session.models, PHOTO_WITH_FACES, "-dash.jpg")
    faces = reference_faces(session, session.photo(PHOTO_WITH_FACES), True, False)
    for arguments in (["./-dash.jpg"], ["--", "-dash.jpg"]):
        app = session.start(arguments)
        label, shot = app.wait_label(lambda t: count_of(t) is not None or t.startswith(canon("Not loaded")))
        check(label == canon("Faces found: %d" % len(faces)), "%r: the label reads %r" % (arguments, label))
        check_boxes_on(app, shot, faces)
        app.menu("Quit")
        check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def dataset_bytes(images):
    """The dataset file of `images`, (file attribute, [(left, top, right, bottom, ignore?)]) each: every image
    element as the single photograph's save writes it."""
    text = ("<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"
            "<?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>\n"
            "<dataset>\n<name>Tarvil face finder dataset</name>\n"
            "<comment>Created by Tarvil face finder</comment>\n<images>\n")
    for name, boxes in images:
        text += "<image file='%s'>\n" % name
        for box in boxes:
            l, t, r, b = box[:4]
            text += "<box top='%d' left='%d' width='%d' height='%d'%s/>\n" % (
                t, l, r - l + 1, b - t + 1, " ignore='1'" if len(box) > 4 and box[4] else "")
        text += "</image>\n"
    return (text + "</images>\n</dataset>\n").encode()


def read_dataset(session, path):
    """`path` as dlib's load_image_dataset reads it: [(file, (width, height), [(l, t, r, b, ignore)])]."""
    images = []
    for line in run([session.helper("read_dataset"), path]).splitlines():
        if line.startswith("image "):
            name, width, height = line[len("image "):].rsplit(" ", 2)
            images.append((name, (int(width), int(height)), []))
        else:
            images[-1][2].append(tuple(int(v) for v in line.split()))
    return images


def photo_shown(app, shot=None):
    return app.session.probe("text", shot or app.session.shot(), *app.at(PHOTO_AT))


def wait_photo(app, position, faces, loads=None, ignored=()):
    """The photograph at `position` ("2 / 3  b.jpg") shown with the boxes of `faces` and its count (those at
    the indices `ignored` drawn as ignored, not red, and counted apart); with `loads`, no more searches made
    than that."""
    app.wait_text(*PHOTO_AT, position, "the photograph's position and name")
    counted = len(faces) - len(ignored)
    label, shot = app.wait_label("Faces found: %d" % counted + (" (%d ignored)" % len(ignored) if ignored else ""))
    check(photo_shown(app, shot) == canon(position), "%r shown with the label %r" % (photo_shown(app, shot), label))
    check_boxes_on(app, shot, [f for i, f in enumerate(faces) if i not in ignored])
    if loads is not None:
        check(app.loads() <= loads, "%d searches by %s, %d expected:\n%s" % (app.loads(), position, loads,
                                                                             app.console()))
    return shot


def folder_of_three(session):
    """A folder whose walk gives a.jpg (six faces), b.jpg, c.jpg (none), and passes over a text file."""
    pics = session.folder("pics")
    for name, photo in (("a.jpg", PHOTO_WITH_FACES), ("b.jpg", SECOND_PHOTO), ("c.jpg", PHOTO_WITHOUT_FACES)):
        session.link_photo(pics, photo, name)
    with open(os.path.join(pics, "notes.txt"), "w") as f:
        f.write("not a photograph\n")
    faces = {name: reference_faces(session, os.path.join(pics, name), True, False) for name in ("a.jpg", "b.jpg",
                                                                                                   "c.jpg")}
    return pics, faces


def walk_photos(session):
    """A folder walked by keys and by the menu: each photograph shown with its position, name and boxes, each
    searched once (the next one while the window is idle), and one photograph named alone as always."""
    pics, faces = folder_of_three(session)
    app = session.start([pics])
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    # While the user looks at a.jpg, b.jpg is searched ahead: shown at once when asked for.
    app.wait_console(lambda: app.loads() == 2, "b.jpg was not searched ahead")
    check(photo_shown(app) == canon("1 / 3  a.jpg"), "the search ahead changed what is shown")
    app.focus()
    for keys, position, loads in ((["Right"], "2 / 3  b.jpg", 3), (["Next"], "3 / 3  c.jpg", 3),
                                  (["Right"], "3 / 3  c.jpg", 3), (["Left"], "2 / 3  b.jpg", 3),
                                  (["BackSpace"], "1 / 3  a.jpg", 3), (["space"], "2 / 3  b.jpg", 3),
                                  (["Prior"], "1 / 3  a.jpg", 3)):
        app.keys(*keys)
        wait_photo(app, position, faces[position.split()[-1]], loads)
    for item, position in (("Next photograph", "2 / 3  b.jpg"), ("Previous photograph", "1 / 3  a.jpg")):
        app.menu(item)
        wait_photo(app, position, faces[position.split()[-1]], 3)
    check(not any(line.startswith("processing image") for line in app.out), "a folder named as one photograph")
    app.menu("Quit")
    # Nothing was corrected: the photographs searched are the only work, and Quit asks about them.
    app.dialog = app.wait_window(UNSAVED_TITLE, timeout=30)
    app.dialog_at = geometry(session, app.dialog)[:2]
    app.click(app.on_dialog((QUESTION_LAST_X - QUESTION_BUTTON_STEP, QUESTION_BUTTONS_Y)))  # Discard
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)

    # Several photographs named, in the order named; one named alone has no position.
    app = session.start([os.path.join(pics, "c.jpg"), os.path.join(pics, "a.jpg")])
    wait_photo(app, "1 / 2  c.jpg", faces["c.jpg"])
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 2  a.jpg", faces["a.jpg"])
    app.kill()
    os.remove(recovery_path(session))  # the work of the run killed (the recovery scenario offers it)
    app = session.start([os.path.join(pics, "b.jpg")])
    wait_photo(app, "b.jpg", faces["b.jpg"])
    check(app.out[:1] == ["processing image " + os.path.join(pics, "b.jpg")], "no 'processing image' line")
    app.keys("Right")
    time.sleep(1)
    check(app.loads() == 1 and photo_shown(app) == canon("b.jpg"), "one photograph: Right searched or moved")
    # A Load that fails leaves the photograph before on screen, and named.
    open_dialog(app, "Load", LOAD_TITLE)
    type_in_dialog(app, os.path.join(pics, "notes.txt"))
    app.wait_label(lambda t: t.startswith(canon("Faces found: %d. Not loaded: " % len(faces["b.jpg"]))))
    check(photo_shown(app) == canon("b.jpg"), "after a failed Load the name reads %r" % photo_shown(app))
    app.menu("Quit")
    check(app.wait_exit() == 0, "one photograph asked about on Quit: %s" % app.process.returncode)


def question_button(app, title, index_from_right):
    """The button of the question box titled `title`, counted from the right (0: the last answer)."""
    app.dialog = app.wait_window(title, timeout=30)
    app.dialog_at = geometry(app.session, app.dialog)[:2]
    return app.on_dialog((QUESTION_LAST_X - index_from_right * QUESTION_BUTTON_STEP, QUESTION_BUTTONS_Y))


def save_from_menu(app, name):
    """File > Save XML, `name` typed (in the working directory), created."""
    open_dialog(app, "Save XML", SAVE_TITLE)
    type_in_dialog(app, name)
    if not app.window_gone(SAVE_TITLE):
        app.wait_for(lambda: dialog_status(app).endswith(canon("Create the file?")), "the question to create",
                     seen=lambda: dialog_status(app))
        app.click(app.on_dialog(DLG_YES))
    app.wait_for(lambda: app.window_gone(SAVE_TITLE), "the Save dialog to close")


def photo_dataset(session):
    """A dataset saved from a folder (every photograph visited, each element as one photograph's save), read
    back by dlib; opened again it goes on where the user left off, its boxes not searched again until a check
    box asks; a dataset's ignored boxes saved again as they were."""
    pics, faces = folder_of_three(session)
    a, b = os.path.join(pics, "a.jpg"), os.path.join(pics, "b.jpg")
    app = session.start([pics])
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 3  b.jpg", faces["b.jpg"])
    save_from_menu(app, "set.xml")
    saved = os.path.join(session.models, "set.xml")
    wait_file(saved)
    expected = dataset_bytes([(a, faces["a.jpg"]), (b, faces["b.jpg"])])
    check(read(saved) == expected, "the dataset saved:\n%s\nexpected:\n%s" % (read(saved).decode(),
                                                                            expected.decode()))
    loaded = read_dataset(session, saved)
    check([(name, [box[:4] for box in boxes]) for name, _, boxes in loaded] ==
          [(a, [tuple(f) for f in faces["a.jpg"]]), (b, [tuple(f) for f in faces["b.jpg"]])],
          "load_image_dataset reads %r" % loaded)
    app.menu("Quit")  # saved: no question
    check(app.wait_exit() == 0, "Quit after saving: exit status %s" % app.process.returncode)

    # Opened again: where the user left off, the boxes from the file, nothing searched.
    app = session.start([saved])
    wait_photo(app, "2 / 2  b.jpg", faces["b.jpg"], 0)
    app.focus()
    app.keys("Left")
    wait_photo(app, "1 / 2  a.jpg", faces["a.jpg"], 0)
    time.sleep(1)
    check(app.loads() == 0, "a dataset's photographs searched on sight:\n" + app.console())
    app.click(app.at(CB_VERY_SMALL))  # the user asks: searched at the scales now checked
    all_scales = reference_faces(session, a, True, True)
    app.wait_label("Faces found: %d" % len(all_scales))
    app.wait_console(lambda: app.loads() == 1, "the check box did not search the dataset's photograph")
    app.kill()
    os.remove(recovery_path(session))  # the new search was unsaved work

    # Ignored boxes (as dlib's tools mark them) come back out as they went in.
    marked = os.path.join(session.models, "marked.xml")
    boxes_a = [tuple(f) + (i == 1,) for i, f in enumerate(faces["a.jpg"])]
    with open(marked, "wb") as f:
        f.write(dataset_bytes([("../pics/a.jpg", boxes_a), ("../pics/b.jpg", faces["b.jpg"])]))
    app = session.start([marked])
    wait_photo(app, "2 / 2  b.jpg", faces["b.jpg"], 0)
    app.focus()
    app.keys("Left")
    wait_photo(app, "1 / 2  a.jpg", faces["a.jpg"], 0, ignored=(1,))
    save_from_menu(app, "again.xml")
    again = os.path.join(session.models, "again.xml")
    wait_file(again)
    # The dataset named by its full path: its photographs are named so, as dlib resolves them from it.
    expected = dataset_bytes([(os.path.join(pics, "a.jpg"), boxes_a), (os.path.join(pics, "b.jpg"), faces["b.jpg"])])
    check(read(again) == expected, "saved again:\n%s\nexpected:\n%s" % (read(again).decode(), expected.decode()))
    check([box[4] for box in read_dataset(session, again)[0][2]] == [int(box[4]) for box in boxes_a],
          "ignore flags lost: %r" % read_dataset(session, again))
def pixels_at(path, left, top, width, height):
    """The RGB bytes of a box of a picture file, decoded by ImageMagick."""
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                           "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout


def export_hidden(session):
    """The h key previews on the display what an export hides, style after style, and back to the
    photograph; File > Export with faces hidden > Pixelated... (by clicks) writes the very bytes
    facefind detect --pixelate writes, and, after a missed face is drawn by hand, Covered... (by keys:
    Alt+F, E, C) a PNG whose faces, the drawn one too, are the fill and whose other pixels are the
    photograph's."""
    pics = session.folder("pics")
    out = session.folder("out")
    photo = session.link_photo(pics, PHOTO_WITH_FACES, "party.jpg")
    faces = reference_faces(session, photo, True, False)  # (left, top, right, bottom), upright as stored
    app = session.start([photo])
    _, plain = app.wait_label("Faces found: %d" % len(faces))

    # A patch of the photograph far from every face: no region reaches it.
    patch = (420, 250, 60, 60)
    check(all(r + (r - l) < patch[0] or b + (b - t) < patch[1] for l, t, r, b in faces),
          "the far patch is near a face: %r" % faces)

    def differing(shot, box):
        x, y, w, h = box
        return int(session.probe("differs", plain, shot, *app.at((IMAGE_ORIGIN[0] + x, IMAGE_ORIGIN[1] + y)), w, h))

    app.focus()
    for style in ("blurred", "pixelated", "covered"):
        app.keys("h")
        _, shot = app.wait_label("Faces found: %d. Preview: the faces %s (h for the next)" % (len(faces), style))
        for l, t, r, b in faces:  # inside the box, clear of its red outline
            check(differing(shot, (l + 3, t + 3, r - l - 5, b - t - 5)) > 0, "%s preview: face %r unchanged (%s)" % (
                style, (l, t, r, b), shot))
        check(differing(shot, patch) == 0, "%s preview changed the photograph far from the faces (%s)" % (style, shot))
        check(app.boxes(shot) >= len(faces), "%s preview: the boxes are gone (%s)" % (style, shot))
    app.keys("h")
    _, shot = app.wait_label("Faces found: %d" % len(faces))
    check(differing(shot, (0, 0, 500, 332)) == 0, "after the last style the photograph is not shown as it is (%s)" % shot)

    app.menu("Export with faces hidden")
    app.wait_for(lambda: int(session.probe("differs", plain, session.shot(), *app.at(EXPORT_MENU))) > 0,
                 "the export menu to open")
    app.click(app.at((EXPORT_ITEM_X, EXPORT_ITEM_Y["Pixelated..."])))
    app.dialog = app.wait_window(EXPORT_TITLE, timeout=30)
    app.dialog_at = geometry(session, app.dialog)[:2]
    app.wait_for(lambda: dialog_folder(app).startswith(canon("Look in: ")), "the export dialog painted")
    type_in_dialog(app, "../out/party.jpg")
    exported = os.path.join(out, "party.jpg")
    wait_file(exported)
    # The label names the file; a long path is shortened in the middle.
    app.wait_label(lambda t: t.startswith(canon("Faces found: %d. Exported with the faces pixelated" % len(faces))))
    by_program = session.folder("by_program")
    run([os.path.join(os.path.dirname(session.args.facefinder), "facefind"), "detect", "--models", session.models,
         "--pixelate", by_program, photo])
    check(read(exported) == read(os.path.join(by_program, "party.jpg")),
          "the window's pixelated export differs from facefind detect --pixelate's copy")

    # A face the search missed, drawn by hand over the far patch, is hidden too; another patch stays.
    drawn = (patch[0] + 10, patch[1] + 10, patch[0] + 50, patch[1] + 50)
    drag(app, app.at((IMAGE_ORIGIN[0] + drawn[0], IMAGE_ORIGIN[1] + drawn[1])),
         app.at((IMAGE_ORIGIN[0] + drawn[2], IMAGE_ORIGIN[1] + drawn[3])), shift=True)
    app.wait_label("Faces found: %d" % (len(faces) + 1))
    other_patch = (5, 280, 40, 40)
    check(all(r + (r - l) < other_patch[0] or l - (r - l) > other_patch[0] + other_patch[2] or
              b + (b - t) < other_patch[1] for l, t, r, b in faces + [drawn]),
          "the other patch is near a face: %r" % faces)
    open_dialog(app, "Export with faces hidden", EXPORT_TITLE, keys=("alt+f", "e", "c"))
    type_in_dialog(app, "../out/covered.png")
    covered = os.path.join(out, "covered.png")
    wait_file(covered)
    app.wait_label(lambda t: t.startswith(canon("Faces found: %d. Exported with the faces covered" % (len(faces) + 1))))
    for l, t, r, b in faces + [drawn]:
        check(pixels_at(covered, (l + r) // 2 - 2, (t + b) // 2 - 2, 4, 4) == bytes(48),
              "face %r not covered in black" % ((l, t, r, b),))
    theirs, mine = pixels_at(photo, *other_patch), pixels_at(covered, *other_patch)
    check(max(abs(a - b) for a, b in zip(theirs, mine)) <= 2, "the covered export changed the photograph far from "
                                                               "the faces")
    app.menu("Quit")
    app.click(question_button(app, UNSAVED_TITLE, 1))  # the box drawn is unsaved work: Discard
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def export_all(session):
    """With a folder open the export asks for a folder and writes there, named as facefind detect names its
    copies, every photograph searched: those not corrected the very bytes facefind detect --cover writes, the
    one corrected by hand with the box drawn covered too; one not yet searched is left out, and the label says
    so. While that dialog is open the window takes no keys."""
    pics, faces = folder_of_three(session)
    out = session.folder("out")
    app = session.start([pics])
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 3  b.jpg", faces["b.jpg"])
    drawn = clear_area(faces["b.jpg"], *photo_size(os.path.join(pics, "b.jpg")), 40, 12)
    drag(app, on_screen(app, *drawn[:2]), on_screen(app, *drawn[2:]), shift=True)
    app.wait_label("Faces found: %d" % (len(faces["b.jpg"]) + 1))

    # c.jpg not yet searched (shown): left out. The folder chosen by keys, Right not taken by the window.
    open_dialog(app, "Export with faces hidden", EXPORT_ALL_TITLE, keys=("alt+f", "e", "c"))
    app.focus()
    app.keys("Right")
    session.xdotool("windowfocus", "--sync", app.dialog)  # the keyboard back from the window
    type_in_dialog(app, "../out")  # Return enters the folder
    app.wait_for(lambda: dialog_folder(app) == canon("Look in: " + out), "the folder entered",
                 seen=lambda: dialog_folder(app))
    check(photo_shown(app) == canon("2 / 3  b.jpg"), "Right moved the window under the export dialog")
    app.click(app.on_dialog(DLG_OK))  # no name: the folder shown
    said = "Exported 2 photographs with the faces covered to %s; 1 photograph not searched left out" % out
    app.wait_console(lambda: said in app.err, "%r on the console" % said)
    app.wait_label(lambda t: t.startswith(canon("Faces found: %d. Exported 2 photographs" % (len(faces["b.jpg"]) + 1))))
    check(sorted(os.listdir(out)) == ["a.jpg", "b.jpg"], "written: %r" % sorted(os.listdir(out)))
    # Into the photographs' own folder: nothing written over them, and the label names the first failure.
    originals = {name: read(os.path.join(pics, name)) for name in ("a.jpg", "b.jpg")}
    open_dialog(app, "Export with faces hidden", EXPORT_ALL_TITLE, keys=("alt+f", "e", "c"))
    type_in_dialog(app, "../pics")
    app.wait_for(lambda: dialog_folder(app) == canon("Look in: " + pics), "the folder entered",
                 seen=lambda: dialog_folder(app))
    app.click(app.on_dialog(DLG_OK))
    a = os.path.join(pics, "a.jpg")
    said = ("Exported 0 photographs with the faces covered to %s; 1 photograph not searched left out; 2 not "
            "written, the first %s: cannot write the copy %s: it is the photograph itself" % (pics, a, a))
    app.wait_console(lambda: said in app.err, "%r on the console" % said)
    check(all(read(os.path.join(pics, name)) == data for name, data in originals.items()),
          "an export wrote over the photographs")

    app.focus()
    app.keys("Right")
    wait_photo(app, "3 / 3  c.jpg", faces["c.jpg"])
    open_dialog(app, "Export with faces hidden", EXPORT_ALL_TITLE, keys=("alt+f", "e", "c"))
    check(dialog_folder(app) == canon("Look in: " + pics), "the dialog opened in %r" % dialog_folder(app))
    type_in_dialog(app, "../out")
    app.wait_for(lambda: dialog_folder(app) == canon("Look in: " + out), "the folder entered",
                 seen=lambda: dialog_folder(app))
    app.click(app.on_dialog(DLG_OK))
    said = "Exported 3 photographs with the faces covered to %s" % out
    app.wait_console(lambda: said in app.err, "%r on the console" % said)
    app.wait_label(lambda t: t.startswith(canon("Faces found: %d. Exported 3 photographs" % len(faces["c.jpg"]))))
    by_program = session.folder("by_program")
    run([session.args.facefind, "detect", "--models", session.models, "--cover", by_program, pics])
    check(sorted(os.listdir(out)) == sorted(os.listdir(by_program)) == ["a.jpg", "b.jpg", "c.jpg"],
          "written: %r, by facefind detect: %r" % (sorted(os.listdir(out)), sorted(os.listdir(by_program))))
    for name in ("a.jpg", "c.jpg"):
        check(read(os.path.join(out, name)) == read(os.path.join(by_program, name)),
              "the window's export of %s differs from facefind detect --cover's copy" % name)
    corrected = os.path.join(out, "b.jpg")
    check(read(corrected) != read(os.path.join(by_program, "b.jpg")), "the box drawn on b.jpg was not exported")
    # Every face and the box drawn covered in black, within JPEG's error; away from the box drawn (by more
    # than its cover's margin and JPEG's blocks reach) the very pixels of facefind detect's copy.
    for l, t, r, b in faces["b.jpg"] + [drawn]:
        centre = pixels_at(corrected, (l + r) // 2 - 2, (t + b) // 2 - 2, 4, 4)
        check(max(centre) <= 8, "face %r of b.jpg not covered: %r" % ((l, t, r, b), centre))
    width, height = photo_size(corrected)
    theirs = pixels_at(os.path.join(by_program, "b.jpg"), 0, 0, width, height)
    mine = pixels_at(corrected, 0, 0, width, height)
    reach = 48
    changed = [(i // 3 % width, i // 3 // width) for i in range(len(mine)) if mine[i] != theirs[i]]
    check(changed and all(drawn[0] - reach <= x <= drawn[2] + reach and drawn[1] - reach <= y <= drawn[3] + reach
                          for x, y in changed),
          "b.jpg's export differs from facefind detect's copy at %d pixels, not all near the box drawn %r: %r" % (
              len(changed), drawn, changed[:5]))
    app.menu("Quit")
    app.click(question_button(app, UNSAVED_TITLE, 1))  # Discard
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def recovery_path(session):
    return os.path.join(session.state_home, "facefinder", "recovery.xml")


def unsaved_work(session):
    """Work not saved is asked about on Quit, on the close box and on Load: Cancel keeps everything, Save
    saves it and goes on, Discard goes on without it."""
    pics, faces = folder_of_three(session)
    app = session.start([pics])
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    for leave in (lambda: app.menu("Quit"), lambda: session.probe("close", app.window)):
        leave()
        app.click(question_button(app, UNSAVED_TITLE, 0))  # Cancel
        app.wait_for(lambda: app.window_gone(UNSAVED_TITLE), "the question to go on Cancel")
        check(app.process.poll() is None and photo_shown(app) == canon("1 / 3  a.jpg"), "Cancel did not cancel")
    app.menu("Load")
    app.click(question_button(app, UNSAVED_TITLE, 2))  # Save...
    open_dialog_shown = app.wait_window(SAVE_TITLE, timeout=30)
    check(open_dialog_shown, "Save... opened no Save dialog")
    app.dialog = open_dialog_shown
    app.dialog_at = geometry(session, app.dialog)[:2]
    app.wait_for(lambda: dialog_folder(app).startswith(canon("Look in: ")), "the Save dialog painted")
    type_in_dialog(app, "work.xml")
    app.click(app.on_dialog(DLG_YES))
    saved = os.path.join(session.models, "work.xml")
    wait_file(saved)
    check(read(saved) == dataset_bytes([(os.path.join(pics, "a.jpg"), faces["a.jpg"])]),
          "saved before Load:\n" + read(saved).decode())
    app.wait_window(LOAD_TITLE, timeout=30)  # and then the Load dialog, as asked
    app.keys("Escape")
    app.wait_for(lambda: app.window_gone(LOAD_TITLE), "the Load dialog to close on Esc")
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 3  b.jpg", faces["b.jpg"])
    session.probe("close", app.window)
    app.click(question_button(app, UNSAVED_TITLE, 1))  # Discard
    check(app.wait_exit() == 0, "Discard: exit status %s" % app.process.returncode)
    check(not os.path.exists(recovery_path(session)), "the recovery file stayed after Discard")


def recovery(session):
    """A run killed keeps its work in the recovery file; the next start offers it, and opening it goes on
    with those photographs and boxes, not searched again."""
    pics, faces = folder_of_three(session)
    app = session.start([pics])
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 3  b.jpg", faces["b.jpg"])
    a, b = os.path.join(pics, "a.jpg"), os.path.join(pics, "b.jpg")
    expected = dataset_bytes([(a, faces["a.jpg"]), (b, faces["b.jpg"])])
    app.wait_for(lambda: os.path.exists(recovery_path(session)) and read(recovery_path(session)) == expected,
                 "the recovery file of both photographs",
                 seen=lambda: os.path.exists(recovery_path(session)) and read(recovery_path(session)))
    os.kill(app.process.pid, signal.SIGKILL)
    app.process.wait()

    app = session.start()
    app.click(question_button(app, RECOVERY_TITLE, 1))  # Open it
    wait_photo(app, "2 / 2  b.jpg", faces["b.jpg"], 0)
    app.focus()
    app.keys("Left")
    wait_photo(app, "1 / 2  a.jpg", faces["a.jpg"], 0)
    check(read(recovery_path(session)) == expected, "the recovery file changed when recovered")
    app.menu("Quit")  # recovered work is unsaved work
    app.click(question_button(app, UNSAVED_TITLE, 1))  # Discard
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)
    check(not os.path.exists(recovery_path(session)), "the recovery file stayed after Discard")

    app = session.start()  # nothing to recover: no question
    app.wait_label("Faces found:")
    time.sleep(1)
    check(app.window_gone(RECOVERY_TITLE), "recovery offered with nothing to recover")
    app.menu("Quit")
    check(app.wait_exit() == 0, "exit status %s" % app.process.returncode)


def file_uri(path):
    """`path` as a file manager puts it in a text/uri-list: percent-encoded."""
    return "file://" + "".join(c if c.isalnum() or c in "/-._~" else "%%%02X" % ord(c) for c in path)


def drop(app, *paths):
    """`paths` dragged from a test drag source and dropped on the middle of the window; how it ended."""
    x, y = app.at((400, 300))
    return run([app.session.helper("drag_source"), app.window, str(x), str(y)] + [file_uri(p) for p in paths],
               env=app.session.env).strip()


def drop_files(session):
    """A file and a folder dropped on the window (XDND, text/uri-list) open as named on the command line;
    dropped on unsaved work, the question comes first."""
    pics, faces = folder_of_three(session)
    more = session.folder("more")
    odd = session.link_photo(more, SECOND_PHOTO, "b c%.jpg")  # a space and a '%': percent-encoded in the URI
    app = session.start()
    app.wait_label("Faces found:")
    check(drop(app, odd) == "accepted", "the drop of a file was refused")
    wait_photo(app, "b c%.jpg", faces["b.jpg"])
    app.wait_console(lambda: ("Load filename = %s " % odd) in app.err, "the file dropped was not searched")
    check(drop(app, pics) == "accepted", "the drop of a folder was refused")
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    check(drop(app, odd) == "accepted", "the drop on unsaved work was refused")
    app.click(question_button(app, UNSAVED_TITLE, 0))  # Cancel
    app.wait_for(lambda: app.window_gone(UNSAVED_TITLE), "the question to go on Cancel")
    time.sleep(1)
    check(photo_shown(app) == canon("1 / 3  a.jpg"), "a drop cancelled still opened: %r" % photo_shown(app))
    check(drop(app, os.path.join(pics, "b.jpg"), os.path.join(pics, "c.jpg")) == "accepted", "two files refused")
    app.click(question_button(app, UNSAVED_TITLE, 1))  # Discard
    wait_photo(app, "1 / 2  b.jpg", faces["b.jpg"])
    app.kill()


def open_many(session):
    """File > Open folder... opens the folder shown; the Load dialog takes several files by Ctrl+click."""
    pics, faces = folder_of_three(session)
    app = session.start()
    app.wait_label("Faces found:")
    open_dialog(app, "Open folder...", "Open folder")
    type_in_dialog(app, "../pics")  # Return enters the folder
    app.wait_for(lambda: dialog_folder(app) == canon("Look in: " + pics), "the folder entered",
                 seen=lambda: dialog_folder(app))
    check(dialog_rows(app, DLG_FILES_X) == listed("a.jpg", "b.jpg", "c.jpg"), "the folder's photographs listed: %r"
          % dialog_rows(app, DLG_FILES_X))
    app.click(app.on_dialog(DLG_OK))  # no name: the folder shown
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])

    app.focus()
    app.keys("ctrl+o")  # the Load dialog, once the searches made are asked about
    app.click(question_button(app, UNSAVED_TITLE, 1))  # Discard them
    app.dialog = app.wait_window(LOAD_TITLE, timeout=30)
    app.dialog_at = geometry(session, app.dialog)[:2]
    app.wait_for(lambda: dialog_folder(app) == canon("Look in: " + pics), "the Load dialog in the folder opened",
                 seen=lambda: dialog_folder(app))
    row = lambda i: app.on_dialog((DLG_FILES_X + 20, DLG_FIRST_ROW_Y + 6 + i * DLG_ROW_H))
    app.click(row(0))
    session.xdotool("keydown", "ctrl")
    app.click(row(2))
    session.xdotool("keyup", "ctrl")
    app.wait_for(lambda: field_text(app) == canon('"a.jpg" "c.jpg"'), "both names in the field",
                 seen=lambda: field_text(app))
    confirm_dialog(app, LOAD_TITLE)
    wait_photo(app, "1 / 2  a.jpg", faces["a.jpg"])
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 2  c.jpg", faces["c.jpg"])
    app.kill()


def ahead_outranked(session):
    """A key pressed while the next photograph is searched ahead outranks that search: it stops, and the
    photograph asked for is shown without waiting for it."""
    pics, faces = folder_of_three(session)
    os.remove(os.path.join(pics, "c.jpg"))
    big, one_processor = slow_search(session, session.folder("big"))
    os.symlink(big, os.path.join(pics, "c.jpg"))
    app = session.start([pics], wrapper=one_processor)
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"])
    app.wait_console(lambda: app.loads() == 2, "b.jpg was not searched ahead", timeout=SEARCH_TIMEOUT_S)
    app.focus()
    app.keys("Right")
    wait_photo(app, "2 / 3  b.jpg", faces["b.jpg"])
    app.wait_console(lambda: app.loads() == 3, "the large c.jpg was not searched ahead", timeout=SEARCH_TIMEOUT_S)
    lines = sum(1 for line in app.out if line.startswith("After first filter"))
    check(lines == 4, "c.jpg searched to its end before the test could press a key:\n" + app.console())
    app.keys("Left")
    wait_photo(app, "1 / 3  a.jpg", faces["a.jpg"], 3)
    # Stopped, the search of c.jpg writes none of its lines; let it finish if it was not stopped.
    time.sleep(5)
    check(sum(1 for line in app.out if line.startswith("After first filter")) == 4,
          "the search ahead went on after the key:\n" + app.console())
    app.kill()


TRAINING_PHOTOS = ["2008_001322.jpg", "2008_002470.jpg", "2009_004587.jpg"]
EVAL_LINE = re.compile(r"precision (\S+) recall (\S+) ap (\S+) fp_per_image (\S+)")


def train_from_window(session):
    """The loop closes: a dataset saved from the window on a small folder, just as found, trains a detector
    with facefind train and is scored by facefind eval as it is, with no editing."""
    check(session.args.facefind, "--facefind not given")
    folder = session.folder("train")
    for name in TRAINING_PHOTOS:
        session.link_photo(folder, name)
    app = session.start([folder])
    app.focus()
    for i, name in enumerate(TRAINING_PHOTOS):
        if i:
            app.keys("Right")
        app.wait_text(*PHOTO_AT, "%d / %d  %s" % (i + 1, len(TRAINING_PHOTOS), name), "the photograph shown")
        app.wait_label(lambda t: count_of(t) is not None)
    save_from_menu(app, "faces.xml")
    dataset = os.path.join(session.models, "faces.xml")
    wait_file(dataset)
    app.menu("Quit")
    check(app.wait_exit() == 0, "Quit after saving: exit status %s" % app.process.returncode)
    boxes = sum(len(boxes) for _, _, boxes in read_dataset(session, dataset))
    check(boxes >= 6, "the dataset holds %d boxes" % boxes)

    detector = os.path.join(session.scratch, "trained.dat")
    # The faces found are 37 pixels wide and more: upsampled once they fill the 80-pixel window.
    run([session.args.facefind, "train", dataset, "-o", detector, "--upsample", "1", "--threads", "1"],
        cwd=session.scratch)
    check(os.path.getsize(detector) > 0, "facefind train wrote no detector")
    scored = run([session.args.facefind, "eval", dataset, "--detector", detector, "--upsample", "1"],
                 cwd=session.scratch)
    last = EVAL_LINE.search(scored.strip().splitlines()[-1])
    check(last and float(last.group(2)) > 0.5, "facefind eval on the dataset it was trained on:\n" + scored)


SCENARIOS = {f.__name__: f for f in (start_and_scales, load_dialog, dialog_modal, large_photo, sideways_photo,
                                      heic_photo, save_xml, failures, hostile_photos, quit_paths, thread_affinity,
                                      no_display, window_manager, started_elsewhere, cancel_search,
                                      command_line, unicode_names, box_edits, zoom_keys, desktop_keys,
                                      export_hidden, export_all, walk_photos, photo_dataset, unsaved_work, recovery, drop_files,
                                      open_many, train_from_window, ahead_outranked)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--facefinder", required=True)
    parser.add_argument("--facefind", help="the command-line tool, for the scenarios that use the window's files")
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--faces", required=True)
    parser.add_argument("--window-manager", action="store_true",
                        help="run the scenario under openbox rather than on a bare display")
    args = parser.parse_args()

    session = Session(args, with_display=args.scenario != "no_display")
    try:
        status = SCENARIOS[args.scenario](session)
    except Failure as failure:
        print("FAILED: %s\n(screenshots in %s)" % (failure, session.scratch))
        return 1
    finally:
        session.close()
    shutil.rmtree(session.scratch)
    return status or 0


if __name__ == "__main__":
    sys.exit(main())
