"""The window's step to the next photograph: the time from the key (Right) to the boxes shown, on a
folder of photographs, in two ways of going through it, measured in the same run:
  - looked at: the key pressed once the next photograph's search ahead has ended (a person looking at
    each photograph for longer than its search takes);
  - at once:   the key pressed as soon as the photograph before is shown (the search ahead, if any,
    is taken over; else the photograph is searched then).
Prints per way the median and the largest step, and the ratio at once / looked at.

    python3 bench/window_step.py build/bin/facefinder FOLDER [--steps 10]

The window searches with the detector files of the folder the program was built in (as a person's run
does, from a working directory without them). "Boxes shown" is the moment the count label under the
photograph is last drawn: the window draws the boxes before it, in the same event. The screen is read
with XGetImage on a small area (about a millisecond a read), so the figures are good to a few ms.
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import window_test  # noqa: E402  (the tests' own Xvfb display)

LABEL_BAND = (0, 585, 800, 15)
POSITION = (270, 24, 530, 16)   # the position and name, after the check boxes
STABLE_S = 0.05
STEP_TIMEOUT_S = 120


class Screen:
    """Small areas of the root window read straight from the X server."""

    def __init__(self, display_name):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.display = self.x.XOpenDisplay(display_name.encode())
        self.root = self.x.XDefaultRootWindow(self.display)

    def read(self, area):
        left, top, width, height = area
        image = self.x.XGetImage(self.display, self.root, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        # XImage begins: int width, height, xoffset, format (4 x 4 bytes), then char* data; at 24 bits
        # each pixel takes 4 bytes.
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        pixels = ctypes.string_at(data, width * height * 4)
        self.x.XFree(ctypes.c_void_p(data))
        self.x.XFree(ctypes.c_void_p(image))
        return pixels


def step_time(screen, press, searched):
    """Seconds from `press()` to the last change of the label band and the position (the position
    always changes; two photographs may have the same count), once the photograph's search has ended
    (`searched()`) and both have been still for STABLE_S since."""
    watched = lambda: screen.read(LABEL_BAND) + screen.read(POSITION)
    before = watched()
    start = time.monotonic()
    press()
    last_change = None
    searched_at = None  # the search's lines come a moment before what it found is drawn
    seen = before
    deadline = start + STEP_TIMEOUT_S
    while time.monotonic() < deadline:
        now = watched()
        t = time.monotonic()
        if searched_at is None and searched():
            searched_at = t
        if now != seen:
            seen = now
            last_change = t
        elif last_change and searched_at and t - max(last_change, searched_at) > STABLE_S:
            return last_change - start
        time.sleep(0.001)
    raise RuntimeError("the label did not settle within %d s" % STEP_TIMEOUT_S)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("facefinder")
    parser.add_argument("folder")
    parser.add_argument("--steps", type=int, default=10)
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="window-step-")
    display = window_test.Display(scratch)
    env = dict(os.environ, DISPLAY=display.name, XAUTHORITY=display.authority,
               XDG_STATE_HOME=os.path.join(scratch, "state"))
    photos = sorted(os.listdir(args.folder))
    picked = os.path.join(scratch, "photos")
    os.makedirs(picked)
    for name in photos[:2 * args.steps + 2]:
        os.symlink(os.path.join(os.path.abspath(args.folder), name), os.path.join(picked, name))
    searches_done = []

    app = subprocess.Popen([os.path.abspath(args.facefinder), picked], cwd=scratch, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def collect():
        for line in app.stdout:
            if line.startswith("After first filter"):
                searches_done.append(time.monotonic())

    threading.Thread(target=collect, daemon=True).start()
    try:
        os.environ["XAUTHORITY"] = display.authority  # for our own connection, as for the program's
        screen = Screen(display.name)
        while len(searches_done) < 2:
            time.sleep(0.05)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                 "^Tarvil Face finder v 0.06$"], env=env, capture_output=True,
                                text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)

        def press():
            subprocess.run(["xdotool", "key", "Right"], env=env, check=True)

        results = {"looked at": [], "at once": []}
        shown = 1
        for way in ("looked at", "at once"):
            for _ in range(args.steps):
                if way == "looked at":
                    # Two console lines a search: the one shown and the next one ahead both done.
                    deadline = time.monotonic() + STEP_TIMEOUT_S
                    while len(searches_done) < 2 * (shown + 1) and time.monotonic() < deadline:
                        time.sleep(0.01)
                shown += 1
                results[way].append(step_time(screen, press, lambda: len(searches_done) >= 2 * shown))
        pixels = subprocess.run(["identify", "-format", "%w x %h", os.path.join(picked, photos[0])],
                                capture_output=True, text=True).stdout
        print("photographs of %s (%s px), %d steps each way" % (args.folder, pixels, args.steps))
        for way, times in results.items():
            print("  %-9s  median %7.1f ms   largest %7.1f ms" % (way, 1000 * statistics.median(times),
                                                                  1000 * max(times)))
        print("  ratio at once / looked at (medians): %.1f" % (statistics.median(results["at once"]) /
                                                               statistics.median(results["looked at"])))
    finally:
        app.kill()
        app.wait()
        display.close()


if __name__ == "__main__":
    main()
