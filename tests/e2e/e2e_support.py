"""Helpers shared by the GUI tests and the GUI benchmarks: waiting, running
the X tools, finding and measuring windows, reading their pixels, clicking,
closing windows as a window manager does, presetting memories.db, and the
steps every run against the simulated radio takes: start the simulator and
the program, connect and wait for the state push, end the program, tear
everything down.

Python standard library only; the X tools are xdotool, xwininfo and
ImageMagick's import/convert. Not a test itself: the test glob picks only
test_*.py.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import socket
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


def run_args(simulator=True):
    """The arguments CTest gives every script. The run is skipped without a
    display, and without a built simulator when the script needs one."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=simulator)
    ap.add_argument("--source", required=simulator)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    args.velmora = os.path.abspath(args.velmora)
    if simulator and (args.radiosim == "none" or not os.path.exists(args.radiosim)):
        skip("no radio simulator built")
    if not os.environ.get("DISPLAY"):
        skip("no display")
    return args


def simulator_run_args():
    """run_args() for the scripts that drive Velmora against the simulator."""
    return run_args(simulator=True)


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

    def uniform(self):
        """True when every pixel is the first one's colour (nothing drawn)."""
        return self.rgb == self.rgb[:3] * (len(self.rgb) // 3)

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
    same picture (the program has drawn and stopped changing it); returns it.
    A picture of one colour is not taken: a window mapped but not drawn yet
    is black, and two black grabs are the same picture too."""
    previous = [grab(wid)]

    def still():
        current = grab(wid)
        same = current.rgb == previous[0].rgb and not current.uniform()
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


# ------------------------------------------------------------------ Wine's COM ports

def wine_dosdevices():
    """The Wine prefix's folder of device names ($WINEPREFIX/dosdevices), or
    None when there is no prefix."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    devices = os.path.join(prefix, "dosdevices")
    return devices if os.path.isdir(devices) else None


def map_com_port(devices, target, first=20, last=255):
    """Maps `target` (a pty's device) as the first free COM port from
    `first` on: (name, link), or None when every number is taken. Wine maps
    COM1-COM4 to /dev/ttyS* itself, hence 20. symlink() refuses a name that
    exists, so two runs at once never take the same number."""
    for n in range(first, last + 1):
        link = os.path.join(devices, "com%d" % n)
        try:
            os.symlink(target, link)
        except FileExistsError:
            continue
        return "COM%d" % n, link
    return None


def unmap_com_port(link):
    try:
        os.unlink(link)
    except OSError:
        pass


# ------------------------------------------------------------------ the simulated radio and the program

POLL = 0.05  # seconds between looks at the radio
BAR_NAME = "Velmora - v"
KEY_FACE = (45, 45, 50)  # the Dark theme's raised key at rest (its inactive background)
STATE_PUSH_HZ = 14074000  # the frequency the scripts store, pushed to the radio at connection


def simulator_ctl(link, line, timeout=5):
    """One line command on the simulator's control socket (`link`.ctl): its
    whole answer, up to and including "ok" or an "error:" line."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(link + ".ctl")
        s.sendall((line + "\n").encode())
        data = b""
        while not (data.endswith(b"ok\n") or b"error:" in data):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data.decode()


class Simulator:
    """velmora-radiosim as an IC-7300 on a link in `workdir`, driven through
    its control socket."""

    def __init__(self, exe, workdir):
        self.link = os.path.join(workdir, "ic7300")
        self.proc = subprocess.Popen(
            [exe, "--model", "IC-7300", "--link", self.link, "--log"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        wait_for("the simulator's port", lambda: os.path.exists(self.link) and
                 os.path.exists(self.link + ".ctl"), 10, POLL)

    def ctl(self, line):
        text = simulator_ctl(self.link, line)
        if "error:" in text:
            raise Failure("simulator: %s -> %s" % (line, text.strip()))
        return text[: -len("ok\n")]

    def state(self):
        return json.loads(self.ctl("state").strip())

    def frequency(self):
        st = self.state()
        return st["vfo_a" if st["vfo"] == "A" else "vfo_b"]["hz"]

    def log_lines(self):
        return [l for l in self.ctl("log 2000").splitlines() if l.strip()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def set_frequency_frames(lines, hz):
    """Log lines carrying 05 <hz> (SetFrequency) from the controller."""
    digits = "%010d" % hz
    bcd = " ".join(digits[i:i + 2] for i in range(8, -1, -2))
    return [l for l in lines if (" E0 05 " + bcd + " FD") in l]


def start_velmora(exe, workdir, env=None, args=()):
    """The program started in `workdir`, standard output and error together
    in a pipe that tear_down() prints the end of."""
    return subprocess.Popen([os.path.abspath(exe)] + list(args), cwd=workdir, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def key_runs(img, y, colour=KEY_FACE, tolerance=3, min_width=20):
    """Horizontal runs of a raised key's face colour on row y: (x0, x1)."""
    return img.runs(y, colour, tolerance, min_width)


def click_connect(bar, timeout=30):
    """The connect key is the second raised key of the bar (after the menu
    toggle). Clicked once the bar shows its keys: a bar mapped but not yet
    drawn is black, and two black grabs look like a settled picture."""
    last = [None]

    def keys_drawn():
        img = last[0] = grab(bar)
        return img if len(key_runs(img, img.height // 2)) >= 2 else None
    try:
        img = wait_for("the bar's keys", keys_drawn, timeout, POLL)
    except Failure:
        img = last[0]
        raise Failure("connect key not found on the bar (key runs %r, %dx%d, middle pixel %r)" % (
            key_runs(img, img.height // 2), img.width, img.height, img.pixel(img.width // 2, img.height // 2)))
    y = img.height // 2
    runs = key_runs(img, y)
    x0, x1 = runs[1]
    bx, by, _, _ = geometry(bar)
    click(bx + (x0 + x1) // 2, by + y)


def wait_state_push(sim, hz=STATE_PUSH_HZ, timeout=15):
    """Until the program has pushed its state at connection: the radio at
    its stored frequency, set by a SetFrequency frame of its own. Only then
    does a click of the test's own reach a radio that will not be set again
    by the push."""
    wait_for("the state push", lambda: sim.frequency() == hz and set_frequency_frames(sim.log_lines(), hz),
             timeout, POLL)


def connect(bar, sim, hz=STATE_PUSH_HZ, timeout=15):
    """Clicks the bar's connect key and waits for the state push."""
    click_connect(bar)
    wait_state_push(sim, hz, timeout)


def close_and_wait(proc, bar, timeout=15):
    """Closes the bar as a window manager would and waits for the program to
    end with status 0."""
    close_window(bar)
    code = proc.wait(timeout)
    if code != 0:
        raise Failure("velmora exited with status %d" % code)


def frame_extents(wid):
    """(left, right, top, bottom) decorations, zero without a window manager."""
    out = run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)


SANITIZER_MARKERS = ("runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer")


def check_clean_exit(status, errors, label="velmora"):
    """An exit status of 0 and no sanitizer report in the program's standard error."""
    assert status == 0, "%s: exit status %d\n%s" % (label, status, errors)
    for marker in SANITIZER_MARKERS:
        assert marker not in errors, "%s: sanitizer report\n%s" % (label, errors)


def failure_screenshot(velmora, path):
    """The whole screen, while the program that failed a check still runs."""
    if velmora is not None and velmora.poll() is None:
        subprocess.run(["import", "-window", "root", path])


def tear_down(velmora=None, sim=None, workdir=None, label="velmora"):
    """Ends whatever a run started, in whatever state it is left: the program
    (asked to end, then killed) with the end of its output printed, the
    simulator, the working directory."""
    if velmora is not None and velmora.poll() is None:
        velmora.terminate()
        try:
            velmora.wait(5)
        except subprocess.TimeoutExpired:
            velmora.kill()
            velmora.wait(5)
    if velmora is not None and velmora.stdout:
        output = velmora.stdout.read()
        if output:
            print("--- %s output ---\n%s" % (label, output[-4000:]))
    if sim is not None:
        sim.stop()
    if workdir is not None:
        shutil.rmtree(workdir, ignore_errors=True)
