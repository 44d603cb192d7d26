"""Helpers shared by the GUI tests and the GUI benchmark: waiting, running
the X tools, finding and measuring windows, reading their pixels, clicking,
closing windows as a window manager does, and presetting memories.db.

Python standard library only; the X tools are xdotool, xwininfo and
ImageMagick's import/convert. Not a test itself: the test glob picks only
test_*.py.
"""

import argparse
import ctypes
import ctypes.util
import os
import sqlite3
import subprocess
import sys
import time


class Failure(AssertionError):
    """A check of the program failed. An AssertionError, so that the scripts
    catching assertions catch these too."""


def logger(name):
    """A print function prefixing every line with the script's name."""
    def log(*parts):
        print(name + ":", *parts, flush=True)
    return log


def run(*cmd, check=True):
    """Standard output of a command; arguments may be numbers (window ids,
    coordinates)."""
    return subprocess.run([str(c) for c in cmd], check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True).stdout


def xdotool(*args):
    return run("xdotool", *args)


# CTest reads this exit status as "skipped" (SKIP_RETURN_CODE): a test that
# cannot run must never pass.
SKIPPED = 77


def skip(reason):
    """Ends the script as skipped, with the reason on standard output."""
    print("SKIP:", reason)
    sys.exit(SKIPPED)


def simulator_run_args():
    """The arguments CTest gives the scripts that drive Velmora against the
    radio simulator; skipped when the simulator or the display is missing."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    if args.radiosim == "none" or not os.path.exists(args.radiosim):
        skip("no radio simulator built")
    if "DISPLAY" not in os.environ:
        skip("no display")
    return args


def wait_for(what, predicate, timeout, interval):
    """The first true value of predicate(), polled every `interval` seconds.
    Looks once more when the time is up: a slow machine may have stalled the
    poller rather than the program."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


# ------------------------------------------------------------------ windows

def windows_of(pid, only_visible=False):
    """Title by X window id (int) for the top-level windows of process `pid`
    that have a title."""
    cmd = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--pid", str(pid)]
    out = run(*cmd, check=False)
    titles = {}
    for line in out.split():
        name = subprocess.run(["xdotool", "getwindowname", line], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace").strip()
        if name:
            titles[int(line)] = name
    return titles


def find_window(name, timeout=60.0, interval=0.05):
    """The id (int) of the top-level window whose title contains `name`. Read
    from xwininfo's tree, which shows UTF-8 titles as they are (xdotool's name
    search does not match them under every locale)."""
    def search():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        for line in tree.splitlines():
            line = line.strip()
            if not line.startswith("0x") or '"' not in line:
                continue
            wid, _, rest = line.partition(" ")
            title = rest[1:rest.find('":')] if rest.startswith('"') else ""
            if name in title and "1x1+" not in rest:
                return int(wid, 16)
        return None
    return wait_for("window '%s'" % name, search, timeout, interval)


def geometry(wid):
    """Absolute position and size of the window's client area, from xwininfo
    (xdotool counts the frame twice)."""
    info = run("xwininfo", "-id", wid)
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))
    except (KeyError, ValueError):
        raise Failure("no geometry in: " + info)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(wid):
    """Asks the window to close (WM_DELETE_WINDOW), as a title bar's close
    button does; destroying it outright would be an X error for the program."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("no X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


# ------------------------------------------------------------------ pointer

def click(x, y, settle=0.3, button=1):
    """Moves the pointer onto (x, y), waits `settle` seconds, then clicks.
    Two commands, as an operator does: the program must see a frame with the
    pointer over the key first, and a single `mousemove ... click` misses the
    click."""
    xdotool("mousemove", x, y)
    if settle:
        time.sleep(settle)
    xdotool("click", button)


# ------------------------------------------------------------------ pixels

class Image:
    """Pixels as packed RGB bytes, row after row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        """From binary PPM (P6, depth 8), comments allowed in the header."""
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6":
            raise Failure("not a P6 picture: %r" % fields)
        pos += 1
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, data[pos:pos + 3 * width * height])

    @classmethod
    def from_bgrx(cls, width, height, data):
        """From an X ZPixmap of 32 bits per pixel with rows of 4 * width bytes."""
        rgb = bytearray(3 * width * height)
        rgb[0::3] = data[2:4 * width * height:4]
        rgb[1::3] = data[1:4 * width * height:4]
        rgb[2::3] = data[0:4 * width * height:4]
        return cls(width, height, bytes(rgb))

    @classmethod
    def load(cls, path):
        """A picture file, read through ImageMagick's convert."""
        return cls.from_ppm(subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                                           stdout=subprocess.PIPE).stdout)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def count(self, colour, tolerance=0, region=None):
        """Pixels within `tolerance` of `colour` in region (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = region or (0, 0, self.width, self.height)
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                if near(self.pixel(x, y), colour, tolerance):
                    n += 1
        return n

    def count_text(self, colour, background, tolerance=12):
        """Pixels of text drawn in `colour` over `background`: small glyphs
        rarely reach their full colour, so a pixel counts when it lies on the
        blend between the two, at least half way to the text colour."""
        span = max(range(3), key=lambda k: abs(colour[k] - background[k]))
        n = 0
        for y in range(self.height):
            for x in range(self.width):
                p = self.pixel(x, y)
                a = (p[span] - background[span]) / float(colour[span] - background[span])
                if a < 0.5 or a > 1.05:
                    continue
                if all(abs(p[k] - (background[k] + a * (colour[k] - background[k]))) <= tolerance
                       for k in range(3)):
                    n += 1
        return n

    def differs(self, other, region):
        x0, y0, x1, y1 = region
        return any(self.pixel(x, y) != other.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1))

    def runs(self, y, colour, tolerance, min_length, x0=0, x1=None):
        """Horizontal runs of `colour` (within `tolerance`) on row y between
        x0 and x1, at least `min_length` long, as (start, end) pairs."""
        x1 = self.width if x1 is None else x1
        runs, start = [], None
        for x in range(x0, x1 + 1):
            inside = x < x1 and near(self.pixel(x, y), colour, tolerance)
            if inside and start is None:
                start = x
            elif not inside and start is not None:
                if x - start >= min_length:
                    runs.append((start, x))
                start = None
        return runs


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def grab(wid):
    """The window's pixels, through ImageMagick's import."""
    return Image.from_ppm(subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"],
                                         check=True, capture_output=True).stdout)


def wait_still(wid, what="the window's picture to settle", timeout=10.0, interval=0.15):
    """Waits until two grabs of the window `interval` seconds apart are the
    same picture (the program has drawn and stopped changing it); returns it."""
    previous = [grab(wid)]

    def still():
        current = grab(wid)
        same = current.rgb == previous[0].rgb
        previous[0] = current
        return current if same else None
    return wait_for(what, still, timeout, interval)


def screenshot(wid, path):
    """Saves a window (or "root") to a picture file."""
    subprocess.run(["import", "-window", str(wid), path], check=True)


# ------------------------------------------------------------------ memories.db

def preset_settings(workdir, values):
    """Stores settings in the working directory's memories.db before the
    program starts, creating the table if the file is new."""
    db = sqlite3.connect(os.path.join(workdir, "memories.db"))
    try:
        db.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
        db.executemany("INSERT INTO settings (key, value) VALUES (?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value", list(values.items()))
        db.commit()
    finally:
        db.close()
